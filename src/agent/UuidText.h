// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace orvane {

/// Parses the hyphenated 8-4-4-4-12 form in either letter case. Unlike `QUuid::fromString` it
/// refuses braces, surrounding text and every other spelling, so that a file name or an id that
/// an agent sent has exactly one meaning.
std::optional<QUuid> parseUuidText(QStringView text);

/// The canonical text: 36 characters, upper-case hexadecimal, hyphenated.
QString uuidText(const QUuid &id);

} // namespace orvane
