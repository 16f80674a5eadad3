// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

/// Parses an RFC 3339 date-time, with or without a fraction of a second, into seconds since
/// 1970-01-01 UTC. The zone is required: "Z" or "+hh:mm"/"-hh:mm" ("T" and "Z" in either case,
/// as RFC 3339 allows). Everything else is refused: no zone, a date alone, "+hhmm", a space
/// separator, out-of-range fields such as February 30, and leap second 60, which Unix time cannot
/// hold.
std::optional<double> parseRfc3339(QStringView text);

/// The instant as UTC text with whole seconds and the designator Z, e.g. 2025-06-01T12:00:00Z.
/// The fraction is dropped (rounded towards the past).
QString formatRfc3339Utc(double secondsSince1970);

} // namespace orvane
