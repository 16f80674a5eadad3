// SPDX-License-Identifier: MIT
// The battery floor over a battery the test sets: when it ends a session, when it refuses a start
// whoever asks, and when it stays out of the way.
#include "agent/AwakeService.h"
#include "agent/BatteryFloor.h"
#include "common/SettingsStore.h"
#include "fakes/FakeBatteryMonitor.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/PowerWait.h"
#include "session/AwakeSession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using orvane::test::FakeBatteryMonitor;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

// The data tables below carry readings in columns, so QVariant has to know the type. The macro
// belongs at global scope, hence the qualified name.
Q_DECLARE_METATYPE(orvane::BatteryReading)

namespace {

// Seconds since the epoch, at 12:00 UTC: 20240 days of 86400 s plus 43200 s.
constexpr double noon = 1748779200.0;

BatteryReading onBattery(double percentage)
{
    return {BatteryReading::Source::Battery, true, percentage};
}

BatteryReading charging(double percentage)
{
    return {BatteryReading::Source::Battery, false, percentage};
}

} // namespace

class TestBatteryFloor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Not reset between tests, so each make() opens a settings file of its own in the shared m_dir
    // and reads nothing an earlier test stored.
    int m_run = 0;
    // Members are destroyed in reverse order: the floor goes first, then the service, while the
    // battery and the store they were built on still exist.
    std::unique_ptr<SettingsStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;
    std::unique_ptr<FakeBatteryMonitor> m_battery;
    std::unique_ptr<AwakeService> m_service;
    std::unique_ptr<BatteryFloor> m_floor;

    // Builds store, service and floor from the given settings. A test that depends on the charge
    // sets m_battery before calling this, so that the floor starts from that reading.
    void make(const QVariantMap &settings)
    {
        // Both were built on the old store, so they go before m_store is replaced, the floor ahead
        // of the service it watches.
        m_floor.reset();
        m_service.reset();
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QString::number(++m_run) + ".ini"));
        m_store->setBoolean("agentControlEnabled", true);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            // Anything that is not a bool is stored as an integer, so a text or fractional setting
            // would need a branch of its own.
            if (it.value().typeId() == QMetaType::Bool)
                m_store->setBoolean(it.key(), it.value().toBool());
            else
                m_store->setInteger(it.key(), it.value().toInt());
        }
        // Without timers a schedule runs when the test calls runDueSchedules() itself, at a time
        // the test picks.
        m_service = std::make_unique<AwakeService>(*m_store, m_power, m_clock,
                                                   AwakeService::Options{.startsTimers = false});
        m_floor = std::make_unique<BatteryFloor>(*m_service, *m_store, *m_battery);
    }

    // Turns the callback's answer into a return value by spinning until it arrives. The callback
    // shares ownership of the outcome, so an answer that comes after the wait has given up still
    // has somewhere to go.
    ServiceResult<void> turnOn(int minutes)
    {
        auto outcome = std::make_shared<std::optional<ServiceResult<void>>>();
        m_service->turnOn({minutes, false, true}, m_clock->now(),
                          [outcome](const ServiceResult<void> &o) { *outcome = o; });
        // A missing answer gets a code other than the SessionFailed of a refusal, so a time-out
        // cannot pass for one.
        if (!orvane::test::spinUntil([&] { return outcome->has_value(); }))
            return Failure(ServiceError{ServiceErrorCode::SessionReplaced, QStringLiteral("no answer")});
        return **outcome;
    }

