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
#include <optional>
#include <vector>

class QTimer;

namespace orvane {

class AwakeSession;
class BootClockTimer;
class Clock;
class PowerService;
class ProcessWatch;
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
    InvalidEndTime,   ///< an end time in the past or more than a day ahead
    ProcessNotFound,  ///< no such process, or it has ended already
    ProcessNotOwned,  ///< the process belongs to another user
    ProcessUnwatched, ///< the process could not be watched (or nothing here watches processes)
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

/// Hold the computer awake while a process of this user lives.
struct HoldCommand
{
    qint64 pid = 0;
    /// Ends the hold at this wall-clock time even while the process lives; none: only its end.
    std::optional<double> until;
    /// The display choice of a session this hold starts; a running session keeps its own.
    bool keepDisplayAwake = false;
};

/// A process whose life holds the computer awake.
struct ProcessHold
{
    qint64 pid = 0;
    QString name; ///< its short name, as `ps` shows it
    std::optional<double> until;
};

/// Why a session ended.
enum class SessionEndReason
{
    TurnedOff,    ///< someone turned it off (the panel, an agent, the command line, a schedule)
    TimeUp,       ///< its end time came
    ProcessEnded, ///< the last process that held it ended
    HoldLost,     ///< the system's hold was lost for good; the session's error says why
    RuleEnded,    ///< another rule of the core ended it (`endSessionUnasked`, a battery floor)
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
/// Process holds. Besides its own session (started from the panel, an agent, a schedule or the
/// command line, with its own end or none), the session may be held by processes (`holdWhile`):
/// each holds while its process lives, until its own end time if it has one. They count
/// together: the session runs while its own part or any hold is in force, and ends when the last
/// of them does. Its end time is then the latest of theirs (none while any of them has none). A
/// hold that finds no session starts one with its own end and display choice; one that finds a
/// session running leaves its display choice alone. A new start of the session's own replaces
/// only its own part; the holds stay. Any end of the session that the holds did not cause (a
/// turn-off from any door, the end time, a lost hold) drops every hold: the processes run on,
/// and the computer may sleep.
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
        /// Watches the processes that hold the session; none: `holdWhile` is refused.
        std::shared_ptr<ProcessWatch> processWatch = nullptr;
    };

    /// The application's service, with its own session.
    AwakeService(SettingsStore &settings, std::shared_ptr<PowerService> powerService,
                 std::shared_ptr<const Clock> clock, Options options, QObject *parent = nullptr);
    /// A service over a session made and kept elsewhere (tests, tools), which must outlive it.
    AwakeService(AwakeSession &session, SettingsStore &settings, Options options, QObject *parent = nullptr);
    ~AwakeService() override;

    /// The session, to read and to watch; it is changed only through this service's commands.
    const AwakeSession &session() const { return *m_session; }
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

    /// Starts or restarts the session like `turnOn` with preferences kept, ending at the wall-clock
    /// time `until` (seconds since 1970-01-01 UTC): later than `now`, at most
    /// `longestTurnOnMinutes` ahead (`InvalidEndTime` otherwise).
    void turnOnUntil(double until, bool keepDisplayAwake, double now, Settled settled);
    /// Whether `until` is an end time a command may ask for at `now`.
    static ServiceResult<void> checkEndTime(double until, double now);
    /// Holds the session while the process lives (see the class comment); `settled` as for
    /// `turnOn`. Refused while agent control is off, for an end time out of range, and for a
    /// process that is not there or not this user's, and then nothing is held. A second hold on
    /// the same process replaces its end time.
    void holdWhile(const HoldCommand &command, double now, Settled settled);
    /// The processes that hold the session now, in the order they came.
    const QList<ProcessHold> &processHolds() const { return m_holds; }
    /// Learns of processes that have ended by now (before an answer about the state).
    void checkProcesses();

    /// When the schedule timer fires next, in seconds of the clock; none while it is idle.
    std::optional<double> nextTimerDate() const { return m_nextTimerDate; }

    // The user's own door: the panel, the status item, the notifications, launch and quit. These
    // never ask "Allow agent control", and those that change whether the session runs carry out
    // due schedules first, like every command from outside.

    /// Starts or restarts the session with the chosen length and display choice; `settled` as
    /// for `turnOn`.
    void start(double now, Settled settled = {});
    /// Ends the session (also when none runs). Pending schedules stay.
    void stop(double now);
    /// `stop` when a session runs, `start` otherwise (a session still starting counts as not
    /// running: a second click starts it again rather than ending it). Which of them is decided
    /// before due schedules run: the user chose from what was shown.
    void toggle(double now, Settled settled = {});
    /// The user's chosen length (0: until turned off), stored; a running session starts again
    /// from now with it.
    void chooseDuration(int minutes, double now);
    /// The user's display choice, stored; a running session changes its hold in place.
    void chooseKeepDisplayAwake(bool value);
    void setActivateAtLaunch(bool value);
    /// Starts the session if the user asked for it at launch.
    void startAtLaunch(double now);
    /// Ends the session because the application quits: due schedules stay for the next launch.
    void stopForQuit();
    /// Brings the session's clock to `now`: a timed session whose end has passed (during sleep,
    /// say) ends at once, and the time left is shown as of now.
    void bringUpToDate(double now);
    /// Every start asks `check` first, whoever starts (see `AwakeSession::addStartCheck`).
    void addStartCheck(std::function<std::optional<QString>()> check);
    /// Shows `error` where the session's error is shown (a failure outside the session).
    void showError(const std::optional<QString> &error);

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
    void processHoldsChanged();
    /// The session ended for a reason the user did not give: a rule ended it, or its hold was
    /// lost for good. `reason` is the text the session's error shows.
    void sessionEndedUnasked(const QString &reason);
    /// After every assignment of any observable property.
    void changed();
    /// The session has ended, and why: every end, asked for or not. An end the user did not ask
    /// for (`ProcessEnded`, `HoldLost`, `RuleEnded`) also comes as `sessionEndedUnasked`, with
    /// its words, after this.
    void sessionEnded(orvane::SessionEndReason reason);

private:
    void sessionStarted();
    void sessionActiveChanged(bool active);
    void sessionTicked(double now);
    void processEnded(qint64 pid);
    /// The last process that held the session has ended, and nothing else holds it.
    void endForProcesses();
    void assignHolds(QList<ProcessHold> value);
    /// The end the session should have for its own part and the holds together.
    std::optional<double> combinedEnd() const;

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
    std::shared_ptr<ProcessWatch> m_processWatch;
    QList<ProcessHold> m_holds;
    /// The session's own part while it is in force: its end, or none for until turned off.
    std::optional<std::optional<double>> m_own;
    bool m_wasActive = false;
    /// The answers to holds taken while a start was under way, given once it has run or failed.
    std::vector<Settled> m_holdsAwaitingStart;
    std::optional<SessionEndReason> m_endingFor;
    QString m_lastEndedProcess;
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::SessionEndReason)
