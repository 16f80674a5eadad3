// SPDX-License-Identifier: MIT
#pragma once

namespace orvane {

/// The MCP server on standard input and output: serves until input ends, then returns.
void runMCPServer();

} // namespace orvane
