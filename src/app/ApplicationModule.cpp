// SPDX-License-Identifier: MIT
// The one symbol the application module exports: `orvane` opens the module and calls it when it
// does not run as the MCP server.
#include "app/ProgramEntry.h"

extern "C" __attribute__((visibility("default"))) int orvane_run_application(int argc, char **argv)
{
    return orvane::runProgram(argc, argv);
}
