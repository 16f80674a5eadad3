// SPDX-License-Identifier: MIT
#include "session/AwakeSession.h"

#include "common/Clock.h"
#include "common/LogCategories.h"
#include "common/SettingsStore.h"
#include "session/AppStrings.h"

#include <QTimer>

#include <algorithm>

namespace orvane {
namespace {
const QString durationKey = QStringLiteral("durationMinutes");
const QString keepDisplayAwakeKey = QStringLiteral("keepDisplayAwake");
const QString activateAtLaunchKey = QStringLiteral("activateAtLaunch");
} // namespace

AwakeSession::AwakeSession(SettingsStore &defaults, std::shared_ptr<PowerService> powerService,
                           std::shared_ptr<const Clock> clock, bool startsTimer, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(std::move(clock)), m_assertion(std::move(powerService))
{
    m_now = m_clock->now();
    m_durationMinutes = validDuration(m_defaults.integer(durationKey).value_or(0));
    m_keepDisplayAwake = m_defaults.boolean(keepDisplayAwakeKey).value_or(true);
    m_activateAtLaunch = m_defaults.boolean(activateAtLaunchKey).value_or(false);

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

int AwakeSession::validDuration(qint64 minutes)
{
    const bool offered =
        std::find(durationOptions.begin(), durationOptions.end(), minutes) != durationOptions.end();
    return offered ? static_cast<int>(minutes) : 0;
}

void AwakeSession::setDurationMinutes(int minutes)
{
    m_durationMinutes = validDuration(minutes);
    m_defaults.setInteger(durationKey, m_durationMinutes);
    Q_EMIT durationMinutesChanged(m_durationMinutes);
    Q_EMIT changed();
}

void AwakeSession::setActivateAtLaunch(bool value)
{
    m_activateAtLaunch = value;
    m_defaults.setBoolean(activateAtLaunchKey, value);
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

void AwakeSession::start(double at, std::optional<double> until)
{
    std::optional<double> timeout;
    if (until)
        timeout = *until - at;
    else if (m_durationMinutes > 0)
        timeout = m_durationMinutes * 60.0;

    if (const auto failure = m_assertion.acquire(m_keepDisplayAwake, timeout)) {
        qCWarning(lcSession).noquote() << "the awake session did not start:" << failure->description;
        setError(failure->description);
        return;
    }
    qCDebug(lcSession) << "session started; display" << (m_keepDisplayAwake ? "awake" : "may sleep")
                       << "; seconds:" << (timeout ? *timeout : 0.0) << "(0: until turned off)";
    assignNow(at);
    assignDeadline(timeout ? std::optional<double>(at + *timeout) : std::nullopt);
    assignIsActive(true);
    setError(std::nullopt);
}

void AwakeSession::stop()
{
    if (m_isActive)
        qCDebug(lcSession) << "session ended";
    m_assertion.release();
    assignIsActive(false);
    assignDeadline(std::nullopt);
    setError(std::nullopt);
}

void AwakeSession::tick(double now)
{
    if (!m_isActive)
        return;
    assignNow(now);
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
    if (m_isActive) {
        std::optional<double> timeout;
        if (m_deadline)
            timeout = std::max(*m_deadline - m_clock->now(), 1.0);
        if (const auto failure = m_assertion.acquire(value, timeout)) {
            qCWarning(lcSession).noquote()
                << "the display option could not be switched:" << failure->description;
            setError(failure->description);
            return;
        }
    }
    assignKeepDisplayAwake(value);
    m_defaults.setBoolean(keepDisplayAwakeKey, value);
}

QString AwakeSession::remainingText() const
{
    return AppStrings::remainingText(m_deadline, m_now);
}

QVariant AwakeSession::deadlineVariant() const
{
    return m_deadline ? QVariant(*m_deadline) : QVariant();
}

QVariant AwakeSession::errorVariant() const
{
    return m_error ? QVariant(*m_error) : QVariant();
}

} // namespace orvane
