// SPDX-License-Identifier: MIT
#include "agent/AwakeService.h"

#include "common/AppStrings.h"
#include "common/BootClockTimer.h"
#include "common/Clock.h"
#include "common/SessionDurations.h"
#include "common/SettingsKeys.h"
#include "common/SettingsStore.h"
#include "platform/ProcessWatch.h"
#include "session/AwakeSession.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane {
namespace {

// Agents match on these texts; they are fixed English, never translated.
const QString disabledMessage = QStringLiteral("Enable Allow agent control in Orvane first.");
// The number comes from the constant that checkScheduleRoom compares against, so the text reads
// "limit 100" and follows any change to it.
const QString limitMessage =
    QStringLiteral("Cancel a schedule before adding more (limit %1).").arg(AwakeService::scheduleLimit);
const QString scheduleMessage =
    QStringLiteral("Provide action on/off and a future ISO 8601 at timestamp with timezone.");
const QString notFoundMessage = QStringLiteral("Schedule not found.");
const QString replacedMessage =
    QStringLiteral("A later request replaced this one while the session was starting; check status.");
const QString lengthMessage =
    QStringLiteral("Use a length of 1 to %1 minutes, or 0 to stay awake until turned off.")
        .arg(AwakeService::longestTurnOnMinutes);
// Integer division: 1440 minutes gives 24 hours. A limit that is not a multiple of 60 would be
// rounded down in the text, though not in checkEndTime.
const QString endTimeMessage = QStringLiteral("Use an end time in the future, at most %1 hours ahead.")
                                   .arg(AwakeService::longestTurnOnMinutes / 60);
const QString unwatchedMessage = QStringLiteral("Processes cannot be watched here.");
const QString scheduleLengthMessage =
    QStringLiteral("Use a schedule length of 1 to %1 minutes.").arg(AwakeService::longestTurnOnMinutes);

// Returns the failure part alone, so the same call serves methods that return ServiceResult<void>
// and addSchedule, which returns ServiceResult<QUuid>.
Failure<ServiceError> refusal(ServiceErrorCode code, const QString &message)
{
    return Failure(ServiceError{code, message});
}

// Only an exact match counts. turnOn uses this to decide between storing the length as the user's
// choice and running it as a one-off deadline.
bool isOffered(qint64 minutes)
{
    return std::find(sessionDurationOptions.begin(), sessionDurationOptions.end(), minutes) !=
           sessionDurationOptions.end();
}

// A command's answer once the session's start it asked for has settled; nothing once the
// service is gone.
std::function<void(AwakeSession::StartOutcome)> answerOfStart(AwakeService *service,
                                                              AwakeService::Settled settled)
{
    // The session may be owned elsewhere and settle a start after this service is destroyed.
    // QPointer turns null then, and the command goes unanswered instead of reaching a dead object.
    const QPointer<AwakeService> self(service);
    return [self, settled = std::move(settled)](AwakeSession::StartOutcome outcome) {
        if (!self)
            return;
        switch (outcome) {
        case AwakeSession::StartOutcome::Failed:
            return settled(
                refusal(ServiceErrorCode::SessionFailed, self->session().error().value_or(QString())));
        case AwakeSession::StartOutcome::Replaced:
            // Nothing of this command is in force; whatever runs now is another command's doing.
            return settled(refusal(ServiceErrorCode::SessionReplaced, replacedMessage));
        case AwakeSession::StartOutcome::Started:
            // Also when a preference could not be saved: the session runs, and the panel says it.
            break;
        }
        settled({});
    };
}

} // namespace

// options.startsTimers is read here, before the body moves options away. m_session can take its
// pointer from m_ownSession because the class declares m_ownSession first, and members are
// initialised in declaration order.
AwakeService::AwakeService(SettingsStore &settings, std::shared_ptr<PowerService> powerService,
                           std::shared_ptr<const Clock> clock, Options options, QObject *parent)
    : QObject(parent), m_settings(settings),
      m_ownSession(std::make_unique<AwakeSession>(settings, std::move(powerService), std::move(clock),
                                                  options.startsTimers)),
      m_session(m_ownSession.get())
{
    setUp(std::move(options));
}

