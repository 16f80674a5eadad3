// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace orvane {

/// What `readJson` makes of a text: the value (an object or an array), or why there is none.
struct JsonReadResult
{
    QJsonValue value;             ///< an object or an array when `error` is empty
    std::optional<QString> error; ///< a human-readable description of the failure

    bool isValid() const { return !error.has_value(); }
};

/// The one reader for JSON that comes from outside the process (MCP lines, exchange files).
///
/// Accepts standard JSON only: UTF-8 text without a byte order mark, the top level an object or
/// an array with optional white space (space, tab, line feed, carriage return) around it, strings
/// without raw control characters, valid escapes whose `\u` surrogates come in pairs, numbers in
/// the JSON grammar, and at most `maxJsonDepth` nested arrays and objects. QJsonDocument builds the
/// value once the text has passed these checks, because it is lax about several of them.
JsonReadResult readJson(const QByteArray &text);

/// Nesting deeper than this is refused instead of recursing.
inline constexpr int maxJsonDepth = 512;

} // namespace orvane
