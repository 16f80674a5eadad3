// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

namespace orvane {

/// Whether the argument list selects the MCP server mode: an element exactly equal to "--mcp".
bool isMcpMode(const QStringList &arguments);

/// The program: chooses the run mode from argv and returns the exit status.
int runProgram(int argc, char **argv);

} // namespace orvane