// m_ownSession stays null, so destroying the service leaves the caller's session alone.
AwakeService::AwakeService(AwakeSession &session, SettingsStore &settings, Options options, QObject *parent)
    : QObject(parent), m_settings(settings), m_session(&session)
{
    setUp(std::move(options));
}

void AwakeService::setUp(Options options)
{
    m_processWatch = std::move(options.processWatch);
    if (m_processWatch)
        connect(m_processWatch.get(), &ProcessWatch::ended, this, &AwakeService::processEnded);
    connect(m_session, &AwakeSession::started, this, &AwakeService::sessionStarted);
    connect(m_session, &AwakeSession::isActiveChanged, this, &AwakeService::sessionActiveChanged);
    connect(m_session, &AwakeSession::nowChanged, this, &AwakeService::sessionTicked);
    // A session handed in from elsewhere may already be running. Without this,
    // sessionActiveChanged would take its end for a failed start and sessionEnded would not be
    // emitted.
    m_wasActive = m_session->isActive();
    connect(m_session, &AwakeSession::endedUnasked, this, &AwakeService::sessionEndedUnasked);
    m_enabled = m_settings.boolean(SettingsKey::agentControlEnabled).value_or(false);
    const DecodedSchedules stored = loadStoredSchedules(m_settings);
    m_schedules = stored.schedules;
    m_unreadableSchedules = stored.unreadable;
    // Schedules only exist while agents are allowed; the stored copy stays for when they are again.
    if (!m_enabled)
        m_schedules.clear();
    // Without timers both pointers stay null. armTimer still records m_nextTimerDate, so a test
    // can read when the service would wake and call runDueSchedules itself.
    if (options.startsTimers) {
        m_timer = new BootClockTimer(this);
        connect(m_timer, &BootClockTimer::expired, this, &AwakeService::timerFired);
        m_fallbackTimer = new QTimer(this);
        m_fallbackTimer->setSingleShot(true);
        connect(m_fallbackTimer, &QTimer::timeout, this, &AwakeService::timerFired);
    }
    armTimer();
}

AwakeService::~AwakeService()
{
    // The watch is shared and may outlive this service, so each process still held is given back
    // explicitly.
    if (m_processWatch) {
        for (const ProcessHold &hold : std::as_const(m_holds))
            m_processWatch->unwatch(hold.pid);
    }
}

const Clock &AwakeService::clock() const
{
    return m_session->clock();
}

void AwakeService::setEnabled(bool value)
{
    // A failed write is shown as the session's error but does not undo the switch: the new value
    // applies for this run either way.
    if (const auto stored = m_settings.setBoolean(SettingsKey::agentControlEnabled, value); !stored.ok())
        m_session->setError(stored.error());
    // Set before the signals, so that a listener calling back into the service already meets the
    // new answer from checkAgentControl.
    m_enabled = value;
    Q_EMIT enabledChanged(value);
    Q_EMIT changed();
    if (!value) {
        assignSchedules({});
        if (const auto stored = saveSchedules(); !stored.ok())
            m_session->setError(stored.error());
    }
}

// Every change to the list after setUp goes through here, which keeps the timer in step with it.
// The value must be sorted by date, since armTimer looks only at the first entry; removing entries
// keeps that order, and addSchedule sorts after appending. Storing the list is left to the caller.
void AwakeService::assignSchedules(QList<AwakeSchedule> value)
{
    m_schedules = std::move(value);
    armTimer();
    Q_EMIT schedulesChanged();
    Q_EMIT changed();
}

