// SPDX-License-Identifier: MIT
// The `orvane` executable links only the GUI-free core, so that `orvane --mcp` starts without
// loading Qt Widgets and Gui. The application is a module beside it, opened only when it runs.
#include "cli/CommandRunner.h"
#include "mcp/McpServer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The same test as orvane::isMcpMode, without building a QStringList before Qt is up.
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

using RunApplication = int (*)(int, char **);

// Found beside the executable in the build tree, in its installed place otherwise; never through
// the environment, which would let anyone who sets it run their code as this program.
int runApplicationModule(int argc, char **argv)
{
    const std::string dir = executableDirectory();
    const std::string candidates[] = {dir + "/" ORVANE_APPLICATION_MODULE_NAME,
                                      dir + "/" ORVANE_APPLICATION_MODULE_RELATIVE_DIR
                                            "/" ORVANE_APPLICATION_MODULE_NAME};
    std::string errors;
    for (const std::string &candidate : candidates) {
        if (access(candidate.c_str(), F_OK) != 0)
            continue;
        // Local binding: the module keeps its own copy of the core and exports nothing else.
        void *module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            errors += std::string("\n  ") + dlerror();
            continue;
        }
        if (auto run = reinterpret_cast<RunApplication>(dlsym(module, "orvane_run_application")))
            return run(argc, argv);
        errors += std::string("\n  ") + dlerror();
    }
    std::fprintf(stderr, "orvane: cannot load the application module %s (looked in %s and %s)%s\n",
                 ORVANE_APPLICATION_MODULE_NAME, dir.c_str(),
                 (dir + "/" ORVANE_APPLICATION_MODULE_RELATIVE_DIR).c_str(), errors.c_str());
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
    return runApplicationModule(argc, argv);
}
