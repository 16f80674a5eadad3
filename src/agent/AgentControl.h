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

#include <functional>
#include <optional>

namespace orvane {

class AwakeService;

/// How a tool call is carried out beyond its arguments.
struct ToolCallOptions
{
    /// The caller is a person at the command line, not an agent: a session the call starts leaves
    /// the saved duration alone, and without "keep_display_awake" it keeps the display as the
    /// panel's switch is set (which then changes nothing either).
    bool keepPreferences = false;
    /// `turn_on` from the command line only: end at this wall-clock time (seconds since
    /// 1970-01-01 UTC) instead of after "duration_minutes".
    std::optional<double> until = std::nullopt;
    /// `turn_on` from the command line only: hold the computer awake while this process lives
    /// (until `until`, if given), instead of starting a session of its own.
    std::optional<qint64> whilePid = std::nullopt;
};

/// The agents' door to the application: carries out one tool call, given as its name and its
/// JSON arguments, against the application's `AwakeService`, and answers with the tool's JSON
/// result object or the refusal's fixed message. The JSON of the tools lives here and nowhere
/// else in the application. Main thread only.
class AgentControl : public QObject
{
    Q_OBJECT

public:
    explicit AgentControl(AwakeService &service, QObject *parent = nullptr);
    ~AgentControl() override;

    AwakeService &service() const { return m_service; }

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

private:
    void turnOn(const QJsonObject &arguments, double now, ToolReply reply, ToolCallOptions options);
    ToolCallResult addSchedule(const QJsonObject &arguments, double now, ToolCallOptions options);
    ToolCallResult cancelScheduleTool(const QJsonObject &arguments, double now);

    AwakeService &m_service;
    /// The agents' form of the pending schedules, made when first asked for after a change.
    mutable std::optional<QJsonArray> m_schedulesJson;
};

} // namespace orvane