void AwakeService::armTimer()
{
    if (m_schedules.isEmpty()) {
        m_nextTimerDate.reset();
        if (m_timer)
            m_timer->stop();
        if (m_fallbackTimer)
            m_fallbackTimer->stop();
        return;
    }
    // The list is sorted: the first schedule is the next one due. A wait is cut short now and
    // then, because the timer runs on the boot clock and the schedules on the wall clock.
    const double now = clock().now();
    // With now at 1000 and the first schedule at 1090, the wait is cut from 90 to 60 seconds. The
    // timer fires at 1060, timerFired finds nothing due and arms again for the remaining 30. An
    // overdue schedule gives a wait of 0 rather than a negative one.
    const double wait = std::clamp(m_schedules.first().date - now, 0.0, longestTimerWait);
    m_nextTimerDate = now + wait;
    if (!m_timer)
        return;
    // Just one of the two timers may be pending, so success stops a fallback left over from an
    // earlier refusal.
    if (m_timer->start(wait)) {
        m_fallbackTimer->stop();
        return;
    }
    // Rounded up to whole milliseconds, so that a fraction is not cut off and the timer does not
    // aim at a moment before the schedule is due.
    m_fallbackTimer->start(static_cast<int>(std::ceil(wait * 1000.0)));
}

void AwakeService::timerFired()
{
    // Read once, so that what counts as due and the check for waiting again use the same moment.
    const double now = clock().now();
    runDueSchedules(now);
    // Nothing was due (the wait was cut short, or the clock was set back): wait again.
    if (!m_schedules.isEmpty() && m_schedules.first().date > now)
        armTimer();
}

Result<void, QString> AwakeService::saveSchedules()
{
    return orvane::saveSchedules(m_settings, m_schedules);
}

QList<AwakeSchedule> AwakeService::loadSchedules() const
{
    return orvane::loadSchedules(m_settings);
}

void AwakeService::runDueSchedules(double now)
{
    // Schedules have no effect while agent control is off, even when a user's own command such as
    // start calls this.
    if (!m_enabled)
        return;
    // Called before every command: nothing is copied unless a schedule is due.
    const auto isDue = [now](const AwakeSchedule &schedule) { return schedule.date <= now; };
    if (std::none_of(m_schedules.cbegin(), m_schedules.cend(), isDue))
        return;
    // Splitting in list order keeps both parts sorted: due schedules run earliest first, and what
    // remains meets armTimer's need for a sorted list.
    QList<AwakeSchedule> due;
    QList<AwakeSchedule> remaining;
    remaining.reserve(m_schedules.size());
    for (const AwakeSchedule &schedule : std::as_const(m_schedules))
        (isDue(schedule) ? due : remaining).append(schedule);

    // Removed before anything runs, so a schedule whose start fails is never retried.
    assignSchedules(std::move(remaining));
    if (const auto stored = saveSchedules(); !stored.ok())
        m_session->setError(stored.error());

    // Runs from the local copy, because signals sent along the way may lead a listener to change
    // m_schedules.
    for (const AwakeSchedule &schedule : std::as_const(due)) {
        // Any action other than "off" is carried out as an "on". An "off" found 59 seconds late
        // still stops the session; at 60 seconds it is dropped, so a long sleep does not end a
        // session by an old request.
        if (schedule.action == QLatin1String("off")) {
            if (now - schedule.date < 60.0)
                m_session->stop();
            continue;
        }
        // The window counts from the scheduled time, not from now. An "on" at 1000 for 30 minutes
        // ends at 2800: found at 1600 it runs for the 1200 seconds left, and found at 2800 or
        // later it is skipped.
        const double end = schedule.date + static_cast<double>(schedule.durationMinutes) * 60.0;
        // Written as a negation so that a NaN end is skipped too.
        if (!(end > now))
            continue;
        m_session->setKeepDisplayAwake(schedule.keepDisplayAwake);
        // A stored length the session does not offer becomes its "until turned off" setting.
        const bool fitsInt =
            schedule.durationMinutes >= 0 && schedule.durationMinutes <= longestSessionMinutes;
        m_session->setDurationMinutes(fitsInt ? static_cast<int>(schedule.durationMinutes) : 0);
        m_session->start(now, end);
        m_session->tick(now);
    }
}

