// SPDX-License-Identifier: MIT
#include "session/AwakeSession.h"

#include "common/AppStrings.h"
#include "common/Clock.h"
#include "common/LogCategories.h"
#include "common/SettingsKeys.h"
#include "common/SettingsStore.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace orvane {
namespace {
const QString durationKey = SettingsKey::durationMinutes;
const QString keepDisplayAwakeKey = SettingsKey::keepDisplayAwake;
const QString activateAtLaunchKey = SettingsKey::activateAtLaunch;
} // namespace

AwakeSession::AwakeSession(SettingsStore &settings, std::shared_ptr<PowerService> powerService,
                           std::shared_ptr<const Clock> clock, bool startsTimer, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(std::move(clock)), m_assertion(std::move(powerService))
{
    m_now = m_clock->now();
    m_durationMinutes = validDuration(m_settings.integer(durationKey).value_or(0));
    m_keepDisplayAwake = m_settings.boolean(keepDisplayAwakeKey).value_or(true);
    m_activateAtLaunch = m_settings.boolean(activateAtLaunchKey).value_or(false);

    connect(&m_assertion, &PowerAssertion::lost, this, &AwakeSession::holdLost);
    connect(&m_assertion, &PowerAssertion::interrupted, this, &AwakeSession::holdInterrupted);

    if (startsTimer) {
        // A child of the session: it never outlives it, so a firing always finds the session.
        m_timer = new QTimer(this);
        m_timer->setInterval(1000);
        connect(m_timer, &QTimer::timeout, this, [this] { tick(m_clock->now()); });
        // Runs only while a session does: a tick without one does nothing, and an idle
        // application should not wake for it.
    }
}

AwakeSession::~AwakeSession() = default;

// Takes 64 bits so that a stored number is compared before it is narrowed: 4294967356 would
// otherwise turn into 60 and could pass as an offered duration.
int AwakeSession::validDuration(qint64 minutes)
{
    const bool offered =
        std::find(durationOptions.begin(), durationOptions.end(), minutes) != durationOptions.end();
    return offered ? static_cast<int>(minutes) : 0;
}

void AwakeSession::setDurationMinutes(int minutes)
{
    m_durationMinutes = validDuration(minutes);
    storePreference(
        [this, minutes = m_durationMinutes] { return m_settings.setInteger(durationKey, minutes); });
    Q_EMIT durationMinutesChanged(m_durationMinutes);
    Q_EMIT changed();
}

void AwakeSession::setActivateAtLaunch(bool value)
{
    m_activateAtLaunch = value;
    storePreference([this, value] { return m_settings.setBoolean(activateAtLaunchKey, value); });
    Q_EMIT activateAtLaunchChanged(value);
    Q_EMIT changed();
}

void AwakeSession::setError(const std::optional<QString> &error)
{
    m_error = error;
    Q_EMIT errorChanged();
    Q_EMIT changed();
}

void AwakeSession::assignIsActive(bool value)
{
    m_isActive = value;
    // Starting a QTimer that already runs begins its interval anew, so it is left alone when its
    // state already matches, as when a running session is restarted.
    if (m_timer && value != m_timer->isActive()) {
        if (value)
            m_timer->start();
        else
            m_timer->stop();
    }
    Q_EMIT isActiveChanged(value);
    Q_EMIT changed();
}

void AwakeSession::assignDeadline(std::optional<double> value)
{
    m_deadline = value;
    Q_EMIT deadlineChanged();
    Q_EMIT changed();
}

void AwakeSession::assignNow(double value)
{
    m_now = value;
    Q_EMIT nowChanged(value);
    Q_EMIT changed();
}

void AwakeSession::assignKeepDisplayAwake(bool value)
{
    m_keepDisplayAwake = value;
    Q_EMIT keepDisplayAwakeChanged(value);
    Q_EMIT changed();
}

void AwakeSession::start(double at, std::optional<double> until, std::function<void(StartOutcome)> settled)
{
    std::optional<double> timeout;
    if (until)
        timeout = *until - at;
    else if (m_durationMinutes > 0)
        timeout = m_durationMinutes * 60.0;
    startWithTimeout(at, timeout, std::move(settled));
}

void AwakeSession::startFor(double at, int minutes, std::function<void(StartOutcome)> settled)
{
    startWithTimeout(at, minutes > 0 ? std::optional<double>(minutes * 60.0) : std::nullopt,
                     std::move(settled));
}

void AwakeSession::startHeld(double at, std::optional<double> until,
                             std::function<void(StartOutcome)> settled)
{
    startWithTimeout(at, until ? std::optional<double>(*until - at) : std::nullopt, std::move(settled),
                     false);
}

void AwakeSession::retimeTo(std::optional<double> until)
{
    if (!m_isActive)
        return;
    const double now = m_clock->now();
    std::optional<double> timeout;
    if (until)
        timeout = std::max(*until - now, 1.0);
    assignDeadline(until);
    m_assertion.acquire(m_keepDisplayAwake, timeout, [this](const AcquireOutcome &outcome) {
        if (!outcome.ok() && m_isActive)
            endWithError(PowerAssertion::lossFailure(outcome.error().code).description);
    });
}

void AwakeSession::addStartCheck(StartCheck check)
{
    m_startChecks.push_back(std::move(check));
}

void AwakeSession::startWithTimeout(double at, std::optional<double> timeout,
                                    std::function<void(StartOutcome)> settled, bool onItsOwn)
{
    for (const StartCheck &check : m_startChecks) {
        if (const std::optional<QString> refused = check()) {
            flushPreferences();
            qCWarning(lcSession).noquote() << "the awake session did not start:" << *refused;
            setError(*refused);
            // Said again, so that whoever waits for the start sees it settled.
            assignIsActive(m_isActive);
            if (settled)
                settled(StartOutcome::Failed);
            return;
        }
    }
    m_starting = true;
    m_assertion.acquire(
        m_keepDisplayAwake, timeout,
        [this, at, timeout, onItsOwn, settled = std::move(settled)](const AcquireOutcome &outcome) {
            // The hold has been asked for: the preferences set for this start are written before
            // anything of its outcome is said.
            flushPreferences();
            if (!outcome.ok() || *outcome != Acquisition::Superseded)
                m_starting = false;
            if (!outcome.ok()) {
                qCWarning(lcSession).noquote()
                    << "the awake session did not start:" << outcome.error().description;
                setError(outcome.error().description);
                // Said again, so that whoever waited for the start sees it settled.
                assignIsActive(m_isActive);
            } else if (*outcome == Acquisition::Held) {
                qCDebug(lcSession) << "session started; display"
                                   << (m_keepDisplayAwake ? "awake" : "may sleep")
                                   << "; seconds:" << (timeout ? *timeout : 0.0) << "(0: until turned off)";
                m_losses.clear();
                assignNow(at);
                m_startedOnItsOwn = onItsOwn;
                assignDeadline(timeout ? std::optional<double>(at + *timeout) : std::nullopt);
                assignIsActive(true);
                // The session runs; a preference that was not saved still needs saying.
                setError(m_unsavedPreference);
                Q_EMIT started();
            }
            if (outcome.ok() && *outcome == Acquisition::Superseded) {
                // A later start took this one over: its outcome is this one's too.
                // A stop that came first ends it without a session.
                if (!settled)
                    return;
                if (m_starting)
                    m_takenOver.push_back(settled);
                else
                    settled(StartOutcome::Replaced);
                return;
            }
            const StartOutcome result = outcome.ok() ? StartOutcome::Started : StartOutcome::Failed;
            settleTakenOver(result);
            if (settled)
                settled(result);
        });
}

void AwakeSession::settleTakenOver(StartOutcome outcome)
{
    // Taken out first: a completion may start or stop the session again.
    const std::vector<std::function<void(StartOutcome)>> waiting = std::exchange(m_takenOver, {});
    for (const auto &settled : waiting)
        settled(outcome);
}

void AwakeSession::stop()
{
    m_starting = false;
    settleTakenOver(StartOutcome::Replaced);
    if (m_isActive)
        qCDebug(lcSession) << "session ended";
    m_assertion.release();
    assignIsActive(false);
    assignDeadline(std::nullopt);
    setError(std::nullopt);
}

void AwakeSession::endWithError(const QString &error)
{
    // In place before the end is said, so that whoever hears of it learns why.
    m_error = error;
    m_assertion.release();
    assignIsActive(false);
    assignDeadline(std::nullopt);
    setError(error);
}

void AwakeSession::endUnasked(const QString &reason)
{
    if (!m_isActive && !m_starting)
        return;
    qCWarning(lcSession).noquote() << "the session ended:" << reason;
    m_starting = false;
    settleTakenOver(StartOutcome::Replaced);
    endWithError(reason);
    Q_EMIT endedUnasked(reason);
}

void AwakeSession::holdLost()
{
    if (!m_isActive)
        return;
    const double now = m_clock->now();
    assignNow(now);
    // The keeper ends at its own timeout on the boot clock; by ours the session may be over as
    // well, or (the clock was set back) still have a while to run.
    if (m_deadline && *m_deadline - now < 1.0) {
        stop();
        return;
    }
    qCWarning(lcSession) << "the hold was lost; taking it again";
    m_losses.removeIf([now](double at) { return now - at >= 60.0; });
    m_losses.append(now);
    if (m_losses.size() > 3) {
        endUnasked(PowerAssertion::lossFailure(PowerAssertion::holdLostCode).description);
        return;
    }
    std::optional<double> timeout;
    if (m_deadline)
        timeout = *m_deadline - now;
    // A session that ran and cannot be held again was not kept, whatever the code.
    m_assertion.acquire(m_keepDisplayAwake, timeout, [this](const AcquireOutcome &outcome) {
        if (!outcome.ok())
            endUnasked(PowerAssertion::lossFailure(outcome.error().code).description);
    });
}

void AwakeSession::holdInterrupted(bool interrupted)
{
    if (!m_isActive)
        return;
    // The session goes on while the power service restarts; the panel says that nothing holds
    // for the moment, and the error that ends the session comes only if it stays away.
    if (interrupted) {
        qCWarning(lcSession) << "the power service is away; the session waits for it";
        setError(AppStrings::text(QT_TRANSLATE_NOOP(
            "Localizable", "The power service is away; the session goes on while it comes back.")));
    } else {
        qCDebug(lcSession) << "the power service is back";
        setError(m_unsavedPreference);
    }
}

void AwakeSession::tick(double now)
{
    if (!m_isActive)
        return;
    assignNow(now);
    // A tick exactly at the deadline ends the session, and so does a late one.
    if (m_deadline && now >= *m_deadline)
        stop();
}

void AwakeSession::toggle()
{
    if (m_isActive)
        stop();
    else
        start(m_clock->now());
}

void AwakeSession::setKeepDisplayAwake(bool value)
{
    tick(m_clock->now());
    // The held assertion is of this kind already: nothing to take again.
    if (!m_isActive || value == m_keepDisplayAwake) {
        assignKeepDisplayAwake(value);
        storeKeepDisplayAwake(value);
        return;
    }
    std::optional<double> timeout;
    if (m_deadline)
        timeout = std::max(*m_deadline - m_clock->now(), 1.0);
    // A power service may refuse at once (then nothing changes) or later (then the option goes
    // back, unless it was changed again since).
    struct Attempt
    {
        bool assigned = false;
        bool failed = false;
    };
    const auto attempt = std::make_shared<Attempt>();
    const bool previous = m_keepDisplayAwake;
    m_assertion.acquire(value, timeout, [this, value, previous, attempt](const AcquireOutcome &outcome) {
        // A start this acquire took over ends with it.
        if (!outcome.ok() || *outcome != Acquisition::Superseded) {
            m_starting = false;
            settleTakenOver(outcome.ok() && m_isActive ? StartOutcome::Started : StartOutcome::Failed);
        }
        if (outcome.ok())
            return;
        attempt->failed = true;
        qCWarning(lcSession).noquote()
            << "the display option could not be switched:" << outcome.error().description;
        setError(outcome.error().description);
        if (attempt->assigned && m_keepDisplayAwake == value && value != previous) {
            assignKeepDisplayAwake(previous);
            storeKeepDisplayAwake(previous);
        }
    });
    if (attempt->failed)
        return;
    assignKeepDisplayAwake(value);
    storeKeepDisplayAwake(value);
    attempt->assigned = true;
}

void AwakeSession::storeKeepDisplayAwake(bool value)
{
    // The option is still in force for this run; the panel says that it will not last.
    storePreference([this, value] { return m_settings.setBoolean(keepDisplayAwakeKey, value); });
}

void AwakeSession::storePreference(std::function<Result<void, QString>()> store)
{
    if (m_deferringPreferences > 0) {
        m_pendingPreferences.push_back(std::move(store));
        return;
    }
    notePreferenceStored(store());
}

void AwakeSession::flushPreferences()
{
    // In the order they were set, so that the last one of a key is the one kept.
    const auto pending = std::exchange(m_pendingPreferences, {});
    for (const auto &store : pending)
        notePreferenceStored(store());
}

AwakeSession::DeferredPreferences::DeferredPreferences(AwakeSession &session) : m_session(session)
{
    ++m_session.m_deferringPreferences;
}

AwakeSession::DeferredPreferences::~DeferredPreferences()
{
    --m_session.m_deferringPreferences;
    m_session.flushPreferences();
}

void AwakeSession::notePreferenceStored(const Result<void, QString> &stored)
{
    if (stored.ok()) {
        m_unsavedPreference.reset();
        return;
    }
    m_unsavedPreference = stored.error();
    setError(stored.error());
}

QString AwakeSession::remainingText() const
{
    // Uses the last assigned time rather than the clock, so the text changes together with
    // nowChanged.
    return AppStrings::remainingText(m_deadline, m_now);
}

QVariant AwakeSession::deadlineVariant() const
{
    // No deadline becomes an invalid QVariant, which a reader can tell apart from a deadline of 0.
    return m_deadline ? QVariant(*m_deadline) : QVariant();
}

QVariant AwakeSession::errorVariant() const
{
    return m_error ? QVariant(*m_error) : QVariant();
}

} // namespace orvane
