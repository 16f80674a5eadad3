// SPDX-License-Identifier: MIT
#include "cli/CommandOutput.h"

#include "agent/Rfc3339.h"
#include "common/AppStrings.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace orvane::cli::CommandOutput {
namespace {

using AppStrings::format;
using AppStrings::text;

QDateTime localDateTime(double at)
{
    // A plain cast would cut toward zero; flooring rounds down on both sides of 1970, so 1.9996
    // gives 1999 ms and -0.0004 gives -1 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(at * 1000.0))).toLocalTime();
}

// A lower-case clause without a full stop, because the session and schedule sentences set it after
// a comma.
QString displayClause(bool keepDisplayAwake)
{
    return keepDisplayAwake ? text(QT_TRANSLATE_NOOP("Localizable", "display stays awake"))
                            : text(QT_TRANSLATE_NOOP("Localizable", "display may sleep"));
}

// Hours are used only when they come out even: 120 gives "2 hours", 90 stays "90 minutes". One has
// its own text in both units.
QString lengthText(qint64 minutes)
{
    if (minutes >= 60 && minutes % 60 == 0)
        return minutes == 60 ? text(QT_TRANSLATE_NOOP("Localizable", "1 hour"))
                             : format(QT_TRANSLATE_NOOP("Localizable", "%d hours"), {minutes / 60});
    return minutes == 1 ? text(QT_TRANSLATE_NOOP("Localizable", "1 minute"))
                        : format(QT_TRANSLATE_NOOP("Localizable", "%d minutes"), {minutes});
}

// Returns a fragment, not a sentence: callers put it after "Next:", "Scheduled to" or an ID. An
// action other than "off", even a missing one, is worded as turning on.
QString scheduleSentence(const QJsonObject &schedule, double now)
{
    const std::optional<double> at = parseRfc3339(schedule.value(QStringLiteral("at")).toString());
    // A time that does not parse is shown as it was received, so the line still says something
    // about when.
    const QString when = at ? localTimeText(*at, now) : schedule.value(QStringLiteral("at")).toString();
    if (schedule.value(QStringLiteral("action")).toString() == QLatin1String("off"))
        return format(QT_TRANSLATE_NOOP("Localizable", "turn off at %@"), {when});
    return format(QT_TRANSLATE_NOOP("Localizable", "turn on at %@ for %@, %@"),
                  {when, lengthText(schedule.value(QStringLiteral("duration_minutes")).toInteger()),
                   displayClause(schedule.value(QStringLiteral("keep_display_awake")).toBool())});
}

} // namespace