// Works on memory first and storage second, the reverse of cancelPendingSchedule: the user's
// cancel holds for this run even if the write fails, and the failure is shown as the session's
// error. An unknown id removes nothing.
void AwakeService::cancelSchedule(const QUuid &id)
{
    QList<AwakeSchedule> remaining = m_schedules;
    remaining.removeIf([&id](const AwakeSchedule &schedule) { return schedule.id == id; });
    assignSchedules(std::move(remaining));
    if (const auto stored = saveSchedules(); !stored.ok())
        m_session->setError(stored.error());
}

ServiceResult<void> AwakeService::checkAgentControl() const
{
    if (!m_enabled)
        return refusal(ServiceErrorCode::AgentControlOff, disabledMessage);
    return {};
}

void AwakeService::turnOn(const TurnOnCommand &command, double now, Settled settled)
{
    if (const auto allowed = checkAgentControl(); !allowed.ok())
        return settled(allowed);
    // Checked before due schedules run, so a refused length leaves the session and the list
    // untouched. Both 0 and 1440 are accepted.
    if (command.minutes < 0 || command.minutes > longestTurnOnMinutes)
        return settled(refusal(ServiceErrorCode::InvalidLength, lengthMessage));
    runDueSchedules(now);

    // The outcome waits for the power service; everything else (timers, other calls, the panel)
    // goes on meanwhile.
    auto onSettled = answerOfStart(this, std::move(settled));
    // The hold is asked for before the choices are written to disk.
    const AwakeSession::DeferredPreferences writeAfterHold(*m_session);

    // This path passes the length straight to startFor and does not call setDurationMinutes, which
    // is how the chosen length stays as it was.
    if (command.keepPreferences) {
        if (command.keepDisplayAwake != m_session->keepDisplayAwake())
            m_session->setKeepDisplayAwake(command.keepDisplayAwake);
        m_session->startFor(now, command.minutes, std::move(onSettled));
        return;
    }
    m_session->setKeepDisplayAwake(command.keepDisplayAwake);
    // A length the panel offers becomes the user's chosen length, as if picked there; any other
    // runs as a deadline and leaves the choice alone.
    std::optional<double> until;
    // For example, a length of 50 that is not among the options, asked for at 1000, gives an end
    // of 4000. With an offered length until stays empty, and start goes by the setting made here.
    if (isOffered(command.minutes))
        m_session->setDurationMinutes(command.minutes);
    else
        until = now + command.minutes * 60.0;
    m_session->start(now, until, std::move(onSettled));
}

ServiceResult<void> AwakeService::turnOff(double now)
{
    if (auto allowed = checkAgentControl(); !allowed.ok())
        return allowed;
    // Run before the stop, so that an "on" that has just fallen due is ended by this command
    // rather than starting a session right after it.
    runDueSchedules(now);
    m_session->stop();
    return {};
}

ServiceResult<void> AwakeService::checkScheduleRoom() const
{
    if (m_schedules.size() >= scheduleLimit)
        return refusal(ServiceErrorCode::ScheduleLimit, limitMessage);
    return {};
}

ServiceResult<QUuid> AwakeService::addSchedule(const ScheduleCommand &command, double now)
{
    if (const auto allowed = checkAgentControl(); !allowed.ok())
        return Failure(allowed.error());
    // Due schedules leave the list before the room is counted: with 100 pending and one of them
    // due, the new one still fits.
    runDueSchedules(now);
    if (const auto room = checkScheduleRoom(); !room.ok())
        return Failure(room.error());
    // The negated comparison refuses NaN as well as past times; isfinite is still needed for
    // positive infinity, which is later than any now.
    if (!(command.at > now) || !std::isfinite(command.at))
        return refusal(ServiceErrorCode::InvalidSchedule, scheduleMessage);
    if (command.minutes < 1 || command.minutes > longestTurnOnMinutes)
        return refusal(ServiceErrorCode::InvalidLength, scheduleLengthMessage);

    AwakeSchedule schedule;
    schedule.id = QUuid::createUuid();
    // These strings are stored and read back by runDueSchedules, which compares against "off", so
    // the spelling must stay the same on both sides.
    schedule.action = command.action == ScheduleAction::On ? QStringLiteral("on") : QStringLiteral("off");
    schedule.date = command.at;
    schedule.durationMinutes = command.minutes;
    schedule.keepDisplayAwake = command.keepDisplayAwake;

    // The change is made on a copy, so a failed write returns with m_schedules, the timer and the
    // listeners untouched.
    QList<AwakeSchedule> schedules = m_schedules;
    schedules.append(schedule);
    sortSchedules(schedules);
    // Accepted only once stored: a schedule that would be gone at the next start is refused.
    if (const auto stored = orvane::saveSchedules(m_settings, schedules); !stored.ok())
        return refusal(ServiceErrorCode::NotStored, stored.error());
    assignSchedules(std::move(schedules));
    return schedule.id;
}

