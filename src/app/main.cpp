// SPDX-License-Identifier: MIT
// `orvane` itself: a launcher that links neither Qt nor the C++ library. Loading Qt costs about as
// long as a whole `systemd-inhibit` takes to hold the computer, so `orvane on` asks the running
// application for its session first, over a plain socket (EarlyCall.h); then the launcher loads
// the program (ProgramMain.cpp, all of the command line and the MCP server), which takes that
// answer and does everything else as it always did.
#include "app/EarlyCall.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The commands whose session the launcher starts itself: `orvane on` with both choices left to
// the panel. Everything else goes to the program untouched.
bool startsEarly(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "on") != 0)
        return false;
    return argc == 2 || (argc == 3 && std::strcmp(argv[2], "--json") == 0);
}

using ProgramMain = int (*)(int, char **, const orvane::early::Answer *);

} // namespace

int main(int argc, char **argv)
{
    orvane::early::Answer early;
    const bool started = startsEarly(argc, argv);
    // The command line waits as long for any answer of the application (SessionBusClient).
    if (started)
        early = orvane::early::callSessionApi("TurnOnAsChosen", 5000);

    // Found beside the executable in the build tree, in its installed place otherwise; never
    // through the environment, which would let anyone who sets it run their code as this program.
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "orvane: cannot find its own place: %s\n", std::strerror(errno));
        return 1;
    }
    self[length] = '\0';
    if (char *slash = std::strrchr(self, '/'))
        *slash = '\0';
    char candidates[2][PATH_MAX + 64];
    std::snprintf(candidates[0], sizeof candidates[0], "%s/%s", self, ORVANE_PROGRAM_LIBRARY_NAME);
    std::snprintf(candidates[1], sizeof candidates[1], "%s/%s/%s", self, ORVANE_PROGRAM_LIBRARY_RELATIVE_DIR,
                  ORVANE_PROGRAM_LIBRARY_NAME);
    for (const char *candidate : candidates) {
        if (::access(candidate, R_OK) != 0)
            continue;
        void *library = ::dlopen(candidate, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "orvane: cannot load %s\n", ::dlerror());
            return 1;
        }
        const auto programMain = reinterpret_cast<ProgramMain>(::dlsym(library, "orvane_program_main"));
        if (!programMain) {
            std::fprintf(stderr, "orvane: %s is not Orvane's program\n", candidate);
            return 1;
        }
        return programMain(argc, argv, started ? &early : nullptr);
    }
    std::fprintf(stderr, "orvane: cannot find its program %s (looked in %s and %s/%s)\n",
                 ORVANE_PROGRAM_LIBRARY_NAME, self, self, ORVANE_PROGRAM_LIBRARY_RELATIVE_DIR);
    return 1;
}
