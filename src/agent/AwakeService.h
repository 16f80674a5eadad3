// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AwakeSchedule.h"
#include "common/Result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

class QTimer;

namespace orvane {

class AwakeSession;
class BootClockTimer;
class Clock;
class PowerService;
class SettingsStore;

/// Why the service refused a command. Doors tell outcomes apart by this, never by the message.
enum class ServiceErrorCode
{
    AgentControlOff,  ///< a command from outside while "Allow agent control" is off
    InvalidLength,    ///< a session or schedule length out of range
    InvalidSchedule,  ///< a schedule's time not in the future
    ScheduleLimit,    ///< `AwakeService::scheduleLimit` schedules already pending
    ScheduleNotFound, ///< no pending schedule has the id
    SessionFailed,    ///< the session could not start; the message is its error
    SessionReplaced,  ///< a later start or a stop came first; nothing of this command is in force
    NotStored,        ///< the change could not be stored, so it was not made
};

/// A refusal: its code, and a message for people (fixed English where agents read it).
struct ServiceError
{
    ServiceErrorCode code;
    QString message;
};

template <typename T> using ServiceResult = Result<T, ServiceError>;

/// Start or restart a session from outside.
struct TurnOnCommand
{
    /// 0: until turned off; otherwise 1 to `AwakeService::longestTurnOnMinutes`.
    int minutes = 60;
    bool keepDisplayAwake = false;
    /// A person at the command line, not an agent: the session runs for `minutes` and the saved
    /// duration stays as it is; a display choice equal to the current one is not stored again.
    bool keepPreferences = false;
};

enum class ScheduleAction
{
    On,
    Off,
};

/// Add a one-time action at `at` (seconds since 1970-01-01 UTC).
struct ScheduleCommand
{
    ScheduleAction action = ScheduleAction::On;
    double at = 0;
    /// How long an "on" lasts: 1 to `AwakeService::longestTurnOnMinutes`.
    qint64 minutes = 60;
    bool keepDisplayAwake = false;
};

/// The application's one core: the awake session, the user's switch "Allow agent control", the
/// pending one-time schedules and the timer that carries them out at their time. It knows nothing
/// of JSON, widgets or D-Bus; the panel, the status item, the file bridge, the command line and the
/// session-bus API are doors over it. Commands from outside (`turnOn`, `turnOff`, `addSchedule`,
/// `cancelPendingSchedule`) are refused while agent control is off, and run due schedules first,
/// so that they act on the state as it is at their time. Main thread only.
///
/// Each observable property emits its NOTIFY signal on every assignment, also of an equal value,
/// and `changed()` after each of them.
class AwakeService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QList<orvane::AwakeSchedule> schedules READ schedules NOTIFY schedulesChanged)

public:
    /// More pending schedules than this cannot be added from outside.
    static constexpr qsizetype scheduleLimit = 100;
    /// The longest session a command from outside may ask for: a day.
    static constexpr int longestTurnOnMinutes = 1440;
    /// The schedule timer looks again at least this often, so that a change of the wall clock
    /// delays a schedule by no more than this.
    static constexpr double longestTimerWait = 60.0;

    struct Options
    {
        /// The session's second timer and the schedule timer; tests drive both by hand.
        bool startsTimers = true;
    };

    /// The application's service, with its own session.
    AwakeService(SettingsStore &settings, std::shared_ptr<PowerService> powerService,
                 std::shared_ptr<const Clock> clock, Options options, QObject *parent = nullptr);
    /// A service over a session made and kept elsewhere (tests, tools), which must outlive it.
    AwakeService(AwakeSession &session, SettingsStore &settings, Options options, QObject *parent = nullptr);
    ~AwakeService() override;

    AwakeSession &session() const { return *m_session; }
    const Clock &clock() const;

    /// "Allow agent control".
    bool enabled() const { return m_enabled; }
    /// The user's switch. Persisted; switching off also drops every pending schedule (a running
    /// session keeps running).
    void setEnabled(bool value);

    /// Pending schedules, earliest first.
    const QList<AwakeSchedule> &schedules() const { return m_schedules; }

    /// Carries out every schedule due at `now`: removed first, then run in order. Missed "off"
    /// actions 60 s or more old and "on" windows that have ended are dropped without effect.
    void runDueSchedules(double now);
    /// The user's cancel: removes the schedule with this id, if any, and stores the list either way.
    void cancelSchedule(const QUuid &id);

    /// How many stored schedules could not be read when the list was loaded (left out; their
    /// original is kept before the list is next stored).
    int unreadableSchedules() const { return m_unreadableSchedules; }

    /// Fails with the failure's text when the list could not be stored.
    Result<void, QString> saveSchedules();
    QList<AwakeSchedule> loadSchedules() const;

    /// Whether a command from outside would be let in now.
    ServiceResult<void> checkAgentControl() const;

    using Settled = std::function<void(const ServiceResult<void> &)>;
    /// Starts or restarts the session at `now` with the given length and display choice (a length
    /// the panel offers also becomes the user's chosen length, unless preferences are kept).
    /// `settled` gets the outcome once the power service has answered: a success also when a
    /// preference could not be saved (the session's error says so), `SessionReplaced` when a later
    /// start or a stop came first. It is not called once this object is gone.
    void turnOn(const TurnOnCommand &command, double now, Settled settled);
    /// Ends the session (also when none runs). Pending schedules stay.
    ServiceResult<void> turnOff(double now);
    /// Whether one more schedule would fit; checked before anything else about a new schedule.
    ServiceResult<void> checkScheduleRoom() const;
    /// Adds a schedule, stored before it counts; gives its new id.
    ServiceResult<QUuid> addSchedule(const ScheduleCommand &command, double now);
    /// Cancels a pending schedule; refused when none has the id.
    ServiceResult<void> cancelPendingSchedule(const QUuid &id, double now);

    /// When the schedule timer fires next, in seconds of the clock; none while it is idle.
    std::optional<double> nextTimerDate() const { return m_nextTimerDate; }

    /// The one way a rule ends the session on its own (a battery floor, a watched process that
    /// ended): the hold is released, the session's error says `reason`, and `sessionEndedUnasked`
    /// follows. Nothing happens while no session runs or starts.
    void endSessionUnasked(const QString &reason);
    /// Moves the end of a timed session `minutes` later, from its current end (not from now),
    /// taking the hold again for the new length. False, with nothing changed, while no timed
    /// session runs. The user's own door: agent control is not asked.
    bool extendSession(int minutes);

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void schedulesChanged();
    /// The session ended for a reason the user did not give: a rule ended it, or its hold was
    /// lost for good. `reason` is the text the session's error shows.
    void sessionEndedUnasked(const QString &reason);
    /// After every assignment of any observable property.
    void changed();

private:
    void setUp(Options options);
    void assignSchedules(QList<AwakeSchedule> value);
    void armTimer();
    void timerFired();
    void storeSchedules(QList<AwakeSchedule> value, bool keepOnFailure);

    SettingsStore &m_settings;
    std::unique_ptr<AwakeSession> m_ownSession;
    AwakeSession *m_session = nullptr;
    bool m_enabled = false;
    QList<AwakeSchedule> m_schedules;
    int m_unreadableSchedules = 0;
    /// Counts time asleep, so that a schedule that fell due during sleep runs at wake-up.
    BootClockTimer *m_timer = nullptr;
    /// Where the system refuses a boot-clock timer.
    QTimer *m_fallbackTimer = nullptr;
    std::optional<double> m_nextTimerDate;
};

} // namespace orvane