ServiceResult<void> AwakeService::cancelPendingSchedule(const QUuid &id, double now)
{
    if (auto allowed = checkAgentControl(); !allowed.ok())
        return allowed;
    // A schedule that falls due by now is carried out and removed first, so cancelling it in that
    // same moment answers ScheduleNotFound.
    runDueSchedules(now);
    const bool pending = std::any_of(m_schedules.begin(), m_schedules.end(),
                                     [&id](const AwakeSchedule &schedule) { return schedule.id == id; });
    if (!pending)
        return refusal(ServiceErrorCode::ScheduleNotFound, notFoundMessage);
    QList<AwakeSchedule> remaining = m_schedules;
    remaining.removeIf([&id](const AwakeSchedule &schedule) { return schedule.id == id; });
    // A cancellation that is not stored would come back at the next start.
    if (const auto stored = orvane::saveSchedules(m_settings, remaining); !stored.ok())
        return refusal(ServiceErrorCode::NotStored, stored.error());
    assignSchedules(std::move(remaining));
    return {};
}

void AwakeService::turnOnUntil(double until, bool keepDisplayAwake, double now, Settled settled)
{
    if (const auto allowed = checkAgentControl(); !allowed.ok())
        return settled(allowed);
    // Tested before due schedules run, so an end time out of range changes nothing.
    if (const auto allowed = checkEndTime(until, now); !allowed.ok())
        return settled(allowed);
    runDueSchedules(now);
    if (keepDisplayAwake != m_session->keepDisplayAwake())
        m_session->setKeepDisplayAwake(keepDisplayAwake);
    m_session->start(now, until, answerOfStart(this, std::move(settled)));
}

ServiceResult<void> AwakeService::checkEndTime(double until, double now)
{
    // The accepted range excludes now and includes the far limit: at 1000 it runs from just after
    // 1000 up to 87400. Neither NaN nor infinity passes.
    if (!std::isfinite(until) || !(until > now) || until > now + longestTurnOnMinutes * 60.0)
        return refusal(ServiceErrorCode::InvalidEndTime, endTimeMessage);
    return {};
}

