// SPDX-License-Identifier: MIT
#include "agent/AwakeSchedule.h"

#include "agent/UuidText.h"
#include "common/JsonWriter.h"
#include "common/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

// Converts the schedule list to and from the compact JSON array kept in the settings, and keeps it
// in date order. Saving shifts each date down by referenceDateOffset and loading shifts it back
// up, so the two must change together. Both directions are all or nothing: one element that cannot
// be converted makes the whole conversion fail.
const QString idKey = QStringLiteral("id");
const QString actionKey = QStringLiteral("action");
const QString dateKey = QStringLiteral("date");
const QString durationKey = QStringLiteral("durationMinutes");
const QString keepDisplayAwakeKey = QStringLiteral("keepDisplayAwake");

// The largest magnitude at which every integer is exactly a double; beyond it "whole minutes"
// would no longer fit a signed 64-bit integer reliably.
constexpr double exactIntegerLimit = 9007199254740992.0;

std::optional<AwakeSchedule> decodeOne(const QJsonValue &element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    const QJsonValue id = object.value(idKey);
    const QJsonValue action = object.value(actionKey);
    const QJsonValue date = object.value(dateKey);
    const QJsonValue duration = object.value(durationKey);
    const QJsonValue keepDisplayAwake = object.value(keepDisplayAwakeKey);
    if (!id.isString() || !action.isString() || !date.isDouble() || !duration.isDouble() ||
        !keepDisplayAwake.isBool())
        return std::nullopt;

    const auto uuid = parseUuidText(id.toString());
    if (!uuid)
        return std::nullopt;
    const double seconds = date.toDouble();
    const double minutes = duration.toDouble();
    // Refuses 90.5 minutes, and NaN too, since NaN differs from itself. The magnitude is tested
    // before the cast below, which is undefined for a double outside the range of qint64.
    if (!std::isfinite(seconds) || minutes != std::trunc(minutes) || std::fabs(minutes) >= exactIntegerLimit)
        return std::nullopt;

    AwakeSchedule schedule;
    schedule.id = *uuid;
    schedule.action = action.toString();
    schedule.date = seconds + referenceDateOffset;
    schedule.durationMinutes = static_cast<qint64>(minutes);
    schedule.keepDisplayAwake = keepDisplayAwake.toBool();
    return schedule;
}

} // namespace

// The sort is stable, so schedules with the same date keep their order in the list and run in it.
void sortSchedules(QList<AwakeSchedule> &schedules)
{
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const AwakeSchedule &a, const AwakeSchedule &b) { return a.date < b.date; });
}

std::optional<QByteArray> encodeSchedules(const QList<AwakeSchedule> &schedules)
{
    QJsonArray array;
    for (const AwakeSchedule &schedule : schedules) {
        // Infinity and NaN have no form in JSON, so such a date fails the encoding.
        const double stored = schedule.date - referenceDateOffset;
        if (!std::isfinite(stored))
            return std::nullopt;
        array.append(QJsonObject{
            {idKey, uuidText(schedule.id)},
            {actionKey, schedule.action},
            {dateKey, stored},
            {durationKey, schedule.durationMinutes},
            {keepDisplayAwakeKey, schedule.keepDisplayAwake},
        });
    }
    return writeJson(array, JsonStyle::Compact);
}

std::optional<QList<AwakeSchedule>> decodeSchedules(const QByteArray &bytes)
{
    // Our own earlier writes are the only source of these bytes, so Qt's reader suffices; what it
    // accepts beyond strict JSON cannot make a schedule appear that was not stored.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;

    QList<AwakeSchedule> schedules;
    const QJsonArray array = document.array();
    schedules.reserve(array.size());
    for (const QJsonValue element : array) {
        const auto schedule = decodeOne(element);
        // One bad element discards the list, rather than loading a part of it as if it were
        // complete.
        if (!schedule)
            return std::nullopt;
        schedules.append(*schedule);
    }
    return schedules;
}

QList<AwakeSchedule> loadSchedules(const SettingsStore &settings)
{
    const auto stored = settings.data(QString::fromLatin1(schedulesKey));
    if (!stored)
        return {};
    // Bytes that cannot be decoded give an empty list, the same as nothing stored. Sorting follows
    // because the stored order is not checked.
    auto schedules = decodeSchedules(*stored).value_or(QList<AwakeSchedule>());
    sortSchedules(schedules);
    return schedules;
}

Result<void, QString> saveSchedules(SettingsStore &settings, const QList<AwakeSchedule> &schedules)
{
    const QString key = QString::fromLatin1(schedulesKey);
    // An empty list still encodes, as [], and is stored. Only a list that cannot be encoded
    // removes the key, so an older list does not stay behind; the result is then that of the
    // removal.
    if (const auto bytes = encodeSchedules(schedules))
        return settings.setData(key, *bytes);
    return settings.remove(key);
}

} // namespace orvane
