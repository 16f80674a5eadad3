// SPDX-License-Identifier: MIT
#include "common/McpClientConfig.h"

#include "common/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <utility>

namespace orvane::McpClientConfig {
namespace {

// Produces the text with which an agent client starts an executable in `--mcp` mode, and
// translates client names to and from `Client` values. clientNames and clientNamed walk this one
// table, so a new row reaches both, and row order is list order; the array's size must grow with
// it. configurationText picks the form: TOML goes through tomlString for its escaping, while JSON
// leaves that to writeJson.
constexpr std::array<std::pair<const char *, Client>, 6> names{{
    {"claude", Client::Claude},
    {"codex", Client::Codex},
    {"vscode", Client::VsCode},
    {"cursor", Client::Cursor},
    {"gemini", Client::Gemini},
    {"generic", Client::Generic},
}};

const QString serverName = QStringLiteral("orvane");

} // namespace

QStringList clientNames()
{
    QStringList list;
    for (const auto &[name, client] : names)
        list << QString::fromLatin1(name);
    return list;
}

std::optional<Client> clientNamed(const QString &name)
{
    for (const auto &[known, client] : names) {
        // The match is exact, case included: "codex" finds a client, "Codex" gives nullopt.
        if (name == QLatin1String(known))
            return client;
    }
    return std::nullopt;
}

QByteArray tomlString(const QString &text)
{
    QByteArray out("\"");
    // Going by code points keeps a character stored as a surrogate pair whole; its two halves
    // could not be encoded as UTF-8 separately.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\b':
            out += "\\b";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\f':
            out += "\\f";
            break;
        case U'\r':
            out += "\\r";
            break;
        default:
            // TOML allows no other control character in a basic string, DEL included.
            if (c < 0x20 || c == 0x7f)
                out += "\\u" + QByteArray::number(uint(c), 16).toUpper().rightJustified(4, '0');
            else
                out += QString::fromUcs4(&c, 1).toUtf8();
        }
    }
    return out + '"';
}

QByteArray configurationText(Client client, const QString &path)
{
    const QJsonArray args{QStringLiteral("--mcp")};
    if (client == Client::Codex) {
        return "[mcp_servers." + serverName.toLatin1() + "]\ncommand = " + tomlString(path) +
               "\nargs = [\"--mcp\"]\n";
    }
    QJsonObject server{{QStringLiteral("command"), path}, {QStringLiteral("args"), args}};
    QString rootKey = QStringLiteral("mcpServers");
    // VS Code differs in two places, the root key and the extra type; the remaining clients share
    // the form built above.
    if (client == Client::VsCode) {
        server.insert(QStringLiteral("type"), QStringLiteral("stdio"));
        rootKey = QStringLiteral("servers");
    }
    return writeJson(QJsonObject{{rootKey, QJsonObject{{serverName, server}}}}, JsonStyle::PrettyPrinted);
}

} // namespace orvane::McpClientConfig
