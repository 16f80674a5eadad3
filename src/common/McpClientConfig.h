// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

/// The MCP server entry that starts `PATH --mcp`, in the form each agent client reads. Used by the
/// agent setup panel and by `orvane mcp-config`, so that both give the same bytes.
namespace orvane::McpClientConfig {

enum class Client
{
    Generic, ///< `mcpServers` JSON: Claude Code's `.mcp.json`, Cursor, Gemini CLI and most others
    Claude,
    Cursor,
    Gemini,
    VsCode, ///< `servers` with `"type": "stdio"` (`.vscode/mcp.json`)
    Codex,  ///< TOML table `[mcp_servers.orvane]` (`~/.codex/config.toml`)
};

/// The names `--client` takes, in the order help shows them.
QStringList clientNames();
std::optional<Client> clientNamed(const QString &name);

/// The configuration for an executable at `path`. The JSON forms are pretty-printed with sorted keys
/// and every `/` written as `\/` (no final line end); the TOML form ends with a line end.
QByteArray configurationText(Client client, const QString &path);

/// A TOML basic string holding `text`, quotation marks included.
QByteArray tomlString(const QString &text);

} // namespace orvane::McpClientConfig
