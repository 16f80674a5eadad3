// SPDX-License-Identifier: MIT
// The core's typed commands, their refusal codes, and the schedule timer that runs schedules at
// their time with no bridge anywhere.
#include "agent/AwakeService.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/PowerWait.h"
#include "session/AwakeSession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvane;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

Q_DECLARE_METATYPE(orvane::ServiceErrorCode)

namespace {

constexpr double june1Noon = 1748779200.0; // 2025-06-01T12:00:00Z

} // namespace

class TestAwakeService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_run = 0;
    std::unique_ptr<SettingsStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;

    std::unique_ptr<AwakeService> makeService(bool enabled, bool startsTimers,
                                              const QList<AwakeSchedule> &stored = {})
    {
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QString::number(++m_run) + ".ini"));
        m_store->setBoolean("agentControlEnabled", enabled);
        saveSchedules(*m_store, stored);
        return std::make_unique<AwakeService>(*m_store, m_power, m_clock,
                                              AwakeService::Options{.startsTimers = startsTimers});
    }

    // `turnOn`, waited for.
    static ServiceResult<void> turnOnNow(AwakeService &service, TurnOnCommand command, double now)
    {
        auto outcome = std::make_shared<std::optional<ServiceResult<void>>>();
        service.turnOn(command, now, [outcome](const ServiceResult<void> &o) { *outcome = o; });
        if (!orvane::test::spinUntil([&] { return outcome->has_value(); }, 30000))
            return Failure(ServiceError{ServiceErrorCode::SessionFailed, QStringLiteral("no answer")});
        return **outcome;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_clock = std::make_shared<FakeClock>(june1Noon);
        m_power = std::make_shared<FakePowerService>();
    }

    // No bridge exists here at all: the service's own timer carries the schedule out at its time.
    void scheduleFiresFromTheServiceTimer()
    {
        const auto service = makeService(true, true);
        const double at = june1Noon + 0.3;
        const auto id = service->addSchedule({ScheduleAction::On, at, 15, false}, june1Noon);
        QVERIFY(id.ok());
        QCOMPARE(service->nextTimerDate(), std::optional<double>(at));

        // Early firings (the timer's wait starts on the boot clock) find nothing due and wait on.
        QTest::qWait(400);
        QVERIFY(!service->session().isActive());
        QCOMPARE(service->schedules().size(), 1);

        m_clock->set(at);
        QTRY_VERIFY_WITH_TIMEOUT(service->session().isActive(), 1000);
        QVERIFY(service->schedules().isEmpty());
        QCOMPARE(service->session().deadline(), std::optional<double>(at + 15 * 60));
        QCOMPARE(service->nextTimerDate(), std::nullopt);
    }

    // A schedule stored before the start runs at its time, with nothing but the clock moving on.
    void storedScheduleFiresAtItsTime()
    {
        const double at = june1Noon + 0.5;
        const auto service =
            makeService(true, true, {AwakeSchedule{QUuid::createUuid(), "on", at, 30, true}});
        QCOMPARE(service->nextTimerDate(), std::optional<double>(at));
        // The clock is fake, so time moves when the timer's wait is over, as a real one would.
        QTimer::singleShot(450, this, [this, at] { m_clock->set(at); });
        QTRY_VERIFY_WITH_TIMEOUT(service->session().isActive(), 2000);
        QCOMPARE(service->session().keepDisplayAwake(), true);
    }

    void switchingOffStopsTheTimer()
    {
        const auto service =
            makeService(true, true, {AwakeSchedule{QUuid::createUuid(), "on", june1Noon + 5, 30, false}});
        QVERIFY(service->nextTimerDate());
        service->setEnabled(false);
        QCOMPARE(service->nextTimerDate(), std::nullopt);
        // A far schedule is looked at again within the longest wait, not only at its date.
        service->setEnabled(true);
        QVERIFY(service->addSchedule({ScheduleAction::Off, june1Noon + 86400, 60, false}, june1Noon).ok());
        QCOMPARE(service->nextTimerDate(), std::optional<double>(june1Noon + AwakeService::longestTimerWait));
    }

    // An agent's start asks for its hold before its choices go to disk (a write with its flushes
    // takes milliseconds), and writes them before anything of the outcome is said: a choice that
    // could not be saved is still in the session's error once it runs.
    void choicesAreWrittenAfterTheHoldIsAskedFor_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("stored") << true;
        QTest::newRow("cannot be stored") << false;
    }

    void choicesAreWrittenAfterTheHoldIsAskedFor()
    {
        QFETCH(bool, writable);
        const QString path = m_dir.filePath(QString::number(++m_run) + ".ini");
        SettingsStore(path).setBoolean("agentControlEnabled", true);
        const auto stored = [&path] { return SettingsStore(path, SettingsStore::Access::ReadOnly); };
        SettingsStore store(path,
                            writable ? SettingsStore::Access::ReadWrite : SettingsStore::Access::ReadOnly);
        AwakeService service(store, m_power, m_clock, AwakeService::Options{.startsTimers = false});

        std::optional<qint64> lengthAtHold = -1;
        std::optional<bool> displayAtHold = false;
        int asked = 0;
        m_power->onCreate = [&](const PowerAssertionRequest &request) {
            ++asked;
            QVERIFY(request.keepDisplayAwake);
            lengthAtHold = stored().integer("durationMinutes");
            displayAtHold = stored().boolean("keepDisplayAwake");
        };
        m_power->holdsAnswers = true;
        std::optional<ServiceResult<void>> outcome;
        service.turnOn(TurnOnCommand{120, true, false}, june1Noon,
                       [&outcome](const ServiceResult<void> &o) { outcome = o; });
        QCOMPARE(asked, 1);
        QCOMPARE(lengthAtHold, std::nullopt);
        QCOMPARE(displayAtHold, std::nullopt);
        // Written once the call has asked for the hold, long before the power service answers.
        QVERIFY(!outcome);
        QCOMPARE(stored().integer("durationMinutes"), writable ? std::optional<qint64>(120) : std::nullopt);
        QCOMPARE(stored().boolean("keepDisplayAwake"), writable ? std::optional<bool>(true) : std::nullopt);

        QCOMPARE(m_power->answerPending(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
        QVERIFY(outcome->ok());
        QVERIFY(service.session().isActive());
        QCOMPARE(service.session().durationMinutes(), 120);
        QCOMPARE(service.session().error().has_value(), !writable);
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("command");
        QTest::addColumn<double>("at");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<ServiceErrorCode>("code");

        const auto off = ServiceErrorCode::AgentControlOff;
        QTest::newRow("turn on, agent control off") << false << "on" << 0.0 << 60 << off;
        QTest::newRow("turn off, agent control off") << false << "off" << 0.0 << 0 << off;
        QTest::newRow("schedule, agent control off") << false << "schedule" << 60.0 << 60 << off;
        QTest::newRow("cancel, agent control off") << false << "cancel" << 0.0 << 0 << off;
        const auto length = ServiceErrorCode::InvalidLength;
        QTest::newRow("turn on -1 minutes") << true << "on" << 0.0 << -1 << length;
        QTest::newRow("turn on 1441 minutes") << true << "on" << 0.0 << 1441 << length;
        QTest::newRow("schedule 0 minutes") << true << "schedule" << 60.0 << 0 << length;
        QTest::newRow("schedule 1441 minutes") << true << "schedule" << 60.0 << 1441 << length;
        const auto invalid = ServiceErrorCode::InvalidSchedule;
        QTest::newRow("schedule now") << true << "schedule" << 0.0 << 60 << invalid;
        QTest::newRow("schedule in the past") << true << "schedule" << -1.0 << 60 << invalid;
        QTest::newRow("schedule at infinity") << true << "schedule" << qInf() << 60 << invalid;
        QTest::newRow("cancel unknown") << true << "cancel" << 0.0 << 0 << ServiceErrorCode::ScheduleNotFound;
    }

    // A refused command changes nothing: no session, no schedule, nothing stored.
    void refusals()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, command);
        QFETCH(double, at);
        QFETCH(int, minutes);
        QFETCH(ServiceErrorCode, code);

        const auto service = makeService(enabled, false);
        const QByteArray stored = m_store->data("agentSchedules").value_or("absent");
        std::optional<ServiceError> error;
        if (command == "on") {
            const auto outcome = turnOnNow(*service, {minutes, true}, june1Noon);
            if (!outcome.ok())
                error = outcome.error();
        } else if (command == "off") {
            if (const auto outcome = service->turnOff(june1Noon); !outcome.ok())
                error = outcome.error();
        } else if (command == "schedule") {
            if (const auto outcome =
                    service->addSchedule({ScheduleAction::On, june1Noon + at, minutes, false}, june1Noon);
                !outcome.ok())
                error = outcome.error();
        } else if (const auto outcome = service->cancelPendingSchedule(QUuid::createUuid(), june1Noon);
                   !outcome.ok()) {
            error = outcome.error();
        }
        QVERIFY(error);
        QCOMPARE(error->code, code);
        QVERIFY(!error->message.isEmpty());
        QVERIFY(!service->session().isActive());
        QVERIFY(service->schedules().isEmpty());
        QCOMPARE(m_store->data("agentSchedules").value_or("absent"), stored);
        QCOMPARE(m_power->createCount(), 0);
    }

    void scheduleLimitComesBeforeEverythingElse()
    {
        QList<AwakeSchedule> full;
        for (int i = 0; i < AwakeService::scheduleLimit; ++i)
            full.append({QUuid::createUuid(), "on", june1Noon + 3600 + i, 15, false});
        const auto service = makeService(true, false, full);
        const auto added = service->addSchedule({ScheduleAction::On, june1Noon - 5, 0, false}, june1Noon);
        QVERIFY(!added.ok());
        QCOMPARE(added.error().code, ServiceErrorCode::ScheduleLimit);
    }

    // A length the panel does not offer runs as a deadline and leaves the user's chosen length;
    // a person's command that keeps preferences leaves it whatever the length.
    void turnOnWithALengthThePanelDoesNotOffer_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("keepPreferences");
        QTest::addColumn<int>("chosenAfter");
        QTest::addColumn<std::optional<double>>("deadline");
        QTest::newRow("offered 30") << 30 << false << 30 << std::optional<double>(june1Noon + 1800);
        QTest::newRow("45") << 45 << false << 120 << std::optional<double>(june1Noon + 2700);
        QTest::newRow("1440") << 1440 << false << 120 << std::optional<double>(june1Noon + 86400);
        QTest::newRow("until turned off") << 0 << false << 0 << std::optional<double>();
        QTest::newRow("offered 30, preferences kept")
            << 30 << true << 120 << std::optional<double>(june1Noon + 1800);
        QTest::newRow("until turned off, preferences kept") << 0 << true << 120 << std::optional<double>();
    }

    void turnOnWithALengthThePanelDoesNotOffer()
    {
        QFETCH(int, minutes);
        QFETCH(bool, keepPreferences);
        QFETCH(int, chosenAfter);
        QFETCH(std::optional<double>, deadline);
        const auto service = makeService(true, false);
        service->chooseDuration(120, june1Noon);
        QVERIFY(turnOnNow(*service, {minutes, false, keepPreferences}, june1Noon).ok());
        QVERIFY(service->session().isActive());
        QCOMPARE(service->session().deadline(), deadline);
        QCOMPARE(service->session().durationMinutes(), chosenAfter);
        QCOMPARE(service->session().keepDisplayAwake(), false);
    }

    void failedStartIsSessionFailed()
    {
        const auto service = makeService(true, false);
        m_power->failWith = 5;
        const auto outcome = turnOnNow(*service, {60, false}, june1Noon);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().code, ServiceErrorCode::SessionFailed);
        QCOMPARE(std::optional<QString>(outcome.error().message), service->session().error());
    }

    // A start that a later stop overtook while the power service was answering is told apart
    // from a success and from a failure.
    void startOvertakenByAStopIsSessionReplaced()
    {
        const auto service = makeService(true, false);
        m_power->holdsAnswers = true;
        std::optional<ServiceResult<void>> outcome;
        service->turnOn({15, false}, june1Noon, [&outcome](const ServiceResult<void> &o) { outcome = o; });
        QVERIFY(service->turnOff(june1Noon).ok());
        QVERIFY(
            orvane::test::spinUntil([&] { return m_power->answerPending() == 0 && outcome.has_value(); }));
        QVERIFY(!outcome->ok());
        QCOMPARE(outcome->error().code, ServiceErrorCode::SessionReplaced);
        QVERIFY(!service->session().isActive());
    }

    // A stored list with one element that cannot be read: the others are pending, and the service
    // counts what it left out.
    void unreadableStoredSchedulesAreCounted()
    {
        const AwakeSchedule good{QUuid::createUuid(), QStringLiteral("on"), june1Noon + 3600, 30, false};
        QByteArray stored = *encodeSchedules({good});
        stored.insert(1, R"({"id":"bad","action":"on"},)");
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QString::number(++m_run) + ".ini"));
        m_store->setBoolean("agentControlEnabled", true);
        m_store->setData(QString::fromLatin1(schedulesKey), stored);
        AwakeService service(*m_store, m_power, m_clock, AwakeService::Options{.startsTimers = false});
        QCOMPARE(service.schedules(), QList<AwakeSchedule>{good});
        QCOMPARE(service.unreadableSchedules(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAwakeService)
#include "tst_awakeservice.moc"
