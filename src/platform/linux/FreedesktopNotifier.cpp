// SPDX-License-Identifier: MIT
#include "platform/linux/FreedesktopNotifier.h"

#include "common/AppIdentity.h"
#include "common/LogCategories.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace orvane {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage notificationCall(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    // A desktop without a notification server stays without: nothing is started for us.
    call.setAutoStartService(false);
    return call;
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject *parent)
    : Notifier(parent), m_bus(std::move(bus))
{
    m_subscribed = m_bus.isConnected() &&
                   m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(onActionInvoked(uint, QString))) &&
                   m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                                 SLOT(onClosed(uint, uint)));
}

FreedesktopNotifier::~FreedesktopNotifier()
{
    if (!m_subscribed)
        return;
    m_bus.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
    m_bus.disconnect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onClosed(uint, uint)));
}

// Each slot keeps at most one notice: a known id is sent along so that the server replaces that
// notice, and 0 asks for a new one. The id arrives only with the asynchronous reply, so the slot
// has none until then.
void FreedesktopNotifier::show(const QString &slot, const QString &summary, const QString &body,
                               const QList<Action> &actions)
{
    if (!m_bus.isConnected())
        return;
    QStringList actionList;
    // Notify takes the actions as one flat list, key then label, so two actions become four
    // strings.
    for (const Action &action : actions)
        actionList << action.key << action.label;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), AppIdentity::applicationId()}};
    QDBusMessage call = notificationCall(QStringLiteral("Notify"));
    // The order and types must match the signature of Notify; the id has to stay an unsigned int.
    // The final -1 leaves the display time to the server.
    call << QStringLiteral("Orvane") << m_ids.value(slot, 0u) << AppIdentity::applicationId() << summary
         << body << actionList << hints << -1;
    // The lambda captures this number, and its reply counts as current only while no later show or
    // withdraw has raised the counter.
    const quint64 show = ++m_shows[slot];
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, slot, show](QDBusPendingCallWatcher *done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    qCDebug(lcSession).noquote() << "no notification shown:" << reply.error().message();
                    // A failed older show must not drop the id that a newer one may still rely on.
                    if (m_shows.value(slot) == show)
                        m_ids.remove(slot);
                    return;
                }
                // Two quick shows in an empty slot both send 0 and may get ids 7 and 8. Reply 7
                // carries number 1 while the counter is at 2, so 7 is closed; reply 8 matches and
                // is stored. Had both replaced a stored 7, the late reply would equal the stored
                // id and the notice would stay.
                if (m_shows.value(slot) == show) {
                    m_ids.insert(slot, reply.value());
                    return;
                }
                // Withdrawn or shown anew while this one was on its way: it must not linger.
                if (m_ids.value(slot) != reply.value())
                    close(reply.value());
            });
}

void FreedesktopNotifier::withdraw(const QString &slot)
{
    // Raised even when no id is known yet, so that a show still awaiting its reply is closed on
    // arrival. The counter is never reset, since a reused number could match an old reply.
    ++m_shows[slot];
    if (const uint id = m_ids.take(slot); id != 0)
        close(id);
}

void FreedesktopNotifier::close(uint id)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = notificationCall(QStringLiteral("CloseNotification"));
    call << id;
    // The answer says nothing we would act on.
    m_bus.asyncCall(call);
}

// An id missing from the table is ignored.
void FreedesktopNotifier::onActionInvoked(uint id, const QString &key)
{
    // Found first and emitted after: a receiver may show or withdraw notices, changing the table.
    QString slot;
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it) {
        if (it.value() == id) {
            slot = it.key();
            break;
        }
    }
    if (!slot.isEmpty())
        Q_EMIT actionInvoked(slot, key);
}

// Forgetting the id makes the slot's next show ask for a new notice. The counter stays untouched,
// so a reply under way is still accepted.
void FreedesktopNotifier::onClosed(uint id, uint)
{
    for (auto it = m_ids.begin(); it != m_ids.end(); ++it) {
        if (it.value() == id) {
            m_ids.erase(it);
            return;
        }
    }
}

} // namespace orvane
