// SPDX-License-Identifier: MIT
#pragma once

#include "platform/BatteryMonitor.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace orvane {

/// The battery as UPower sees it on the system bus: the daemon's `OnBattery` and the display
/// device's `IsPresent`, `State` and `Percentage`, followed through PropertiesChanged, and UPower
/// itself followed as it comes and goes on the bus. Nothing is polled.
class UPowerBatteryMonitor final : public BatteryMonitor
{
    Q_OBJECT

public:
    explicit UPowerBatteryMonitor(QDBusConnection bus, QObject *parent = nullptr);
    ~UPowerBatteryMonitor() override;

private Q_SLOTS:
    void onDaemonPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                   const QStringList &invalidated);
    void onDevicePropertiesChanged(const QString &interface, const QVariantMap &changed,
                                   const QStringList &invalidated);

private:
    /// Reads every property again; answers of an earlier read that arrive later are dropped.
    void readAll();
    void readReply(QDBusPendingCallWatcher *call, bool daemon, quint64 generation);
    /// Takes a PropertiesChanged of `expected` into `properties`; one that invalidates reads all.
    void takeChanges(QVariantMap &properties, const QString &expected, const QString &interface,
                     const QVariantMap &changed, const QStringList &invalidated);
    void publish();

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_subscribed = false;
    /// Whether UPower answered both reads since it (last) appeared.
    bool m_daemonRead = false;
    bool m_deviceRead = false;
    quint64 m_generation = 0;
    QVariantMap m_daemon;
    QVariantMap m_device;
};

} // namespace orvane
