// SPDX-License-Identifier: MIT
#include "agent/AgentControl.h"

#include "agent/AwakeService.h"
#include "agent/Rfc3339.h"
#include "agent/ToolCatalogue.h"
#include "agent/UuidText.h"
#include "common/SessionDurations.h"
#include "session/AwakeSession.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

// Agents match on these texts; they are fixed English, never translated.
const QString unknownToolMessage = QStringLiteral("Unknown tool or unexpected arguments.");
// The minute values are written out by hand here, while durationArgument checks against
// sessionDurationOptions, so a change to that list has to be repeated in this text.
const QString durationMessage = QStringLiteral(
    "Use duration_minutes 15, 30, 60, 120, 240, or 480; only turn_on also accepts 0 (indefinite).");
const QString keepDisplayAwakeMessage = QStringLiteral("keep_display_awake must be a boolean.");
const QString scheduleMessage =
    QStringLiteral("Provide action on/off and a future ISO 8601 at timestamp with timezone.");
const QString notFoundMessage = QStringLiteral("Schedule not found.");

// These names serve both to read arguments and as keys in the replies, so a schedule row comes
// back under the names the tools accept.
const QString durationArg = QStringLiteral("duration_minutes");
const QString keepDisplayAwakeArg = QStringLiteral("keep_display_awake");
const QString actionArg = QStringLiteral("action");
const QString atArg = QStringLiteral("at");
const QString scheduleIdArg = QStringLiteral("schedule_id");

// The returned Failure converts to whichever Result the caller returns, so one helper serves the
// argument parsers and the tools alike. The error code stays at its default, Refused.
Failure<AgentError> failure(const QString &message)
{
    return Failure(AgentError{message});
}

Failure<AgentError> failure(const ServiceError &error)
{
    return Failure(AgentError{error.message});
}

// An absent text becomes JSON null, so the key stays in the object instead of vanishing.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

AgentControl::AgentControl(AwakeService &service, QObject *parent) : QObject(parent), m_service(service)
{
    // Dropping the rows is enough, because the next statusPayload builds them again. Replies
    // depend on this signal: a list changed without it would still be reported with the old rows.
    // Passing this as context ends the connection with the object.
    connect(&m_service, &AwakeService::schedulesChanged, this, [this] { m_schedulesJson.reset(); });
}

AgentControl::~AgentControl() = default;

QJsonObject AgentControl::schedulePayload(const AwakeSchedule &schedule)
{
    return QJsonObject{
        {scheduleIdArg, uuidText(schedule.id)},           {actionArg, schedule.action},
        {atArg, formatRfc3339Utc(schedule.date)},         {durationArg, schedule.durationMinutes},
        {keepDisplayAwakeArg, schedule.keepDisplayAwake},
    };
}

// Only the schedule rows are kept between calls. The session fields are read afresh each time,
// since they can change without schedulesChanged.
QJsonObject AgentControl::statusPayload() const
{
    // Built once per change of the list, not at every call: with a hundred schedules, building
    // the rows was most of the application's cost of a get_status.
    if (!m_schedulesJson) {
        QJsonArray schedules;
        for (const AwakeSchedule &schedule : m_service.schedules())
            schedules.append(schedulePayload(schedule));
        m_schedulesJson = std::move(schedules);
    }
    const QJsonArray &schedules = *m_schedulesJson;
    const AwakeSession &session = m_service.session();
    // A session without a deadline is reported as null, which is what a default QJsonValue holds.
    const auto deadline = session.deadline();
    return QJsonObject{
        {QStringLiteral("active"), session.isActive()},
        {QStringLiteral("keep_display_awake"), session.keepDisplayAwake()},
        {QStringLiteral("last_error"), textOrNull(session.error())},
        {QStringLiteral("deadline"), deadline ? QJsonValue(formatRfc3339Utc(*deadline)) : QJsonValue()},
        {QStringLiteral("schedules"), schedules},
        {QStringLiteral("app_must_remain_open"), true},
        {QStringLiteral("wakes_sleeping_mac"), false},
    };
}

