// SPDX-License-Identifier: MIT
#include "agent/AgentControl.h"

#include "agent/Rfc3339.h"
#include "agent/ToolCatalogue.h"
#include "agent/UuidText.h"
#include "common/SessionDurations.h"
#include "common/SettingsStore.h"
#include "session/AwakeSession.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

const QString enabledKey = QStringLiteral("agentControlEnabled");

// Agents match on these texts; they are fixed English, never translated.
const QString disabledMessage = QStringLiteral("Enable Allow agent control in Orvane first.");
const QString replacedMessage =
    QStringLiteral("A later request replaced this one while the session was starting; check status.");
const QString unknownToolMessage = QStringLiteral("Unknown tool or unexpected arguments.");
const QString durationMessage = QStringLiteral(
    "Use duration_minutes 15, 30, 60, 120, 240, or 480; only turn_on also accepts 0 (indefinite).");
const QString keepDisplayAwakeMessage = QStringLiteral("keep_display_awake must be a boolean.");
const QString limitMessage =
    QStringLiteral("Cancel a schedule before adding more (limit %1).").arg(AgentControl::scheduleLimit);
const QString scheduleMessage =
    QStringLiteral("Provide action on/off and a future ISO 8601 at timestamp with timezone.");
const QString notFoundMessage = QStringLiteral("Schedule not found.");

const QString durationArg = QStringLiteral("duration_minutes");
const QString keepDisplayAwakeArg = QStringLiteral("keep_display_awake");
const QString actionArg = QStringLiteral("action");
const QString atArg = QStringLiteral("at");
const QString scheduleIdArg = QStringLiteral("schedule_id");

