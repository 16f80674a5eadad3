// SPDX-License-Identifier: MIT
#include "agent/AwakeSchedule.h"

#include "agent/UuidText.h"
#include "common/AppStrings.h"
#include "common/JsonWriter.h"
#include "common/SettingsStore.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane {
namespace {

// These names are part of the stored form and differ from the agents' argument names. Renaming one
// makes elements written earlier fail the type check in decodeOne, where a missing member is
// Undefined.
const QString idKey = QStringLiteral("id");
const QString actionKey = QStringLiteral("action");
const QString dateKey = QStringLiteral("date");
const QString durationKey = QStringLiteral("durationMinutes");
const QString keepDisplayAwakeKey = QStringLiteral("keepDisplayAwake");

// The largest magnitude at which every integer is exactly a double; beyond it "whole minutes"
// would no longer fit a signed 64-bit integer reliably.
constexpr double exactIntegerLimit = 9007199254740992.0;

// All or nothing: one missing or mistyped member rejects the whole element, and no default is
// filled in for it.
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
    // The limit is tested before the cast below, since converting a double outside the range of
    // qint64 is undefined. It also stops infinity, which equals its own truncation. A value such
    // as 30.5 fails the truncation test.
    if (!std::isfinite(seconds) || minutes != std::trunc(minutes) || std::fabs(minutes) >= exactIntegerLimit)
        return std::nullopt;

    AwakeSchedule schedule;
    schedule.id = *uuid;
    schedule.action = action.toString();
    // Stored dates count from 2001, those in memory from 1970: a stored 86400 becomes 978393600.
    // encodeSchedules subtracts the same offset.
    schedule.date = seconds + referenceDateOffset;
    schedule.durationMinutes = static_cast<qint64>(minutes);
    schedule.keepDisplayAwake = keepDisplayAwake.toBool();
    return schedule;
}

} // namespace

void sortSchedules(QList<AwakeSchedule> &schedules)
{
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const AwakeSchedule &a, const AwakeSchedule &b) { return a.date < b.date; });
}

std::optional<QByteArray> encodeSchedules(const QList<AwakeSchedule> &schedules)
{
    QJsonArray array;
    for (const AwakeSchedule &schedule : schedules) {
        const double stored = schedule.date - referenceDateOffset;
        // JSON has no form for infinity or NaN. One such date gives up the whole list rather than
        // storing it without that schedule.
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

DecodedSchedules decodeSchedules(const QByteArray &bytes)
{
    // Our own earlier writes are the only source of these bytes, so Qt's reader suffices; what it
    // accepts beyond strict JSON cannot make a schedule appear that was not stored.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Empty bytes are a parse error and count as one unreadable item, whereas "[]" is a clean,
    // empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return DecodedSchedules{{}, 1};

    DecodedSchedules decoded;
    const QJsonArray array = document.array();
    decoded.schedules.reserve(array.size());
    // With three elements of which one has a malformed id, the result holds two schedules and an
    // unreadable count of 1.
    for (const QJsonValue element : array) {
        if (const auto schedule = decodeOne(element))
            decoded.schedules.append(*schedule);
        else
            ++decoded.unreadable;
    }
    return decoded;
}

DecodedSchedules loadStoredSchedules(const SettingsStore &settings)
{
    const QString key = QString::fromLatin1(schedulesKey);
    const auto stored = settings.data(key);
    // No data can mean two things: the key is absent, which is clean, or it holds something that
    // is not data, which counts as unreadable so that saveSchedules keeps a copy first.
    if (!stored)
        return DecodedSchedules{{}, settings.contains(key) ? 1 : 0};
    DecodedSchedules decoded = decodeSchedules(*stored);
    // Decoding keeps the stored order, so the sorting by date happens here.
    sortSchedules(decoded.schedules);
    return decoded;
}

QList<AwakeSchedule> loadSchedules(const SettingsStore &settings)
{
    return loadStoredSchedules(settings).schedules;
}

namespace {

// The stored value as it stands, when it is there but does not decode cleanly.
std::optional<QByteArray> unreadableStoredValue(const SettingsStore &settings)
{
    const QString key = QString::fromLatin1(schedulesKey);
    // The raw bytes are returned, not the part that decoded, so the elements that were left out
    // survive in the copy.
    if (const auto stored = settings.data(key))
        return decodeSchedules(*stored).isClean() ? std::nullopt : stored;
    // Even when no text can be had, the result is an empty byte array and not nullopt, so the
    // caller still treats the value as unreadable.
    if (settings.contains(key))
        return settings.string(key).value_or(QString()).toUtf8();
    return std::nullopt;
}

// Before a list that could not be read whole is replaced, its original goes beside the settings
// file, as the store does for a whole file it cannot read.
Result<void, QString> keepUnreadableValue(const SettingsStore &settings)
{
    const auto original = unreadableStoredValue(settings);
    if (!original)
        return {};
    const QString copy = settings.filePath() + QStringLiteral(".agentSchedules.bad-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
    QSaveFile file(copy);
    // Without the fallback, open fails where no temporary file can be created, instead of writing
    // straight into the target.
    file.setDirectWriteFallback(false);
    // The three steps run in order and stop at the first failure. The copy appears under its final
    // name only with commit, so a short write leaves no partial file there.
    if (!file.open(QIODevice::WriteOnly) || file.write(*original) != original->size() || !file.commit()) {
        return Failure(AppStrings::format(
            QT_TRANSLATE_NOOP(
                "Localizable",
                "Some stored schedules could not be read, and their original could not be kept as %@: %@"),
            {copy, file.errorString()}));
    }
    // This has to follow commit, because the file does not exist under this name before it.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::fprintf(stderr,
                 "Orvane: some stored schedules could not be read; the original list is kept as %s.\n",
                 qPrintable(copy));
    return {};
}

} // namespace

Result<void, QString> saveSchedules(SettingsStore &settings, const QList<AwakeSchedule> &schedules)
{
    // The copy must succeed before anything is written. On failure the function returns here, and
    // the stored value is still untouched.
    if (auto kept = keepUnreadableValue(settings); !kept.ok())
        return kept;
    const QString key = QString::fromLatin1(schedulesKey);
    // An empty list encodes as "[]" and is stored as such. The key is removed only when encoding
    // gives nothing, that is, for a date that is not finite.
    if (const auto bytes = encodeSchedules(schedules))
        return settings.setData(key, *bytes);
    return settings.remove(key);
}

} // namespace orvane