Result<qint64, AgentError> AgentControl::durationArgument(const QJsonValue &value, qint64 defaultValue,
                                                          bool zeroAllowed)
{
    // Undefined is what QJsonObject::value gives for a missing key. An explicit null is a
    // different value and is refused below, so {"duration_minutes": null} does not get the
    // default.
    if (value.isUndefined())
        return defaultValue;
    // QJsonValue keeps booleans apart from numbers, so true never passes as 1.
    if (!value.isDouble())
        return failure(durationMessage);
    const double number = value.toDouble();
    if (number != std::trunc(number))
        return failure(durationMessage);
    // The comparison is made in double, so a huge number such as 1e300 is simply not found and is
    // never cast to an integer type that cannot hold it.
    const auto offered =
        std::find_if(sessionDurationOptions.begin(), sessionDurationOptions.end(),
                     [number](int minutes) { return static_cast<double>(minutes) == number; });
    // The end() test has to come first, because the second half dereferences the iterator.
    if (offered == sessionDurationOptions.end() || (*offered == 0 && !zeroAllowed))
        return failure(durationMessage);
    return qint64{*offered};
}

Result<bool, AgentError> AgentControl::keepDisplayAwakeArgument(const QJsonValue &value, bool defaultValue)
{
    if (value.isUndefined())
        return defaultValue;
    if (!value.isBool())
        return failure(keepDisplayAwakeMessage);
    return value.toBool();
}

// Permission, tool name and argument names are checked in that order before anything is run, so a
// refused call triggers no due schedules. Each path then ends in one reply, or hands the callback
// to turnOn.
void AgentControl::callTool(const QString &name, const QJsonObject &arguments, double now, ToolReply reply,
                            ToolCallOptions options)
{
    if (const auto allowed = m_service.checkAgentControl(); !allowed.ok())
        return reply(failure(allowed.error()));
    const auto tool = findTool(toolCatalogue(), name);
    if (!tool)
        return reply(failure(unknownToolMessage));
    // The accepted names come from the tool's own catalogue entry. Without an inputSchema the
    // chain of toObject calls ends in an empty object, and any argument is refused.
    const QJsonObject properties =
        tool->value(QStringLiteral("inputSchema")).toObject().value(QStringLiteral("properties")).toObject();
    // Only names are checked here. Types, ranges and missing arguments are left to the tool that
    // reads them.
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (!properties.contains(it.key()))
            return reply(failure(unknownToolMessage));
    }

    // Due schedules run before the tool looks at the state, but only for a call that passed the
    // checks above.
    m_service.runDueSchedules(now);
    m_service.checkProcesses();

    // Both tools share one answer, because the status object already carries the schedule list.
    if (name == QLatin1String("get_status") || name == QLatin1String("list_schedules"))
        return reply(statusPayload());
    if (name == QLatin1String("turn_on"))
        return turnOn(arguments, now, std::move(reply), options);
    if (name == QLatin1String("turn_off")) {
        if (const auto off = m_service.turnOff(now); !off.ok())
            return reply(failure(off.error()));
        return reply(statusPayload());
    }
    if (name == QLatin1String("schedule"))
        return reply(addSchedule(arguments, now, options));
    if (name == QLatin1String("cancel_schedule"))
        return reply(cancelScheduleTool(arguments, now));
    // A catalogue entry without an implementation here is still an unknown tool to the agent.
    reply(failure(unknownToolMessage));
}

