// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QHash>

namespace orvane {

/// Notifications through `org.freedesktop.Notifications` on the session bus. A call that finds no
/// server is dropped after one try; a notice's buttons report through `ActionInvoked`, accepted
/// only from the server's owner and only for notices this object showed.
class FreedesktopNotifier final : public Notifier
{
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QDBusConnection bus, QObject *parent = nullptr);
    ~FreedesktopNotifier() override;

    void show(const QString &slot, const QString &summary, const QString &body,
              const QList<Action> &actions) override;
    void withdraw(const QString &slot) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &key);
    void onClosed(uint id, uint reason);

private:
    void close(uint id);

    QDBusConnection m_bus;
    bool m_subscribed = false;
    /// The server's id of the notice in each slot.
    QHash<QString, uint> m_ids;
    /// Counts the shows of each slot, so that a late answer to an earlier show is not taken for
    /// the latest.
    QHash<QString, quint64> m_shows;
};

} // namespace orvane
