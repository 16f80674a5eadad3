// SPDX-License-Identifier: MIT
// The program behind `orvane`, a library that the launcher (main.cpp) loads: only the GUI-free
// core, so that `orvane --mcp` and the command line start without loading Qt Widgets and Gui. The
// application is a program of its own, executed in this process's place only when it runs.
#include "app/EarlyCall.h"
#include "bridge/ExchangeDirectory.h"
#include "cli/CommandLine.h"
#include "cli/CommandRunner.h"
#include "mcp/McpServer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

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

/// `early`: the call `orvane on` made before this library was loaded, if it made one.
extern "C" __attribute__((visibility("default"))) int orvane_program_main(int argc, char **argv,
                                                                          const orvane::early::Answer *early)
{
    // A command word first selects the command line, whatever follows (even "--mcp" as an argument
    // of the command that `orvane run` starts).
    if (argc > 1 && orvane::cli::isCommandWord(argv[1])) {
        std::optional<orvane::cli::EarlyAnswer> answer;
        if (early && early->state != orvane::early::Answer::State::NotSent)
            answer = orvane::cli::EarlyAnswer{early->state == orvane::early::Answer::State::Replied
                                                  ? QString()
                                                  : QString::fromUtf8(early->errorName),
                                              QString::fromUtf8(early->errorMessage)};
        return orvane::cli::runCommandLine(argc, argv, std::move(answer));
    }
    if (mcpModeRequested(argc, argv)) {
        orvane::runMCPServer();
        return 0;
    }
    // A mistyped command ("orvane stauts") would otherwise start the application or open its panel.
    if (argc > 1 && orvane::cli::isUnknownCommandWord(argv[1]))
        return orvane::cli::runCommandLine(argc, argv);
    switch (informationRequested(argc, argv)) {
    case Request::Help:
        return orvane::cli::printProgramHelp(argv);
    case Request::Version:
        std::printf("orvane %s\n", ORVANE_VERSION);
        return 0;
    case Request::Run:
        break;
    }
    return executeApplication(argv);
}
