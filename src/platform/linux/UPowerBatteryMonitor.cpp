// SPDX-License-Identifier: MIT
#include "platform/linux/UPowerBatteryMonitor.h"

#include "common/LogCategories.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace orvane {
namespace {

// Mirrors the properties of UPower's daemon and of its display device in two maps and turns them
// into one battery reading. The maps are filled by two asynchronous GetAll calls, then kept
// current by change signals, and every path that alters them ends in publish. A generation number
// ties replies to the latest round of calls, so an answer from before a restart of UPower is
// dropped. Until both objects have been read, the published reading is a default one.
const QString service = QStringLiteral("org.freedesktop.UPower");
const QString daemonPath = QStringLiteral("/org/freedesktop/UPower");
const QString daemonInterface = QStringLiteral("org.freedesktop.UPower");
const QString devicePath = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString deviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString propertiesChanged = QStringLiteral("PropertiesChanged");

// UPower's device states that mean the battery is being filled or is full.
constexpr uint stateCharging = 1;
constexpr uint stateFullyCharged = 4;
constexpr uint statePendingCharge = 5;

} // namespace

UPowerBatteryMonitor::UPowerBatteryMonitor(QDBusConnection bus, QObject *parent)
    : BatteryMonitor(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // Naming the service makes the connection accept the signals from UPower's owner only.
    m_subscribed = m_bus.connect(service, daemonPath, propertiesInterface, propertiesChanged, this,
                                 SLOT(onDaemonPropertiesChanged(QString, QVariantMap, QStringList))) &&
                   m_bus.connect(service, devicePath, propertiesInterface, propertiesChanged, this,
                                 SLOT(onDevicePropertiesChanged(QString, QVariantMap, QStringList)));
    // Owner changes cover UPower starting, leaving and being replaced; a replacement has a new
    // owner and is read afresh.
    m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (newOwner.isEmpty()) {
                    qCDebug(lcSession) << "UPower left the bus";
                    // Makes replies still under way stale, so they cannot refill the maps cleared
                    // below.
                    ++m_generation;
                    m_daemonRead = m_deviceRead = false;
                    m_daemon.clear();
                    m_device.clear();
                    publish();
                    return;
                }
                qCDebug(lcSession) << "UPower appeared on the bus";
                readAll();
            });
    // Read after subscribing, so a change between the two steps is not missed.
    readAll();
}

UPowerBatteryMonitor::~UPowerBatteryMonitor()
{
    if (!m_subscribed)
        return;
    m_bus.disconnect(service, daemonPath, propertiesInterface, propertiesChanged, this,
                     SLOT(onDaemonPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.disconnect(service, devicePath, propertiesInterface, propertiesChanged, this,
                     SLOT(onDevicePropertiesChanged(QString, QVariantMap, QStringList)));
}

void UPowerBatteryMonitor::readAll()
{
    // If round 7 is still waiting when round 8 starts, both replies of round 7 are ignored in
    // readReply.
    const quint64 generation = ++m_generation;
    // Old values stay in the maps but are not published as a battery state until both replies of
    // this round have come.
    m_daemonRead = m_deviceRead = false;
    for (const bool daemon : {true, false}) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, daemon ? daemonPath : devicePath,
                                                           propertiesInterface, QStringLiteral("GetAll"));
        call << (daemon ? daemonInterface : deviceInterface);
        // Not started for us: a computer without UPower simply has no battery information.
        call.setAutoStartService(false);
        // As a child of this object the watcher goes with it, so no reply reaches a monitor that
        // is gone.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, daemon, generation](QDBusPendingCallWatcher *done) {
                    readReply(done, daemon, generation);
                });
    }
}

void UPowerBatteryMonitor::readReply(QDBusPendingCallWatcher *call, bool daemon, quint64 generation)
{
    // Deleted later, since this runs inside the watcher's own finished signal, and before the
    // checks, so stale and failed calls are cleaned up too.
    call->deleteLater();
    if (generation != m_generation)
        return;
    const QDBusPendingReply<QVariantMap> reply = *call;
    if (reply.isError()) {
        // Away or not installed: the name watcher says when it comes.
        qCDebug(lcSession).noquote() << "no battery information from UPower:" << reply.error().message();
        return;
    }
    (daemon ? m_daemon : m_device) = reply.value();
    (daemon ? m_daemonRead : m_deviceRead) = true;
    publish();
}

void UPowerBatteryMonitor::onDaemonPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                     const QStringList &invalidated)
{
    takeChanges(m_daemon, daemonInterface, interface, changed, invalidated);
}

void UPowerBatteryMonitor::onDevicePropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                     const QStringList &invalidated)
{
    takeChanges(m_device, deviceInterface, interface, changed, invalidated);
}

// Merges one change signal into the map it belongs to. The signal's path does not settle which
// interface changed, so the interface named in it is compared first.
void UPowerBatteryMonitor::takeChanges(QVariantMap &properties, const QString &expected,
                                       const QString &interface, const QVariantMap &changed,
                                       const QStringList &invalidated)
{
    if (interface != expected)
        return;
    // Invalidated properties come by name without their new values, so everything is read again.
    if (!invalidated.isEmpty())
        return readAll();
    // Only the named keys are replaced: a signal carrying just Percentage leaves State and
    // IsPresent as they were.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        properties.insert(it.key(), it.value());
    publish();
}

void UPowerBatteryMonitor::publish()
{
    BatteryReading reading;
    // The first of the two replies also ends here, as one half alone cannot tell whether the
    // battery is discharging.
    if (!m_daemonRead || !m_deviceRead) {
        setReading(reading);
        return;
    }
    // A missing IsPresent converts to false and so counts as no battery.
    if (!m_device.value(QStringLiteral("IsPresent")).toBool()) {
        reading.source = BatteryReading::Source::NoBattery;
        setReading(reading);
        return;
    }
    reading.source = BatteryReading::Source::Battery;
    reading.percentage = m_device.value(QStringLiteral("Percentage")).toDouble();
    // With OnBattery true, state 1 gives not discharging, while state 2 gives discharging. A
    // missing State converts to 0, which leaves the decision to OnBattery.
    const uint state = m_device.value(QStringLiteral("State")).toUInt();
    // OnBattery alone can lag behind a charger just plugged in; a charging state wins.
    reading.discharging = m_daemon.value(QStringLiteral("OnBattery")).toBool() && state != stateCharging &&
                          state != stateFullyCharged && state != statePendingCharge;
    setReading(reading);
}

} // namespace orvane