QString localTimeText(double at, double now)
{
    const QDateTime time = localDateTime(at);
    // Counts calendar dates, not elapsed hours: seen from 23:50, a time 20 minutes later is
    // already "00:10 tomorrow".
    const qint64 days = localDateTime(now).date().daysTo(time.date());
    QString clock = time.toString(QStringLiteral("HH:mm"));
    if (days == 0)
        return clock;
    if (days == 1)
        return format(QT_TRANSLATE_NOOP("Localizable", "%@ tomorrow"), {clock});
    // Reached for two or more days ahead and also for earlier days, where the difference is
    // negative; the bare clock time would mislead there.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Returns the line without a line break; statusText and the command runner add it. A payload
// without "active" reads as not active.
QString sessionLine(const QJsonObject &status, double now)
{
    if (!status.value(QStringLiteral("active")).toBool())
        return text(QT_TRANSLATE_NOOP("Localizable", "Not keeping the computer awake."));
    const QString display = displayClause(status.value(QStringLiteral("keep_display_awake")).toBool());
    const QJsonValue deadlineValue = status.value(QStringLiteral("deadline"));
    // A deadline that is null, missing or not parseable leaves this empty, and the session is then
    // described as having no end.
    const std::optional<double> deadline =
        deadlineValue.isString() ? parseRfc3339(deadlineValue.toString()) : std::nullopt;
    if (!deadline)
        return format(QT_TRANSLATE_NOOP("Localizable", "Awake until turned off, %@."), {display});
    // Rounded up, as a countdown shows it: "1 more minute" until the very end.
    const auto minutes = static_cast<qint64>(std::max(1.0, std::ceil((*deadline - now) / 60.0)));
    // The clock time comes from the deadline itself, not from the rounded count: with 61 seconds
    // left the line says 2 more minutes but still names the real end. A deadline already past
    // counts as 1 minute.
    const QString until = localTimeText(*deadline, now);
    if (minutes == 1)
        return format(QT_TRANSLATE_NOOP("Localizable", "Awake for 1 more minute (until %@), %@."),
                      {until, display});
    return format(QT_TRANSLATE_NOOP("Localizable", "Awake for %d more minutes (until %@), %@."),
                  {minutes, until, display});
}

QString heldLine(const QJsonObject &status, qint64 pid, double now)
{
    // The payload decides, not what was asked for: if the session is off, or has an end time as
    // well, sessionLine words it and the process goes unmentioned.
    if (!status.value(QStringLiteral("active")).toBool() ||
        status.value(QStringLiteral("deadline")).isString())
        return sessionLine(status, now);
    return format(
        QT_TRANSLATE_NOOP("Localizable", "Awake while process %@ runs, %@."),
        {QString::number(pid), displayClause(status.value(QStringLiteral("keep_display_awake")).toBool())});
}

QString statusText(const QJsonObject &status, double now)
{
    QString out = sessionLine(status, now) + QLatin1Char('\n');
    // Without an error the value is null or absent, and no line is added.
    const QJsonValue error = status.value(QStringLiteral("last_error"));
    if (error.isString())
        out += format(QT_TRANSLATE_NOOP("Localizable", "Last error: %@"), {error.toString()}) +
               QLatin1Char('\n');
    const QJsonArray schedules = status.value(QStringLiteral("schedules")).toArray();
    if (!schedules.isEmpty()) {
        // The first entry is taken as the next one; nothing here sorts, so this relies on the
        // payload's order.
        const QString next = scheduleSentence(schedules.first().toObject(), now);
        // The count leaves out the schedule just described: three entries give "2 more scheduled".
        out +=
            (schedules.size() > 1 ? format(QT_TRANSLATE_NOOP("Localizable", "Next: %@ (%d more scheduled)."),
                                           {next, schedules.size() - 1})
                                  : format(QT_TRANSLATE_NOOP("Localizable", "Next: %@."), {next})) +
            QLatin1Char('\n');
    }
    return out;
}

QString schedulesText(const QJsonObject &status, double now)
{
    const QJsonArray schedules = status.value(QStringLiteral("schedules")).toArray();
    if (schedules.isEmpty())
        return text(QT_TRANSLATE_NOOP("Localizable", "No schedules.")) + QLatin1Char('\n');
    QString out;
    for (const QJsonValue entry : schedules) {
        const QJsonObject schedule = entry.toObject();
        // The ID comes first because `cancel` takes it. Both values go into one arg call, so a
        // percent sign in the first is not taken for a placeholder of the second.
        out += QStringLiteral("%1  %2\n")
                   .arg(schedule.value(QStringLiteral("schedule_id")).toString(),
                        scheduleSentence(schedule, now));
    }
    return out;
}

// The payload holds the whole list, so the new schedule is found by its ID in order to describe
// it.
QString scheduledText(const QJsonObject &payload, double now)
{
    const QString id = payload.value(QStringLiteral("schedule_id")).toString();
    for (const QJsonValue entry : payload.value(QStringLiteral("schedules")).toArray()) {
        const QJsonObject schedule = entry.toObject();
        if (schedule.value(QStringLiteral("schedule_id")).toString() == id) {
            return format(QT_TRANSLATE_NOOP("Localizable", "Scheduled to %@."),
                          {scheduleSentence(schedule, now)}) +
                   QStringLiteral("\nID %1\n").arg(id);
        }
    }
    // The ID is still printed when the list has no matching entry, so that the user can cancel the
    // schedule.
    return text(QT_TRANSLATE_NOOP("Localizable", "Scheduled.")) + QStringLiteral("\nID %1\n").arg(id);
}

namespace {

// What other users' programs name and give as their reason reaches this terminal: a control
// character (an escape sequence could retitle the window or write to the clipboard) is shown as
// "?", and a line break as a space, so that one hold stays one line.
QString printable(QString value)
{
    for (QChar &c : value) {
        // This test must come first: line breaks and tabs are control characters too, and would
        // otherwise turn into "?".
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return value;
}

} // namespace

// Each line is built in a fixed order: who, process, action, reason, markers. Parts that are empty
// are left out together with their punctuation, except that a missing name becomes "?".
QString holdsText(const HoldList &list, double now)
{
    if (list.holds.isEmpty())
        return text(QT_TRANSLATE_NOOP("Localizable", "Nothing keeps the computer awake.")) +
               QLatin1Char('\n');
    QString out;
    for (const Hold &hold : list.holds) {
        QString line = hold.who.isEmpty() ? QStringLiteral("?") : printable(hold.who);
        // A pid of 0 stands for an unknown process, as in holdsJson; the program name is then not
        // shown either.
        if (hold.pid != 0) {
            // The program name is filled in last, so a "%1" inside it stays as it is.
            line += hold.program.isEmpty()
                        ? QStringLiteral(" (pid %1)").arg(hold.pid)
                        : QStringLiteral(" (pid %1, %2)").arg(hold.pid).arg(printable(hold.program));
        }
        line += QLatin1Char(' ') + Holds::actionText(hold);
        if (!hold.why.isEmpty())
            line += QStringLiteral(": ") + printable(hold.why);
        for (const QString &marker : {Holds::orvaneMarker(hold), Holds::forgottenText(hold, now)}) {
            if (!marker.isEmpty())
                line += QLatin1Char(' ') + marker;
        }
        // A reason may span lines; one hold stays one line.
        out += line.replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n');
    }
    return out;
}

// Names and reasons go in as they were read, without the replacements that printable makes for a
// terminal.
QJsonObject holdsJson(const HoldList &list, double now)
{
    QJsonArray holds;
    for (const Hold &hold : list.holds) {
        const bool logind = hold.source == Hold::Source::Logind;
        // Zero becomes null, so scripts need not know that 0 means unknown. The cast to qint64
        // keeps values above 2147483647 positive.
        const auto known = [](quint32 value) {
            return value != 0 ? QJsonValue(qint64(value)) : QJsonValue();
        };
        // Each object has the same keys whatever its source; fields that the source does not have
        // are null. The uid does not go through `known`, because 0 is a real user, root.
        holds.append(QJsonObject{
            {QStringLiteral("source"), logind ? QStringLiteral("logind") : QStringLiteral("gnome-session")},
            {QStringLiteral("who"), hold.who},
            {QStringLiteral("why"), hold.why},
            {QStringLiteral("what"), hold.what},
            {QStringLiteral("mode"), logind ? QJsonValue(hold.mode) : QJsonValue()},
            {QStringLiteral("flags"), logind ? QJsonValue() : QJsonValue(qint64(hold.flags))},
            {QStringLiteral("uid"), logind ? QJsonValue(qint64(hold.uid)) : QJsonValue()},
            {QStringLiteral("pid"), known(hold.pid)},
            {QStringLiteral("program"), hold.program.isEmpty() ? QJsonValue() : QJsonValue(hold.program)},
            {QStringLiteral("held_since"),
             hold.heldSince ? QJsonValue(formatRfc3339Utc(*hold.heldSince)) : QJsonValue()},
            {QStringLiteral("orvane"), hold.orvane},
            {QStringLiteral("possibly_forgotten"), Holds::possiblyForgotten(hold, now)},
        });
    }
    // An empty "holds" with "logind_listed" false means that logind's locks are unknown, not that
    // there are none.
    return QJsonObject{{QStringLiteral("holds"), holds},
                       {QStringLiteral("logind_listed"), list.logindListed}};
}

} // namespace orvane::cli::CommandOutput
