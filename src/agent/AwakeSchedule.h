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

/// Decodes the stored form, all or nothing: nothing when the bytes are not a JSON array or any
/// element lacks one of the five members or has one of the wrong type. Members of other names are
/// ignored. The result keeps the stored order.
std::optional<QList<AwakeSchedule>> decodeSchedules(const QByteArray &bytes);

/// The list stored under "agentSchedules", sorted; empty when absent or undecodable (the stored
/// bytes are then left as they are).
QList<AwakeSchedule> loadSchedules(const SettingsStore &settings);

/// Stores the list under "agentSchedules"; removes the key if the list cannot be encoded.
/// Fails with the failure's text (naming the settings file and why) when the list could not be stored.
Result<void, QString> saveSchedules(SettingsStore &settings, const QList<AwakeSchedule> &schedules);

} // namespace orvane

Q_DECLARE_METATYPE(orvane::AwakeSchedule)
