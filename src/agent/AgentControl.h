// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AgentError.h"
#include "agent/AwakeSchedule.h"
#include "common/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvane {

class AwakeSession;
class SettingsStore;

/// How a tool call is carried out beyond its arguments.
struct ToolCallOptions
{
    /// The caller is a person at the command line, not an agent: a session the call starts leaves
    /// the saved duration alone, and without "keep_display_awake" it keeps the display as the
    /// panel's switch is set (which then changes nothing either).
    bool keepPreferences = false;
};

/// The application's side of agent control: the user's switch "Allow agent control", the pending
/// one-time schedules and their runner, and the execution of agent tool calls against the one
/// awake session. Main thread only.
///
/// Each observable property emits its NOTIFY signal on every assignment, also of an equal value,
/// and `changed()` after each of them.
class AgentControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QList<orvane::AwakeSchedule> schedules READ schedules NOTIFY schedulesChanged)

public:
    /// More pending schedules than this cannot be added by an agent.
    static constexpr qsizetype scheduleLimit = 100;

    AgentControl(AwakeSession &session, SettingsStore &settings, QObject *parent = nullptr);
    ~AgentControl() override;

    bool enabled() const { return m_enabled; }
    /// Persists the switch; switching off also drops every pending schedule (a running session
    /// keeps running).
    void setEnabled(bool value);

    /// Pending schedules, earliest first.
    const QList<AwakeSchedule> &schedules() const { return m_schedules; }

    /// Carries out every schedule due at `now`: removed first, then run in order. Missed "off"
    /// actions 60 s or more old and "on" windows that have ended are dropped without effect.
    void runDueSchedules(double now);
    /// Removes the schedule with this id, if any, and stores the list either way.
    void cancelSchedule(const QUuid &id);

    /// How many stored schedules could not be read when the list was loaded (left out; their
    /// original is kept before the list is next stored).
    int unreadableSchedules() const { return m_unreadableSchedules; }

    /// Fails with the failure's text when the list could not be stored.
    Result<void, QString> saveSchedules();
    QList<AwakeSchedule> loadSchedules() const;

    using ToolReply = std::function<void(const ToolCallResult &)>;
    /// Executes one agent tool call taken at `now` and hands the tool's result object, or the
    /// refusal, to `reply`: at once, or for `turn_on` once the session's start has its outcome.
    /// `reply` is not called once this object is gone.
    void callTool(const QString &name, const QJsonObject &arguments, double now, ToolReply reply,
                  ToolCallOptions options = {});

    /// The state as agents see it.
    QJsonObject statusPayload() const;
    static QJsonObject schedulePayload(const AwakeSchedule &schedule);

    /// "duration_minutes": absent (Undefined) gives `defaultValue`; otherwise a whole JSON number
    /// among the offered durations, 0 only where `zeroAllowed`.
    static Result<qint64, AgentError> durationArgument(const QJsonValue &value, qint64 defaultValue,
                                                       bool zeroAllowed);
    /// "keep_display_awake": absent (Undefined) gives `defaultValue`; otherwise a JSON boolean.
    static Result<bool, AgentError> keepDisplayAwakeArgument(const QJsonValue &value, bool defaultValue);

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void schedulesChanged();
    /// After every assignment of any observable property.
    void changed();

private:
    void assignSchedules(QList<AwakeSchedule> value);
    void turnOn(const QJsonObject &arguments, double now, ToolReply reply, ToolCallOptions options);
    ToolCallResult addSchedule(const QJsonObject &arguments, double now, ToolCallOptions options);
    ToolCallResult cancelScheduleTool(const QJsonObject &arguments);

    AwakeSession &m_session;
    SettingsStore &m_settings;
    bool m_enabled = false;
    QList<AwakeSchedule> m_schedules;
    int m_unreadableSchedules = 0;
    /// The agents' form of `m_schedules`, made when first asked for after a change.
    mutable std::optional<QJsonArray> m_schedulesJson;
};

} // namespace orvane
