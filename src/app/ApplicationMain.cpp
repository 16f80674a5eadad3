// SPDX-License-Identifier: MIT
// The GUI program: `orvane` executes it when it runs neither as the MCP server nor as the command
// line, so that those two never load Qt Widgets and Gui, and each process has one copy of the core.
#include "app/ProgramEntry.h"

#include <sys/prctl.h>

int main(int argc, char **argv)
{
    // Known by the name the user started, to `ps`, `top` and `pkill -x orvane`.
    ::prctl(PR_SET_NAME, "orvane", 0, 0, 0);
    return orvane::runApplication(argc, argv);
}