// Both arguments are validated before the service is asked to start anything, even when whilePid
// or until makes the minutes irrelevant.
void AgentControl::turnOn(const QJsonObject &arguments, double now, ToolReply reply, ToolCallOptions options)
{
    const auto minutes = durationArgument(arguments.value(durationArg), 60, true);
    if (!minutes.ok())
        return reply(Failure(minutes.error()));
    // When the argument is absent, an agent's call gets false whatever the session has now; only
    // with keepPreferences does the current setting carry over.
    const auto display =
        keepDisplayAwakeArgument(arguments.value(keepDisplayAwakeArg),
                                 options.keepPreferences && m_service.session().keepDisplayAwake());
    if (!display.ok())
        return reply(Failure(display.error()));

    // The reply tells the session's real outcome, so it waits for the power service.
    const QPointer<AgentControl> self(this);
    // The callback may run after this object is destroyed, so the guard is tested before
    // statusPayload is reached through it. The lambda owns reply from here on.
    auto settled = [self, reply = std::move(reply)](const ServiceResult<void> &outcome) {
        if (!self)
            return;
        if (!outcome.ok())
            return reply(failure(outcome.error()));
        reply(self->statusPayload());
    };
    // whilePid takes precedence over until, which then travels inside the command as a limit. The
    // minutes count only when neither is set.
    if (options.whilePid)
        return m_service.holdWhile(HoldCommand{*options.whilePid, options.until, *display}, now,
                                   std::move(settled));
    if (options.until)
        return m_service.turnOnUntil(*options.until, *display, now, std::move(settled));
    // The cast to int loses nothing, because durationArgument returns only the default or a value
    // taken from a list of ints.
    m_service.turnOn(TurnOnCommand{static_cast<int>(*minutes), *display, options.keepPreferences}, now,
                     std::move(settled));
}

// The room check comes first, so a full list is reported even when the arguments are wrong too.
ToolCallResult AgentControl::addSchedule(const QJsonObject &arguments, double now, ToolCallOptions options)
{
    if (const auto room = m_service.checkScheduleRoom(); !room.ok())
        return failure(room.error());

    const QJsonValue action = arguments.value(actionArg);
    // The match is exact and case-sensitive: "On" is refused.
    if (!action.isString() ||
        (action.toString() != QLatin1String("on") && action.toString() != QLatin1String("off")))
        return failure(scheduleMessage);
    const QJsonValue at = arguments.value(atArg);
    if (!at.isString())
        return failure(scheduleMessage);
    const auto date = parseRfc3339(at.toString());
    // Written as a negated "greater than" so that a date equal to now is refused: with now at
    // 1000, 1000 fails and 1001 passes. A NaN would fail as well.
    if (!date || !(*date > now))
        return failure(scheduleMessage);

    // Zero is not allowed for a schedule. An "off" schedule goes through the same check and
    // carries 60 when no duration is given.
    const auto minutes = durationArgument(arguments.value(durationArg), 60, false);
    if (!minutes.ok())
        return Failure(minutes.error());
    const auto display =
        keepDisplayAwakeArgument(arguments.value(keepDisplayAwakeArg),
                                 options.keepPreferences && m_service.session().keepDisplayAwake());
    if (!display.ok())
        return Failure(display.error());

    const ScheduleCommand command{action.toString() == QLatin1String("on") ? ScheduleAction::On
                                                                           : ScheduleAction::Off,
                                  *date, *minutes, *display};
    const auto added = m_service.addSchedule(command, now);
    if (!added.ok())
        return failure(added.error());
    // The status is taken after the schedule was added, so its rows can include the new one;
    // schedule_id tells the caller which it is.
    QJsonObject result = statusPayload();
    result.insert(scheduleIdArg, uuidText(*added));
    return result;
}

ToolCallResult AgentControl::cancelScheduleTool(const QJsonObject &arguments, double now)
{
    const QJsonValue value = arguments.value(scheduleIdArg);
    // A missing, non-text or malformed id ends in the same "not found" refusal, so the service is
    // only asked about well-formed ids.
    const auto id = value.isString() ? parseUuidText(value.toString()) : std::nullopt;
    if (!id)
        return failure(notFoundMessage);
    if (const auto cancelled = m_service.cancelPendingSchedule(*id, now); !cancelled.ok())
        return failure(cancelled.error());
    return statusPayload();
}

} // namespace orvane