void AwakeService::holdWhile(const HoldCommand &command, double now, Settled settled)
{
    if (const auto allowed = checkAgentControl(); !allowed.ok())
        return settled(allowed);
    // An end time is optional here; without one only the end of the process, or of the session,
    // lifts the hold.
    if (command.until) {
        if (const auto allowed = checkEndTime(*command.until, now); !allowed.ok())
            return settled(allowed);
    }
    runDueSchedules(now);
    if (!m_processWatch)
        return settled(refusal(ServiceErrorCode::ProcessUnwatched, unwatchedMessage));
    // Gives processes that have already ended the chance to drop their holds through processEnded
    // before the state of the session is weighed below.
    checkProcesses();
    const auto watched = m_processWatch->watch(command.pid);
    if (!watched.ok()) {
        switch (watched.error()) {
        case ProcessWatch::Refusal::NotFound:
            return settled(refusal(ServiceErrorCode::ProcessNotFound,
                                   QStringLiteral("No process %1 runs.").arg(command.pid)));
        case ProcessWatch::Refusal::OtherUser:
            return settled(refusal(ServiceErrorCode::ProcessNotOwned,
                                   QStringLiteral("Process %1 belongs to another user.").arg(command.pid)));
        case ProcessWatch::Refusal::Failed:
            break;
        }
        return settled(refusal(ServiceErrorCode::ProcessUnwatched,
                               QStringLiteral("Process %1 cannot be watched.").arg(command.pid)));
    }

    QList<ProcessHold> holds = m_holds;
    // Any earlier hold on the same process is taken out first, so there is one entry per pid. A
    // repeated hold gets the new end time and moves to the end of the list.
    holds.removeIf([&command](const ProcessHold &hold) { return hold.pid == command.pid; });
    holds.append(ProcessHold{command.pid, *watched, command.until});
    // Done before the session is looked at, because combinedEnd and sessionStarted both read
    // m_holds. The pid is in the new list, so assignHolds does not unwatch a process that was just
    // watched again.
    assignHolds(std::move(holds));

    // A running session goes on with this hold beside it.
    if (m_session->isActive()) {
        // If the session ends at 1000 and this hold at 2000, the end moves to 2000. A hold without
        // an end makes it endless, and one that ends earlier changes nothing, so the session is
        // left alone.
        if (combinedEnd() != m_session->deadline())
            m_session->retimeTo(combinedEnd());
        return settled({});
    }
    // One that is starting combines the holds once it runs; until then nothing holds the
    // computer, so the answer waits for that start's outcome.
    if (m_session->isStarting()) {
        // Answered by sessionActiveChanged: success when the session becomes active, SessionFailed
        // when the start fails and no other is under way.
        m_holdsAwaitingStart.push_back(std::move(settled));
        return;
    }
    if (command.keepDisplayAwake != m_session->keepDisplayAwake())
        m_session->setKeepDisplayAwake(command.keepDisplayAwake);
    const QPointer<AwakeService> self(this);
    const qint64 pid = command.pid;
    m_session->startHeld(
        now, command.until, [self, pid, settled = std::move(settled)](AwakeSession::StartOutcome outcome) {
            if (!self)
                return;
            // If another start took over, the hold is still in m_holds and sessionStarted counts
            // it in that session, so being replaced is a success for this command. Only when
            // nothing runs or starts is the hold withdrawn.
            const bool running = self->m_session->isActive() || self->m_session->isStarting();
            if (outcome == AwakeSession::StartOutcome::Started ||
                (outcome == AwakeSession::StartOutcome::Replaced && running))
                return settled({});
            // Nothing holds: neither does this process.
            QList<ProcessHold> remaining = self->m_holds;
            // The hold may be gone already, since sessionActiveChanged and processEnded drop holds
            // too. The signals are sent only if something was really removed.
            if (remaining.removeIf([pid](const ProcessHold &hold) { return hold.pid == pid; }) > 0)
                self->assignHolds(std::move(remaining));
            if (outcome == AwakeSession::StartOutcome::Failed)
                return settled(
                    refusal(ServiceErrorCode::SessionFailed, self->m_session->error().value_or(QString())));
            settled(refusal(ServiceErrorCode::SessionReplaced, replacedMessage));
        });
}

void AwakeService::checkProcesses()
{
    if (m_processWatch && !m_holds.isEmpty())
        m_processWatch->checkNow();
}

void AwakeService::endForProcesses()
{
    // Set around the call so that sessionActiveChanged, reached while the session ends, reports
    // ProcessEnded. endSessionUnasked sees that a reason is present and neither overwrites nor
    // clears it.
    m_endingFor = SessionEndReason::ProcessEnded;
    endSessionUnasked(AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Ended: %@ has finished."),
                                         {m_lastEndedProcess}));
    m_endingFor.reset();
}

void AwakeService::assignHolds(QList<ProcessHold> value)
{
    if (m_processWatch) {
        // Compares by pid, not by whole entry: a hold whose end time alone changed stays watched.
        // This runs before the assignment because it needs the old list.
        for (const ProcessHold &hold : std::as_const(m_holds)) {
            const bool kept = std::any_of(value.cbegin(), value.cend(), [&hold](const ProcessHold &other) {
                return other.pid == hold.pid;
            });
            if (!kept)
                m_processWatch->unwatch(hold.pid);
        }
    }
    m_holds = std::move(value);
    Q_EMIT processHoldsChanged();
    Q_EMIT changed();
}

