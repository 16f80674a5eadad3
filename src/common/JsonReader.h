// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace orvane {

/// The one reader for JSON that comes from outside the process (MCP lines, exchange files).
///
/// Accepts standard JSON only: UTF-8 text without a byte order mark, the top level an object or
/// an array with optional white space (space, tab, line feed, carriage return) around it, strings
/// without raw control characters, valid escapes whose `\u` surrogates come in pairs, numbers in
/// the JSON grammar, and at most `maxJsonDepth` nested arrays and objects. QJsonDocument builds the
/// value once the text has passed these checks, because it is lax about several of them.
///
/// The value is an object or an array; the failure says in words what is wrong and where.
Result<QJsonValue, QString> readJson(const QByteArray &text);

/// Nesting deeper than this is refused instead of recursing.
inline constexpr int maxJsonDepth = 512;

} // namespace orvane