private Q_SLOTS:
    // Runs before each data row too. The floor is left to make(), because its settings differ from
    // test to test.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_clock = std::make_shared<FakeClock>(noon);
        m_power = std::make_shared<FakePowerService>();
        m_battery = std::make_unique<FakeBatteryMonitor>();
    }

    // The next init() replaces m_battery, so the floor built on it has to be gone by then.
    void cleanup()
    {
        m_floor.reset();
        m_service.reset();
    }

    // Each first reading permits a start: it is at or above the floor, or charging. Only the
    // second reading can end the session.
    void aChangeOfTheBatteryEndsTheSessionOnlyBelowTheFloorOnBattery_data()
    {
        QTest::addColumn<BatteryReading>("from");
        QTest::addColumn<BatteryReading>("to");
        QTest::addColumn<int>("floor");
        QTest::addColumn<bool>("ends");
        // The fraction counts: 19.5 is below 20, though rounding to the nearest whole number would
        // hide it.
        QTest::newRow("discharging through the floor") << onBattery(21) << onBattery(19.5) << 20 << true;
        QTest::newRow("down to the floor is not below it") << onBattery(21) << onBattery(20) << 20 << false;
        // The charge stays at 12; pulling the plug alone has to trigger the rule.
        QTest::newRow("unplugged below the floor") << charging(12) << onBattery(12) << 20 << true;
        QTest::newRow("on mains power below the floor") << charging(30) << charging(3) << 20 << false;
        QTest::newRow("a higher floor") << onBattery(60) << onBattery(45) << 50 << true;
        QTest::newRow("the battery goes away")
            << onBattery(60) << BatteryReading{BatteryReading::Source::NoBattery} << 20 << false;
        // Discharging at 1 % would end the session if the source were a battery, so this row shows
        // that the source is checked as well.
        QTest::newRow("the system's battery information goes away")
            << onBattery(60) << BatteryReading{BatteryReading::Source::None, true, 1} << 20 << false;
    }
    void aChangeOfTheBatteryEndsTheSessionOnlyBelowTheFloorOnBattery()
    {
        QFETCH(BatteryReading, from);
        QFETCH(BatteryReading, to);
        QFETCH(int, floor);
        QFETCH(bool, ends);
        m_battery->set(from);
        make({{"batteryFloorEnabled", true}, {"batteryFloorPercent", floor}});
        QVERIFY(turnOn(0).ok());
        // Remembered now, because an ended session may no longer know which assertion it held.
        const quint32 held = m_service->session().assertion().assertionId().value_or(0);
        // Attached after the start, so it counts only what the change of battery causes.
        QSignalSpy unasked(m_service.get(), &AwakeService::sessionEndedUnasked);

        // Nothing spins the event loop after this call, so the session has to end, signal and
        // release its assertion before set() returns.
        m_battery->set(to);
        QCOMPARE(m_service->session().isActive(), !ends);
        QCOMPARE(unasked.size(), ends ? 1 : 0);
        QCOMPARE(m_power->held.count(held), ends ? 0u : 1u);
        if (ends) {
            const QString reason = QStringLiteral("Ended: the battery fell below %1 %.").arg(floor);
            QCOMPARE(unasked.first().first().toString(), reason);
            QCOMPARE(m_service->session().error(), std::optional<QString>(reason));
        }
    }

    // Every door meets the same rule: the panel and the status item start the session directly,
    // agents and the command line through the service, schedules from the service's timer.
    void aStartBelowTheFloorIsRefusedWhoeverAsks()
    {
        m_battery->set(onBattery(9));
        // No percentage is stored, so the default applies; the message expects it to be 20.
        make({{"batteryFloorEnabled", true}});
        const QString reason = QStringLiteral("Not started: the battery is below 20 %.");

        const auto agent = turnOn(30);
        QVERIFY(!agent.ok());
        QCOMPARE(agent.error().code, ServiceErrorCode::SessionFailed);
        QCOMPARE(agent.error().message, reason);

        std::optional<ServiceResult<void>> panel;
        // Checked without spinning: the refusal has to reach the callback before start() returns.
        m_service->start(noon, [&](const ServiceResult<void> &outcome) { panel = outcome; });
        QVERIFY(panel && !panel->ok());
        QCOMPARE(panel->error().code, ServiceErrorCode::SessionFailed);
        QCOMPARE(m_service->session().error(), std::optional<QString>(reason));

        // Adding a schedule succeeds on a low battery; the rule is applied when the schedule falls
        // due.
        QVERIFY(m_service->addSchedule({ScheduleAction::On, noon + 60, 15, false}, noon).ok());
        m_clock->set(noon + 60);
        m_service->runDueSchedules(noon + 60);
        QVERIFY(!m_service->session().isActive());
        // Covers all three attempts: a refused start does not even ask the power service for an
        // assertion.
        QCOMPARE(m_power->createCount(), 0);

        // Charging back, even while still below the floor, lets a session start.
        m_battery->set(charging(9));
        QVERIFY(turnOn(30).ok());
        QVERIFY(m_service->session().isActive());
        QCOMPARE(m_service->session().error(), std::nullopt);
    }

    void turningTheRuleOnBelowTheFloorEndsTheRunningSession()
    {
        m_battery->set(onBattery(15));
        // With nothing stored the rule is off, so a session may start at 15 %, below the default
        // floor.
        make({});
        QVERIFY(!m_floor->enabled());
        QCOMPARE(m_floor->percent(), BatteryFloor::defaultPercent);
        QVERIFY(turnOn(0).ok());

        // Raised past the charge while off: nothing yet.
        QVERIFY(m_floor->setPercent(99).ok());
        // 99 is cut to the highest floor, 50, and the clamped value is also what gets stored.
        QCOMPARE(m_floor->percent(), BatteryFloor::highestPercent);
        QVERIFY(m_service->session().isActive());

        // Switching the rule on judges the present reading at once, without waiting for the
        // battery to change: 15 is below 50.
        QVERIFY(m_floor->setEnabled(true).ok());
        QVERIFY(!m_service->session().isActive());
        QCOMPARE(m_service->session().error(), std::optional<QString>("Ended: the battery fell below 50 %."));
        QCOMPARE(m_store->integer("batteryFloorPercent"), std::optional<qint64>(50));
        QCOMPARE(m_store->boolean("batteryFloorEnabled"), std::optional<bool>(true));
    }

    void storedFloorsOutsideTheRangeAreClamped_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("used");
        QTest::newRow("too low") << 1 << 5;
        QTest::newRow("too high") << 80 << 50;
        QTest::newRow("in range") << 35 << 35;
    }
    // The value goes straight into the store, past the clamp in setPercent(), so percent() has to
    // limit what it reads to 5 to 50.
    void storedFloorsOutsideTheRangeAreClamped()
    {
        QFETCH(int, stored);
        QFETCH(int, used);
        make({{"batteryFloorPercent", stored}});
        QCOMPARE(m_floor->percent(), used);
    }

    void theSettingSaysWhenItHasNoEffect_data()
    {
        QTest::addColumn<BatteryReading>("reading");
        QTest::addColumn<QString>("note");
        QTest::newRow("no information")
            << BatteryReading{} << "The system gives no battery information: this has no effect.";
        QTest::newRow("no battery") << BatteryReading{BatteryReading::Source::NoBattery}
                                    << "This computer has no battery: this has no effect.";
        QTest::newRow("a battery") << charging(80) << QString();
    }
    void theSettingSaysWhenItHasNoEffect()
    {
        QFETCH(BatteryReading, reading);
        QFETCH(QString, note);
        m_battery->set(reading);
        make({{"batteryFloorEnabled", true}});
        // An absent reason counts as an empty note, which is what the row with a battery expects.
        QCOMPARE(m_floor->inertReason().value_or(QString()), note);
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include follows because the Q_OBJECT
// class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestBatteryFloor)
#include "tst_batteryfloor.moc"