std::optional<double> AwakeService::combinedEnd() const
{
    // The outer optional says whether the session's own part is in force, the inner one whether it
    // has an end. Only an outer value with an empty inner one means "until turned off".
    bool endless = m_own && !*m_own;
    double latest = m_own && *m_own ? **m_own : 0.0;
    for (const ProcessHold &hold : m_holds) {
        if (!hold.until)
            endless = true;
        else
            latest = std::max(latest, *hold.until);
    }
    // An own end of 1000 with holds until 3000 and 2000 gives 3000; one more hold without an end
    // gives none. With nothing in force the result is none as well, so callers must rule that case
    // out before reading it as endless, as processEnded does.
    if (endless || (!m_own && m_holds.isEmpty()))
        return std::nullopt;
    return latest;
}

void AwakeService::sessionStarted()
{
    // A start made for a hold leaves m_own alone, so a session begun by a process has no own part
    // and ends with its last hold.
    if (m_session->startedOnItsOwn())
        m_own = m_session->deadline();
    if (m_holds.isEmpty()) {
        // The process of a start for a hold ended while the start was under way.
        if (!m_own)
            endForProcesses();
        return;
    }
    if (combinedEnd() != m_session->deadline())
        m_session->retimeTo(combinedEnd());
}

void AwakeService::sessionActiveChanged(bool active)
{
    if (active) {
        m_wasActive = true;
        // The list is emptied before the answers go out, so a callback that asks for another hold
        // adds to a fresh list and not to the one being walked.
        for (const Settled &settled : std::exchange(m_holdsAwaitingStart, {}))
            settled({});
        return;
    }
    // Not active now and not active before means that a start came to nothing, so no session has
    // ended and sessionEnded is not sent.
    if (!m_wasActive) {
        // A start that failed (and was not taken over by another one under way) takes the holds
        // that waited for it along: nothing holds the computer for them.
        if (!m_session->isStarting()) {
            if (!m_holds.isEmpty())
                assignHolds({});
            const QString error = m_session->error().value_or(QString());
            for (const Settled &settled : std::exchange(m_holdsAwaitingStart, {}))
                settled(refusal(ServiceErrorCode::SessionFailed, error));
        }
        return;
    }
    m_wasActive = false;
    SessionEndReason reason = SessionEndReason::TurnedOff;
    const std::optional<double> deadline = m_session->deadline();
    // The order matters: ending for a rule or a process also sets the session's error, so
    // m_endingFor must be asked before the error is read as a lost hold. The deadline comes last,
    // with a second of tolerance: an end at 1000 seen at 999.5 counts as TimeUp, while a stop at
    // 990 stays TurnedOff.
    if (m_endingFor)
        reason = *m_endingFor;
    else if (m_session->error())
        reason = SessionEndReason::HoldLost;
    else if (deadline && *deadline - m_session->now() < 1.0)
        reason = SessionEndReason::TimeUp;
    // The own part and the holds are cleared before sessionEnded, so its listeners see no
    // leftovers and may start a new session from a clean state.
    m_own.reset();
    if (!m_holds.isEmpty())
        assignHolds({});
    Q_EMIT sessionEnded(reason);
}

void AwakeService::sessionTicked(double now)
{
    if (!m_session->isActive())
        return;
    // The own part has run out while a longer hold keeps the session going. Forgetting it lets
    // processEnded end the session with the last hold.
    if (m_own && *m_own && **m_own <= now)
        m_own.reset();
    if (std::none_of(m_holds.cbegin(), m_holds.cend(),
                     [now](const ProcessHold &hold) { return hold.until && *hold.until <= now; }))
        return;
    // No retiming is needed here: the latest end decides, and one that has passed is earlier than
    // that of anything still holding.
    QList<ProcessHold> holds = m_holds;
    holds.removeIf([now](const ProcessHold &hold) { return hold.until && *hold.until <= now; });
    assignHolds(std::move(holds));
}

