// SPDX-License-Identifier: MIT
#pragma once

// What `orvane --mcp` and the application write to each other in the exchange directory.
//
// For each tool call the MCP side writes `<ID>.request`, ID being a fresh UUID in its canonical
// text (agent/UuidText.h), holding {"name": tool, "arguments": {...}, "expires": seconds since
// the epoch}, and from the command line also "keep_preferences": true (its sessions leave the
// panel's saved duration and display choice alone), and for a turn_on "until" (seconds since the
// epoch: the session ends then) and "while_pid" (a process id: held while that process lives);
// agents cannot set these, since MCP writes only name and arguments. The application reads and removes it,
// and answers in
// `<ID>.reply` with
// {"result": {...}} or {"error": "message"}. The MCP side reads the reply, then removes both.

#include <QLatin1String>

namespace orvane::bridge {

inline constexpr char requestSuffix[] = ".request";
inline constexpr char replySuffix[] = ".reply";

inline constexpr QLatin1String nameKey("name");
inline constexpr QLatin1String argumentsKey("arguments");
inline constexpr QLatin1String expiresKey("expires");
inline constexpr QLatin1String keepPreferencesKey("keep_preferences");
inline constexpr QLatin1String untilKey("until");
inline constexpr QLatin1String whilePidKey("while_pid");
inline constexpr QLatin1String resultKey("result");
inline constexpr QLatin1String errorKey("error");

} // namespace orvane::bridge
