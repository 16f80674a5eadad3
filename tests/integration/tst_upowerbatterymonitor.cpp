// SPDX-License-Identifier: MIT
// UPower's battery as the monitor reads it from python3-dbusmock's upower template on a private
// system bus: its changes, and UPower absent, leaving and coming back.
#include "platform/linux/UPowerBatteryMonitor.h"

#include "support/DBusTestEnvironment.h"

#include <QTest>

using namespace orvane;
using orvane::test::DBusTestEnvironment;
using Source = orvane::BatteryReading::Source;

namespace {

// Upper limit in milliseconds for each polled check below; a check ends as soon as its condition
// holds, so the full wait is spent only on a failure.
constexpr int wait = 30000;
constexpr quint32 charging = 1;
constexpr quint32 discharging = 2;

} // namespace

// Both tests share one pattern: change the mock, then poll the monitor, because its reading
// follows D-Bus signals that arrive through the event loop. They differ in which comes first, the
// monitor or the service.
class TestUPowerBatteryMonitor : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        // The empty list brings up the buses alone, where the default argument would add logind.
        // Each test then decides when UPower appears.
        QVERIFY2(m_env->start({}), qPrintable(m_env->errorString()));
    }

    void cleanup() { m_env.reset(); }

    void followsTheBatteryThroughItsSignals()
    {
        QVERIFY2(m_env->startService(DBusTestEnvironment::Service::UPower), qPrintable(m_env->errorString()));
        UPowerBatteryMonitor monitor(m_env->systemBus());
        // The template's display device starts without a battery.
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading().source, Source::NoBattery, wait);

        QVERIFY(m_env->setBattery(true, 42.5, discharging));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading(), (BatteryReading{Source::Battery, true, 42.5}), wait);
        QVERIFY(m_env->setBattery(true, 19, discharging));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading().percentage, 19.0, wait);
        // Plugged in: charging, whatever OnBattery still says.
        QVERIFY(m_env->setBattery(true, 19, charging));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading(), (BatteryReading{Source::Battery, false, 19}), wait);
        // The percentage moves to 25 along with OnBattery, since with 19 the expected reading
        // would equal the previous one and the check could pass before any change arrived.
        QVERIFY(m_env->setBattery(false, 25, charging));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading(), (BatteryReading{Source::Battery, false, 25}), wait);
        QVERIFY(m_env->setBattery(false, 25, charging, false));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading().source, Source::NoBattery, wait);
    }

    void followsUPowerAsItComesAndGoes()
    {
        UPowerBatteryMonitor monitor(m_env->systemBus());
        // Compared once without polling: with no UPower on this fresh bus, the first reading must
        // already be None.
        QCOMPARE(monitor.reading().source, Source::None);

        QVERIFY2(m_env->startService(DBusTestEnvironment::Service::UPower), qPrintable(m_env->errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading().source, Source::NoBattery, wait);
        QVERIFY(m_env->setBattery(true, 30, discharging));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading().source, Source::Battery, wait);

        // Returns after the bus name is released or its own deadline passes, so the poll below
        // mostly waits for the monitor.
        m_env->stopService(DBusTestEnvironment::Service::UPower);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading().source, Source::None, wait);

        // A restarted UPower is read afresh, not remembered.
        QVERIFY2(m_env->startService(DBusTestEnvironment::Service::UPower), qPrintable(m_env->errorString()));
        // The new mock process starts from the template's state, so the 30 percent set earlier
        // must not reappear.
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading().source, Source::NoBattery, wait);
        QVERIFY(m_env->setBattery(true, 8, discharging));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.reading(), (BatteryReading{Source::Battery, true, 8}), wait);
    }
};

QTEST_GUILESS_MAIN(TestUPowerBatteryMonitor)
#include "tst_upowerbatterymonitor.moc"
