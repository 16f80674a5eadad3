// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/BridgeClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// JSON-RPC dispatch of the MCP server: turns one input line into reply bytes, or none.
namespace orvane::MCPProtocol {

/// Runs one tool: the bridge client's `callWritten` in the server, a fake in tests. The result
/// comes as `writeJson` writes it, the form it takes in the answer.
using ToolCall = std::function<WrittenToolResult(const QString &name, const QJsonObject &arguments)>;

inline constexpr qsizetype maxLineBytes = 65536;

QString latestProtocolVersion();
/// The protocol versions an initialize request may ask for, newest first.
QStringList supportedProtocolVersions();
QString instructions();

/// Handles the UTF-8 bytes of one line (without its line end): the complete reply without a line
/// end, or nothing for a notification. Calls `toolCall` at most once, and only for tools/call.
std::optional<QByteArray> handle(const QByteArray &message, const ToolCall &toolCall);

} // namespace orvane::MCPProtocol