Failure<AgentError> failure(const QString &message)
{
    return Failure(AgentError{message});
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

AgentControl::AgentControl(AwakeSession &session, SettingsStore &settings, QObject *parent)
    : QObject(parent), m_session(session), m_settings(settings)
{
    m_enabled = m_settings.boolean(enabledKey).value_or(false);
    const DecodedSchedules stored = loadStoredSchedules(m_settings);
    m_schedules = stored.schedules;
    m_unreadableSchedules = stored.unreadable;
    // Schedules only exist while agents are allowed; the stored copy stays for when they are again.
    if (!m_enabled)
        m_schedules.clear();
}

AgentControl::~AgentControl() = default;

void AgentControl::setEnabled(bool value)
{
    if (const auto stored = m_settings.setBoolean(enabledKey, value); !stored.ok())
        m_session.setError(stored.error());
    m_enabled = value;
    Q_EMIT enabledChanged(value);
    Q_EMIT changed();
    if (!value) {
        assignSchedules({});
        if (const auto stored = saveSchedules(); !stored.ok())
            m_session.setError(stored.error());
    }
}

void AgentControl::assignSchedules(QList<AwakeSchedule> value)
{
    m_schedules = std::move(value);
    m_schedulesJson.reset();
    Q_EMIT schedulesChanged();
    Q_EMIT changed();
}

Result<void, QString> AgentControl::saveSchedules()
{
    return orvane::saveSchedules(m_settings, m_schedules);
}

QList<AwakeSchedule> AgentControl::loadSchedules() const
{
    return orvane::loadSchedules(m_settings);
}

void AgentControl::runDueSchedules(double now)
{
    if (!m_enabled)
        return;
    // Called at every scan of the bridge: nothing is copied unless a schedule is due.
    const auto isDue = [now](const AwakeSchedule &schedule) { return schedule.date <= now; };
    if (std::none_of(m_schedules.cbegin(), m_schedules.cend(), isDue))
        return;
    QList<AwakeSchedule> due;
    QList<AwakeSchedule> remaining;
    remaining.reserve(m_schedules.size());
    for (const AwakeSchedule &schedule : std::as_const(m_schedules))
        (isDue(schedule) ? due : remaining).append(schedule);

    // Removed before anything runs, so a schedule whose start fails is never retried.
    assignSchedules(std::move(remaining));
    if (const auto stored = saveSchedules(); !stored.ok())
        m_session.setError(stored.error());

    for (const AwakeSchedule &schedule : std::as_const(due)) {
        if (schedule.action == QLatin1String("off")) {
            if (now - schedule.date < 60.0)
                m_session.stop();
            continue;
        }
        const double end = schedule.date + static_cast<double>(schedule.durationMinutes) * 60.0;
        if (!(end > now))
            continue;
        m_session.setKeepDisplayAwake(schedule.keepDisplayAwake);
        // A stored length the session does not offer becomes its "until turned off" setting.
        const bool fitsInt =
            schedule.durationMinutes >= 0 && schedule.durationMinutes <= longestSessionMinutes;
        m_session.setDurationMinutes(fitsInt ? static_cast<int>(schedule.durationMinutes) : 0);
        m_session.start(now, end);
        m_session.tick(now);
    }
}

void AgentControl::cancelSchedule(const QUuid &id)
{
    QList<AwakeSchedule> remaining = m_schedules;
    remaining.removeIf([&id](const AwakeSchedule &schedule) { return schedule.id == id; });
    assignSchedules(std::move(remaining));
    if (const auto stored = saveSchedules(); !stored.ok())
        m_session.setError(stored.error());
}

QJsonObject AgentControl::schedulePayload(const AwakeSchedule &schedule)
{
    return QJsonObject{
        {scheduleIdArg, uuidText(schedule.id)},           {actionArg, schedule.action},
        {atArg, formatRfc3339Utc(schedule.date)},         {durationArg, schedule.durationMinutes},
        {keepDisplayAwakeArg, schedule.keepDisplayAwake},
    };
}

QJsonObject AgentControl::statusPayload() const
{
    // Built once per change of the list, not at every call: with a hundred schedules, building
    // the rows was most of the application's cost of a get_status.
    if (!m_schedulesJson) {
        QJsonArray schedules;
        for (const AwakeSchedule &schedule : m_schedules)
            schedules.append(schedulePayload(schedule));
        m_schedulesJson = std::move(schedules);
    }
    const QJsonArray &schedules = *m_schedulesJson;
    const auto deadline = m_session.deadline();
    return QJsonObject{
        {QStringLiteral("active"), m_session.isActive()},
        {QStringLiteral("keep_display_awake"), m_session.keepDisplayAwake()},
        {QStringLiteral("last_error"), textOrNull(m_session.error())},
        {QStringLiteral("deadline"), deadline ? QJsonValue(formatRfc3339Utc(*deadline)) : QJsonValue()},
        {QStringLiteral("schedules"), schedules},
        {QStringLiteral("app_must_remain_open"), true},
        {QStringLiteral("wakes_sleeping_mac"), false},
    };
}

Result<qint64, AgentError> AgentControl::durationArgument(const QJsonValue &value, qint64 defaultValue,
                                                          bool zeroAllowed)
{
    if (value.isUndefined())
        return defaultValue;
    // QJsonValue keeps booleans apart from numbers, so true never passes as 1.
    if (!value.isDouble())
        return failure(durationMessage);
    const double number = value.toDouble();
    if (number != std::trunc(number))
        return failure(durationMessage);
    const auto offered =
        std::find_if(sessionDurationOptions.begin(), sessionDurationOptions.end(),
                     [number](int minutes) { return static_cast<double>(minutes) == number; });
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

void AgentControl::callTool(const QString &name, const QJsonObject &arguments, double now, ToolReply reply,
                            ToolCallOptions options)
{
    if (!m_enabled)
        return reply(failure(disabledMessage));
    const auto tool = findTool(toolCatalogue(), name);
    if (!tool)
        return reply(failure(unknownToolMessage));
    const QJsonObject properties =
        tool->value(QStringLiteral("inputSchema")).toObject().value(QStringLiteral("properties")).toObject();
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (!properties.contains(it.key()))
            return reply(failure(unknownToolMessage));
    }

    runDueSchedules(now);

    if (name == QLatin1String("get_status") || name == QLatin1String("list_schedules"))
        return reply(statusPayload());
    if (name == QLatin1String("turn_on"))
        return turnOn(arguments, now, std::move(reply), options);
    if (name == QLatin1String("turn_off")) {
        m_session.stop();
        return reply(statusPayload());
    }
    if (name == QLatin1String("schedule"))
        return reply(addSchedule(arguments, now, options));
    if (name == QLatin1String("cancel_schedule"))
        return reply(cancelScheduleTool(arguments));
    // A catalogue entry without an implementation here is still an unknown tool to the agent.
    reply(failure(unknownToolMessage));
}

void AgentControl::turnOn(const QJsonObject &arguments, double now, ToolReply reply, ToolCallOptions options)
{
    const auto minutes = durationArgument(arguments.value(durationArg), 60, true);
    if (!minutes.ok())
        return reply(Failure(minutes.error()));
    const bool savedDisplay = m_session.keepDisplayAwake();
    const auto display = keepDisplayAwakeArgument(arguments.value(keepDisplayAwakeArg),
                                                  options.keepPreferences && savedDisplay);
    if (!display.ok())
        return reply(Failure(display.error()));

    if (!options.keepPreferences || *display != savedDisplay)
        m_session.setKeepDisplayAwake(*display);
    // The reply tells the session's real outcome, so it waits for the power service; everything
    // else (timers, other agents' calls, the panel) goes on meanwhile.
    const QPointer<AgentControl> self(this);
    auto settled = [self, reply = std::move(reply)](AwakeSession::StartOutcome outcome) {
        if (!self)
            return;
        switch (outcome) {
        case AwakeSession::StartOutcome::Failed:
            return reply(failure(self->m_session.error().value_or(QString())));
        case AwakeSession::StartOutcome::Replaced:
            // Nothing of this call is in force; whatever runs now is another call's doing.
            return reply(failure(replacedMessage));
        case AwakeSession::StartOutcome::Started:
            // Also when a preference could not be saved: the session runs, and the panel says it.
            break;
        }
        reply(self->statusPayload());
    };
    if (options.keepPreferences) {
        m_session.startFor(now, static_cast<int>(*minutes), std::move(settled));
        return;
    }
    m_session.setDurationMinutes(static_cast<int>(*minutes));
    m_session.start(now, std::nullopt, std::move(settled));
}

ToolCallResult AgentControl::addSchedule(const QJsonObject &arguments, double now, ToolCallOptions options)
{
    if (m_schedules.size() >= scheduleLimit)
        return failure(limitMessage);

    const QJsonValue action = arguments.value(actionArg);
    if (!action.isString() ||
        (action.toString() != QLatin1String("on") && action.toString() != QLatin1String("off")))
        return failure(scheduleMessage);
    const QJsonValue at = arguments.value(atArg);
    if (!at.isString())
        return failure(scheduleMessage);
    const auto date = parseRfc3339(at.toString());
    if (!date || !(*date > now))
        return failure(scheduleMessage);

    const auto minutes = durationArgument(arguments.value(durationArg), 60, false);
    if (!minutes.ok())
        return Failure(minutes.error());
    const auto display = keepDisplayAwakeArgument(arguments.value(keepDisplayAwakeArg),
                                                  options.keepPreferences && m_session.keepDisplayAwake());
    if (!display.ok())
        return Failure(display.error());

    AwakeSchedule schedule;
    schedule.id = QUuid::createUuid();
    schedule.action = action.toString();
    schedule.date = *date;
    schedule.durationMinutes = *minutes;
    schedule.keepDisplayAwake = *display;

    QList<AwakeSchedule> schedules = m_schedules;
    schedules.append(schedule);
    sortSchedules(schedules);
    // Accepted only once stored: a schedule that would be gone at the next start is refused.
    if (const auto stored = orvane::saveSchedules(m_settings, schedules); !stored.ok())
        return failure(stored.error());
    assignSchedules(std::move(schedules));

    QJsonObject result = statusPayload();
    result.insert(scheduleIdArg, uuidText(schedule.id));
    return result;
}

ToolCallResult AgentControl::cancelScheduleTool(const QJsonObject &arguments)
{
    const QJsonValue value = arguments.value(scheduleIdArg);
    const auto id = value.isString() ? parseUuidText(value.toString()) : std::nullopt;
    if (!id)
        return failure(notFoundMessage);
    const bool pending = std::any_of(m_schedules.begin(), m_schedules.end(),
                                     [&id](const AwakeSchedule &schedule) { return schedule.id == *id; });
    if (!pending)
        return failure(notFoundMessage);
    QList<AwakeSchedule> remaining = m_schedules;
    remaining.removeIf([&id](const AwakeSchedule &schedule) { return schedule.id == *id; });
    // A cancellation that is not stored would come back at the next start.
    if (const auto stored = orvane::saveSchedules(m_settings, remaining); !stored.ok())
        return failure(stored.error());
    assignSchedules(std::move(remaining));
    return statusPayload();
}

} // namespace orvane
