// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>

namespace orvane {

/// The one JSON writer of the project.
///
/// Every style writes strings as UTF-8 with non-ASCII characters as they are, escapes quotation
/// marks, backslashes and control characters, and writes each forward slash as `\/`. Whole numbers
/// are written without a fraction. Object members come in ascending order of their keys (UTF-16
/// code units), which is also a valid order where none is required.
enum class JsonStyle
{
    Compact,       ///< no white space (MCP wire, exchange files)
    PrettyPrinted, ///< two spaces per level, `"key" : value`, no final line end (agent setup text)
};

QByteArray writeJson(const QJsonValue &value, JsonStyle style = JsonStyle::Compact);

/// Whether `text` is, byte for byte, what `writeJson` writes in the compact style for the object or
/// array it denotes, so that reading and writing it again would give the same bytes. Conservative: it says
/// no to some texts that are in that form (any non-ASCII character, an escape in a key, a number
/// with a fraction, an exponent or more than 15 digits, more than 64 levels of nesting), never yes
/// to one that is not. A text it accepts is also valid for `readJson`.
bool isInWrittenForm(QByteArrayView text);

/// Appends `utf8` (valid UTF-8) as a JSON string, escaped as `writeJson` escapes strings: the same
/// bytes as writing the QString it decodes to, without decoding it.
void appendJsonString(QByteArray &out, QByteArrayView utf8);

} // namespace orvane
