// SPDX-License-Identifier: MIT
#include "cli/CommandOutput.h"

#include "agent/Rfc3339.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace orvane::cli::CommandOutput {
namespace {

// Turns the JSON payloads of the tools into English text for the terminal. The public functions
// read fields by key, and a missing field takes the default of Qt's JSON types, so a payload
// without "active" reads as not awake. Status, list and confirmation describe a schedule through
// the same helper and therefore use the same words. Nothing here reads the clock: the caller
// passes `now`, and instants are seconds since 1970 until they are converted to local time for
// display.
QDateTime localDateTime(double at)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(at * 1000.0))).toLocalTime();
}

QString displayClause(bool keepDisplayAwake)
{
    return keepDisplayAwake ? QStringLiteral("display stays awake") : QStringLiteral("display may sleep");
}

// 120 gives "2 hours" and 60 "1 hour", while 90 stays "90 minutes" because only whole hours are
// converted.
QString lengthText(qint64 minutes)
{
    if (minutes >= 60 && minutes % 60 == 0)
        return minutes == 60 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(minutes / 60);
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

// Gives a phrase without capital or full stop, since each caller places it in a line of its own.
// Duration and display are left out for "off".
QString scheduleSentence(const QJsonObject &schedule, double now)
{
    const std::optional<double> at = parseRfc3339(schedule.value(QStringLiteral("at")).toString());
    // A time that cannot be parsed is shown as it came, so the schedule still appears.
    const QString when = at ? localTimeText(*at, now) : schedule.value(QStringLiteral("at")).toString();
    if (schedule.value(QStringLiteral("action")).toString() == QLatin1String("off"))
        return QStringLiteral("turn off at %1").arg(when);
    return QStringLiteral("turn on at %1 for %2, %3")
        .arg(when, lengthText(schedule.value(QStringLiteral("duration_minutes")).toInteger()),
             displayClause(schedule.value(QStringLiteral("keep_display_awake")).toBool()));
}

} // namespace

QString localTimeText(double at, double now)
{
    const QDateTime time = localDateTime(at);
    // Counts calendar dates, not spans of 24 hours: seen from 23:50, a time twenty minutes later
    // is "00:10 tomorrow". A past date gives a negative count and is written in full.
    const qint64 days = localDateTime(now).date().daysTo(time.date());
    QString clock = time.toString(QStringLiteral("HH:mm"));
    if (days == 0)
        return clock;
    if (days == 1)
        return clock + QStringLiteral(" tomorrow");
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString sessionLine(const QJsonObject &status, double now)
{
    if (!status.value(QStringLiteral("active")).toBool())
        return QStringLiteral("Not keeping the computer awake.");
    const QString display = displayClause(status.value(QStringLiteral("keep_display_awake")).toBool());
    const QJsonValue deadlineValue = status.value(QStringLiteral("deadline"));
    const std::optional<double> deadline =
        deadlineValue.isString() ? parseRfc3339(deadlineValue.toString()) : std::nullopt;
    // A deadline that is absent, null or unreadable is treated as no deadline.
    if (!deadline)
        return QStringLiteral("Awake until turned off, %1.").arg(display);
    // Rounded up, as a countdown shows it: "1 more minute" until the very end.
    const auto minutes = static_cast<qint64>(std::max(1.0, std::ceil((*deadline - now) / 60.0)));
    // With 61 seconds left, 61 / 60 rounds up to 2. With the deadline already past, the lower
    // limit keeps 1, so no zero or negative count is printed. The first arg() fills %1, and the
    // second call fills the remaining three.
    return QStringLiteral("Awake for %1 more %2 (until %3), %4.")
        .arg(minutes)
        .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"),
             localTimeText(*deadline, now), display);
}

QString statusText(const QJsonObject &status, double now)
{
    QString text = sessionLine(status, now) + QLatin1Char('\n');
    const QJsonValue error = status.value(QStringLiteral("last_error"));
    if (error.isString())
        text += QStringLiteral("Last error: %1\n").arg(error.toString());
    const QJsonArray schedules = status.value(QStringLiteral("schedules")).toArray();
    if (!schedules.isEmpty()) {
        // The first entry is shown as the next one without sorting, so this relies on the payload
        // listing the earliest first.
        text += QStringLiteral("Next: %1").arg(scheduleSentence(schedules.first().toObject(), now));
        // With three schedules this adds "(2 more scheduled)".
        if (schedules.size() > 1)
            text += QStringLiteral(" (%1 more scheduled)").arg(schedules.size() - 1);
        text += QStringLiteral(".\n");
    }
    return text;
}

QString schedulesText(const QJsonObject &status, double now)
{
    const QJsonArray schedules = status.value(QStringLiteral("schedules")).toArray();
    if (schedules.isEmpty())
        return QStringLiteral("No schedules.\n");
    QString text;
    for (const QJsonValue entry : schedules) {
        const QJsonObject schedule = entry.toObject();
        // The id leads the line because it is what `orvane cancel` takes.
        text += QStringLiteral("%1  %2\n")
                    .arg(schedule.value(QStringLiteral("schedule_id")).toString(),
                         scheduleSentence(schedule, now));
    }
    return text;
}

// The payload lists all schedules, so the new one is found by its id. If it is not in the list,
// the text leaves out the details but still gives the id, which is needed to cancel it.
QString scheduledText(const QJsonObject &payload, double now)
{
    const QString id = payload.value(QStringLiteral("schedule_id")).toString();
    for (const QJsonValue entry : payload.value(QStringLiteral("schedules")).toArray()) {
        const QJsonObject schedule = entry.toObject();
        if (schedule.value(QStringLiteral("schedule_id")).toString() == id) {
            return QStringLiteral("Scheduled to %1.\nID %2\n").arg(scheduleSentence(schedule, now), id);
        }
    }
    return QStringLiteral("Scheduled.\nID %1\n").arg(id);
}

} // namespace orvane::cli::CommandOutput
