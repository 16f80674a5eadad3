// SPDX-License-Identifier: MIT
#include "agent/SessionNotices.h"

#include "agent/AwakeService.h"
#include "common/AppStrings.h"
#include "common/Clock.h"
#include "common/SettingsKeys.h"
#include "common/SettingsStore.h"
#include "platform/Notifier.h"
#include "session/AwakeSession.h"

namespace orvane {
namespace {

// Turns session changes into desktop notifications, and clicks on them back into service calls.
// Ticks, deadline changes and activity changes all run follow(), which compares the current end
// with the one it last saw, withdraws an outdated warning and decides whether a new one is due.
// Warning and end notice use separate slots, so the warning can be withdrawn alone.
const QString warningSlot = QStringLiteral("ending");
const QString endedSlot = QStringLiteral("ended");
const QString extendAction = QStringLiteral("extend");
const QString endAction = QStringLiteral("end");

} // namespace

SessionNotices::SessionNotices(AwakeService &service, SettingsStore &settings, Notifier &notifier,
                               QObject *parent)
    : QObject(parent), m_service(service), m_settings(settings), m_notifier(notifier)
{
    m_notifiesBeforeEnd = m_settings.boolean(SettingsKey::notifyBeforeEnd).value_or(true);
    const AwakeSession &session = m_service.session();
    // The session's own second ticks carry the time: nothing here wakes the application.
    connect(&session, &AwakeSession::nowChanged, this, &SessionNotices::follow);
    connect(&session, &AwakeSession::deadlineChanged, this, &SessionNotices::follow);
    connect(&session, &AwakeSession::isActiveChanged, this, &SessionNotices::follow);
    // The warning goes first, so its buttons do not linger beside the notice that the session has
    // ended.
    connect(&m_service, &AwakeService::sessionEndedUnasked, this, [this](const QString &reason) {
        withdrawWarning();
        m_notifier.show(endedSlot, reason, QString(), {});
    });
    connect(&m_notifier, &Notifier::actionInvoked, this, &SessionNotices::actionInvoked);
    // Picks up a session that was already running before the signals were connected.
    follow();
}

Result<void, QString> SessionNotices::setNotifiesBeforeEnd(bool value)
{
    if (auto stored = m_settings.setBoolean(SettingsKey::notifyBeforeEnd, value); !stored.ok())
        return stored;
    m_notifiesBeforeEnd = value;
    // Switching off also removes a warning on screen; switching on shows nothing by itself.
    if (!value)
        withdrawWarning();
    Q_EMIT notifiesBeforeEndChanged(value);
    return {};
}

void SessionNotices::follow()
{
    const AwakeSession &session = m_service.session();
    const std::optional<double> end = session.isActive() ? session.deadline() : std::nullopt;
    // A new end re-arms the warning. With the end at 1000 and now at 900, 100 seconds are left, so
    // it is due; at 940 exactly 60 are left and it is shown. First seen at 955, it would never be
    // due.
    if (end != m_followedEnd) {
        withdrawWarning();
        m_followedEnd = end;
        // Due only while more than the warning's minute is left when this end is first seen.
        m_warningDue = end && *end - session.now() > warningSeconds;
    }
    if (!end || !m_warningDue || *end - session.now() > warningSeconds)
        return;
    // Spent even when notices are off, so switching them on within the last minute brings no late
    // warning for this end.
    m_warningDue = false;
    if (!m_notifiesBeforeEnd)
        return;
    m_warningShown = true;
    m_notifier.show(
        warningSlot,
        AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "Your computer may sleep in a minute.")), QString(),
        {{extendAction, AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "Extend 30 minutes"))},
         {endAction, AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "End now"))}});
}

void SessionNotices::withdrawWarning()
{
    // Lets callers withdraw without checking first; the notifier is only asked when a warning was
    // shown.
    if (!m_warningShown)
        return;
    m_warningShown = false;
    m_notifier.withdraw(warningSlot);
}

void SessionNotices::actionInvoked(const QString &slot, const QString &key)
{
    if (slot != warningSlot)
        return;
    // The warning is not withdrawn here: follow() does that once the deadline moves or the session
    // stops.
    if (key == extendAction)
        m_service.extendSession(extensionMinutes);
    else if (key == endAction)
        m_service.stop(m_service.clock().now());
}

} // namespace orvane
