// SPDX-License-Identifier: MIT
#include "mcp/McpServer.h"

#include <unistd.h>

namespace orvane {

void runMCPServer()
{
    // Until the protocol lands, the server only drains its input.
    char buffer[4096];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

} // namespace orvane