void AwakeService::processEnded(qint64 pid)
{
    if (std::none_of(m_holds.cbegin(), m_holds.cend(),
                     [pid](const ProcessHold &hold) { return hold.pid == pid; }))
        return;
    QList<ProcessHold> holds = m_holds;
    // The name is taken before the entry is removed, as endForProcesses needs it for its message.
    for (const ProcessHold &hold : std::as_const(holds)) {
        if (hold.pid == pid)
            m_lastEndedProcess = hold.name;
    }
    holds.removeIf([pid](const ProcessHold &hold) { return hold.pid == pid; });
    assignHolds(std::move(holds));
    // While a start is still under way nothing can be ended or retimed yet; sessionStarted finds
    // the shortened list once the session runs.
    if (!m_session->isActive())
        return;
    if (m_holds.isEmpty() && !m_own)
        return endForProcesses();
    // With an own end at 1000 and this process holding until 2000, the session falls back to 1000.
    if (combinedEnd() != m_session->deadline())
        m_session->retimeTo(combinedEnd());
}

void AwakeService::start(double now, Settled settled)
{
    runDueSchedules(now);
    // No end is passed, so the chosen length applies. An empty settled becomes a null callback,
    // because answerOfStart would otherwise wrap it and calling an empty std::function throws.
    m_session->start(now, std::nullopt, settled ? answerOfStart(this, std::move(settled)) : nullptr);
}

void AwakeService::stop(double now)
{
    runDueSchedules(now);
    m_session->stop();
}

void AwakeService::toggle(double now, Settled settled)
{
    // The click means what the button showed when it was clicked, before a due schedule ran.
    const bool wasActive = m_session->isActive();
    runDueSchedules(now);
    if (wasActive)
        return m_session->stop();
    m_session->start(now, std::nullopt, settled ? answerOfStart(this, std::move(settled)) : nullptr);
}

void AwakeService::chooseDuration(int minutes, double now)
{
    runDueSchedules(now);
    // Stored before the restart, which passes no end and therefore takes its length from this
    // setting.
    m_session->setDurationMinutes(minutes);
    if (m_session->isActive())
        m_session->start(now);
}

void AwakeService::chooseKeepDisplayAwake(bool value)
{
    m_session->setKeepDisplayAwake(value);
}

void AwakeService::setActivateAtLaunch(bool value)
{
    m_session->setActivateAtLaunch(value);
}

void AwakeService::startAtLaunch(double now)
{
    if (m_session->activateAtLaunch())
        start(now);
}

void AwakeService::stopForQuit()
{
    // Goes to the session directly instead of through stop, which would run due schedules and
    // could start a session during the quit.
    m_session->stop();
}

void AwakeService::bringUpToDate(double now)
{
    m_session->tick(now);
}

void AwakeService::addStartCheck(std::function<std::optional<QString>()> check)
{
    m_session->addStartCheck(std::move(check));
}

void AwakeService::showError(const std::optional<QString> &error)
{
    m_session->setError(error);
}

void AwakeService::endSessionUnasked(const QString &reason)
{
    // A reason already set by endForProcesses is kept, and that method clears it itself. Otherwise
    // RuleEnded is set for this call only, so that a later, ordinary stop is not reported as a
    // rule's doing.
    const bool byProcesses = m_endingFor.has_value();
    if (!byProcesses)
        m_endingFor = SessionEndReason::RuleEnded;
    m_session->endUnasked(reason);
    if (!byProcesses)
        m_endingFor.reset();
}

bool AwakeService::extendSession(int minutes)
{
    const double now = clock().now();
    // Brought up to date first, so that a session whose end passed during sleep ends here and is
    // not extended from an old deadline.
    m_session->tick(now);
    const std::optional<double> end = m_session->deadline();
    if (!m_session->isActive() || !end || minutes <= 0)
        return false;
    // Counted from the current end: a session ending at 5000 and extended by 10 minutes ends at
    // 5600, whatever now is.
    m_session->start(now, *end + minutes * 60.0);
    return true;
}

} // namespace orvane
