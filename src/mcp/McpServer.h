// SPDX-License-Identifier: MIT
#pragma once

#include "mcp/McpProtocol.h"

namespace orvane {

/// The MCP server on standard input and output: serves until input ends, then returns.
void runMCPServer();

/// The read–answer loop on any pair of descriptors. Lines longer than
/// `MCPProtocol::maxLineBytes` are skipped as they stream in and never held whole; every reply is
/// on `outFd` before the next line is read. Returns at end of input, or when `outFd` is closed.
void serveMCPLines(int inFd, int outFd, const MCPProtocol::ToolCall &toolCall);

} // namespace orvane
