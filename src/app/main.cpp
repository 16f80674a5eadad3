// SPDX-License-Identifier: MIT
// The `orvane` executable links only the GUI-free core, so that `orvane --mcp` and the command line
// start without loading Qt Widgets and Gui. The application is a program of its own, executed in
// this process's place only when it runs.
#include "bridge/ExchangeDirectory.h"
#include "cli/CommandLine.h"
#include "cli/CommandRunner.h"
#include "mcp/McpServer.h"

#include <QStandardPaths>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// An argument exactly "--mcp", anywhere, selects the MCP server.
bool mcpModeRequested(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp") == 0)
            return true;
    }
    return false;
}

std::string executableDirectory()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// Asked for help or the version: answered here, before any part of the application is loaded.
enum class Request
{
    Run,
    Help,
    Version
};

Request informationRequested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Request::Help;
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0)
            return Request::Version;
    }
    return Request::Run;
}

void printUsage()
{
    const QByteArray settings =
        (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/orvane/orvane.conf")
            .toLocal8Bit();
    const QByteArray exchange = orvane::exchangeDirectory().toLocal8Bit();
    QByteArray commands;
    // The commands' usage lines only; `orvane COMMAND --help` explains the rest.
    for (const QString &line : orvane::cli::usageText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.trimmed().startsWith(QStringLiteral("orvane ")))
            commands += "  " + line.trimmed().toLocal8Bit() + '\n';
    }
    std::printf("Usage: orvane [--mcp | --help | --version]\n"
                "       orvane COMMAND ...\n"
                "\n"
                "Without arguments Orvane runs as the tray application that keeps the computer from idle\n"
                "sleep while an awake session runs. One instance serves one exchange directory: starting\n"
                "it again opens the running instance's panel. Arguments other than these are ignored.\n"
                "\n"
                "  --mcp          run the MCP server for a local AI agent: JSON-RPC on standard input and\n"
                "                 output; it hands tool calls to the running application, which must\n"
                "                 allow agent control\n"
                "  -h, --help     print this help and exit\n"
                "  -v, --version  print the version and exit\n"
                "\n"
                "Commands (they ask the running application; orvane COMMAND --help for details):\n"
                "%s"
                "\n"
                "Settings:           %s\n"
                "Exchange directory: %s\n"
                "\n"
                "Exit status: 0 when the application quits, when a second launch hands over to the running\n"
                "instance, and when the MCP server's input ends; 1 when the instance lock cannot be taken\n"
                "(something other than Orvane's own lock file stands where it belongs).\n"
                "When a session cannot start, Orvane shows \"... could not start the awake session (N).\"\n"
                "(\"... could not keep ...\" for a running session that lost its hold for good):\n"
                "  2  the awake keeper could not be started, or ended without answering\n"
                "  3  the awake keeper did not answer in time\n"
                "  4  no power service reachable on the session or system bus\n"
                "  5  the power services refused the inhibitor\n"
                "  6  the hold kept being lost (more than three times within a minute)\n",
                commands.constData(), settings.constData(), exchange.constData());
}

// Found beside the executable in the build tree, in its installed place otherwise; never through
// the environment, which would let anyone who sets it run their code as this program.
int executeApplication(char **argv)
{
    const std::string dir = executableDirectory();
    const std::string candidates[] = {dir + "/" ORVANE_APPLICATION_PROGRAM_NAME,
                                      dir + "/" ORVANE_APPLICATION_PROGRAM_RELATIVE_DIR
                                            "/" ORVANE_APPLICATION_PROGRAM_NAME};
    std::string errors;
    for (const std::string &candidate : candidates) {
        if (access(candidate.c_str(), X_OK) != 0)
            continue;
        // The same process, arguments and environment: only the program changes.
        execv(candidate.c_str(), argv);
        errors += "\n  " + candidate + ": " + std::strerror(errno);
    }
    std::fprintf(stderr, "orvane: cannot start the application program %s (looked in %s and %s)%s\n",
                 ORVANE_APPLICATION_PROGRAM_NAME, dir.c_str(),
                 (dir + "/" ORVANE_APPLICATION_PROGRAM_RELATIVE_DIR).c_str(), errors.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // A command word first selects the command line, whatever follows (even "--mcp" as an argument
    // of the command that `orvane run` starts).
    if (argc > 1 && orvane::cli::isCommandWord(argv[1]))
        return orvane::cli::runCommandLine(argc, argv);
    if (mcpModeRequested(argc, argv)) {
        orvane::runMCPServer();
        return 0;
    }
    switch (informationRequested(argc, argv)) {
    case Request::Help:
        printUsage();
        return 0;
    case Request::Version:
        std::printf("orvane %s\n", ORVANE_VERSION);
        return 0;
    case Request::Run:
        break;
    }
    return executeApplication(argv);
}
