// SPDX-License-Identifier: MIT
#pragma once

#include "platform/HoldReader.h"

#include <QJsonObject>
#include <QString>

namespace orvane::cli {

/// Sentences for people, made from the tools' payloads. Times are shown in the local time zone;
/// `now` is seconds since 1970 (passed in, so that tests fix it).
namespace CommandOutput {

/// "Awake for 58 more minutes (until 17:40), display may sleep." or "Not keeping the computer
/// awake.", from a status payload.
QString sessionLine(const QJsonObject &status, double now);

/// `sessionLine` for a session held while process `pid` runs: "Awake while process 4242 runs,
/// display may sleep." when it has no end time.
QString heldLine(const QJsonObject &status, qint64 pid, double now);

/// `sessionLine`, then the last error and the next schedule when there are any.
QString statusText(const QJsonObject &status, double now);

/// One line per pending schedule, or "No schedules.".
QString schedulesText(const QJsonObject &status, double now);

/// What `schedule` made, from its payload (the status with the new "schedule_id").
QString scheduledText(const QJsonObject &payload, double now);

/// A local time as a person says it, seen from `now`: "17:40", "02:00 tomorrow", "2026-06-01 22:00".
QString localTimeText(double at, double now);

/// One line per hold ("Backup (pid 77, systemd-inhibit) delays sleep: Copying files"), with
/// Orvane's own and the possibly forgotten ones marked; "Nothing keeps the computer awake." when
/// there are none.
QString holdsText(const HoldList &list, double now);

/// The holds with every field, for scripts: {"holds": [...], "logind_listed": bool}.
QJsonObject holdsJson(const HoldList &list, double now);

} // namespace CommandOutput
} // namespace orvane::cli
