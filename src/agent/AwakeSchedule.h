// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"
#include "common/SettingsKeys.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvane {

class SettingsStore;

/// One pending one-time action of an agent: turn the session on (for `durationMinutes`, optionally
/// keeping the display awake) or off at `date`. Fixed when created; only ever added or removed whole.
struct AwakeSchedule
{
    QUuid id;
    QString action;  ///< "on" or "off"
    double date = 0; ///< seconds since 1970-01-01 UTC
    qint64 durationMinutes = 60;
    bool keepDisplayAwake = false;

    friend bool operator==(const AwakeSchedule &, const AwakeSchedule &) = default;
};

/// Seconds from 1970-01-01 UTC to 2001-01-01 UTC, the reference date of the stored "date".
inline constexpr double referenceDateOffset = 978307200.0;

/// The settings key of the stored list.
inline constexpr const char *schedulesKey = SettingsKey::agentSchedules.data();

/// Sorts by `date`, earliest first; equal dates keep their relative order.
void sortSchedules(QList<AwakeSchedule> &schedules);

/// The stored form: a compact UTF-8 JSON array, one object per schedule in list order, with
/// "date" in seconds since 2001-01-01 UTC. Nothing when a date cannot be written as a JSON number.
std::optional<QByteArray> encodeSchedules(const QList<AwakeSchedule> &schedules);

/// A stored list as decoded: what could be read, and how much could not.
struct DecodedSchedules
{
    QList<AwakeSchedule> schedules;
    /// Elements that could not be read and were left out; a value that is no JSON array at all
    /// (or not stored as data) counts as one.
    int unreadable = 0;

    bool isClean() const { return unreadable == 0; }
};

/// Decodes the stored form element by element: each element with all five members of the right
/// types is kept, in stored order; a malformed one is left out and counted, so one bad element never
/// costs the others. Members of other names are ignored.
DecodedSchedules decodeSchedules(const QByteArray &bytes);

/// The list stored under "agentSchedules", sorted, with what could not be read of it. The stored
/// value is left as it is.
DecodedSchedules loadStoredSchedules(const SettingsStore &settings);

/// The schedules of `loadStoredSchedules`.
QList<AwakeSchedule> loadSchedules(const SettingsStore &settings);

/// Stores the list under "agentSchedules"; removes the key if the list cannot be encoded.
/// A stored value that does not decode cleanly is first kept beside the settings file as
/// `<name>.agentSchedules.bad-<time>` (said once on standard error); without that copy nothing is
/// replaced. Fails with the failure's text (naming the file and why) when the list could not be stored.
Result<void, QString> saveSchedules(SettingsStore &settings, const QList<AwakeSchedule> &schedules);

} // namespace orvane

Q_DECLARE_METATYPE(orvane::AwakeSchedule)
