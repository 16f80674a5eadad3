// SPDX-License-Identifier: MIT
// The core's rules beside the session: holds bound to a process's life, which count together with
// each other and with a session of the core's own, and sessions that end at a wall-clock time. A
// fake clock and a fake process watch; the session's second ticks are driven by hand.
#include "agent/AwakeService.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/FakeProcessWatch.h"
#include "fakes/PowerWait.h"
#include "session/AwakeSession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;
using orvane::test::FakeProcessWatch;

Q_DECLARE_METATYPE(orvane::ServiceErrorCode)

namespace {

constexpr double t0 = 1748779200.0; // 2025-06-01T12:00:00Z

QString reasonName(SessionEndReason reason)
{
    switch (reason) {
    case SessionEndReason::TurnedOff:
        return QStringLiteral("TurnedOff");
    case SessionEndReason::TimeUp:
        return QStringLiteral("TimeUp");
    case SessionEndReason::ProcessEnded:
        return QStringLiteral("ProcessEnded");
    case SessionEndReason::HoldLost:
        return QStringLiteral("HoldLost");
    case SessionEndReason::RuleEnded:
        return QStringLiteral("RuleEnded");
    }
    return {};
}

} // namespace

class TestProcessHolds : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_run = 0;
    std::unique_ptr<SettingsStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;
    std::shared_ptr<FakeProcessWatch> m_watch;

    std::unique_ptr<AwakeService> makeService(bool enabled = true, bool watches = true)
    {
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QString::number(++m_run) + ".ini"));
        m_store->setBoolean("agentControlEnabled", enabled);
        m_store->setBoolean("keepDisplayAwake", false);
        return std::make_unique<AwakeService>(
            *m_store, m_power, m_clock,
            AwakeService::Options{.startsTimers = false, .processWatch = watches ? m_watch : nullptr});
    }

    static ServiceResult<void> waited(const std::function<void(AwakeService::Settled)> &command)
    {
        auto outcome = std::make_shared<std::optional<ServiceResult<void>>>();
        command([outcome](const ServiceResult<void> &o) { *outcome = o; });
        if (!orvane::test::spinUntil([&] { return outcome->has_value(); }, 30000))
            return Failure(ServiceError{ServiceErrorCode::SessionFailed, QStringLiteral("no answer")});
        return **outcome;
    }

    ServiceResult<void> hold(AwakeService &service, qint64 pid, std::optional<double> until = std::nullopt)
    {
        return waited([&](AwakeService::Settled settled) {
            service.holdWhile(HoldCommand{pid, until, false}, m_clock->now(), std::move(settled));
        });
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_clock = std::make_shared<FakeClock>(t0);
        m_power = std::make_shared<FakePowerService>();
        m_watch = std::make_shared<FakeProcessWatch>();
        for (const qint64 pid : {1, 2, 3})
            m_watch->running.insert(pid, QStringLiteral("job%1").arg(pid));
    }

    // Each row is a script: commands, then what must hold after them. Times are seconds after the
    // start; "deadline -" is no end time.
    //   hold P [+S]   hold while process P lives (until +S)    own M   a session of its own, M minutes
    //   exit P        process P ends                            vanish P  it ends, unheard so far
    //   check         the core looks at the processes now       advance S  the clock and a tick
    //   off           the user's turn-off                       active / inactive
    //   deadline S|-  holds N      ended REASON (the last end said)    watched N
    //   unasked TEXT|-  what the last end the user did not ask for said (none: no such end)
    void holdsAndTheSessionsOwnPart_data()
    {
        QTest::addColumn<QStringList>("script");
        const auto row = [](const char *name, const QString &script) {
            QTest::newRow(name) << script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        };
        row("live pid, then it exits", "hold 1; active; deadline -; holds 1; watched 1; exit 1; inactive; "
                                       "ended ProcessEnded; unasked Ended: job1 has finished.; holds 0");
        row("two overlapping holds: the first end leaves the second",
            "hold 1; hold 2; exit 1; active; holds 1; exit 2; inactive; ended ProcessEnded");
        row("a session of its own outlasts the hold",
            "own 15; hold 1; deadline -; exit 1; active; deadline 900; advance 900; inactive; ended TimeUp; "
            "unasked -");
        row("the hold outlasts a session of its own",
            "hold 1; own 15; deadline -; advance 900; active; exit 1; inactive; ended ProcessEnded");
        row("until turned off outlasts every hold",
            "own 0; hold 1 +600; deadline -; exit 1; active; deadline -");
        row("pid and a length: the length comes first",
            "hold 1 +600; deadline 600; advance 600; inactive; ended TimeUp; holds 0; watched 0");
        row("pid and a length: the process comes first", "hold 1 +600; exit 1; inactive; ended ProcessEnded");
        row("the later of two ends counts, then the remaining one",
            "hold 1 +600; hold 2 +1200; deadline 1200; exit 2; active; deadline 600");
        row("a lapsed hold leaves the others",
            "hold 1 +600; hold 2; advance 600; active; holds 1; exit 2; inactive");
        row("a new start of its own keeps the holds",
            "hold 1; own 15; own 30; exit 1; active; deadline 1800; advance 1800; inactive");
        row("turning off drops every hold", "hold 1; hold 2; off; inactive; ended TurnedOff; unasked -; "
                                            "holds 0; watched 0; exit 1; inactive");
        row("a second hold on one process replaces its end",
            "hold 1 +600; hold 1 +1200; holds 1; deadline 1200");
        row("an end not heard yet is seen before an answer",
            "hold 1; vanish 1; active; check; inactive; ended ProcessEnded");
    }

    void holdsAndTheSessionsOwnPart()
    {
        QFETCH(QStringList, script);
        const auto service = makeService();
        const AwakeSession &session = service->session();
        QSignalSpy ended(service.get(), &AwakeService::sessionEnded);
        QSignalSpy unasked(service.get(), &AwakeService::sessionEndedUnasked);
        for (const QString &step : std::as_const(script)) {
            const QStringList words = step.simplified().split(QLatin1Char(' '));
            const QString verb = words.value(0);
            const QString argument = words.value(1);
            const auto number = [&](int index) { return words.value(index).toDouble(); };
            const QByteArray where = step.toUtf8();
            if (verb == QLatin1String("hold")) {
                std::optional<double> until;
                if (words.size() > 2)
                    until = m_clock->now() + words.value(2).mid(1).toDouble();
                const auto held = hold(*service, argument.toLongLong(), until);
                QVERIFY2(held.ok(), where.constData());
            } else if (verb == QLatin1String("own")) {
                const auto on = waited([&](AwakeService::Settled settled) {
                    service->turnOn(TurnOnCommand{argument.toInt(), false, true}, m_clock->now(),
                                    std::move(settled));
                });
                QVERIFY2(on.ok(), where.constData());
            } else if (verb == QLatin1String("exit")) {
                m_watch->end(argument.toLongLong());
            } else if (verb == QLatin1String("vanish")) {
                m_watch->endUnheard(argument.toLongLong());
            } else if (verb == QLatin1String("check")) {
                service->checkProcesses();
            } else if (verb == QLatin1String("advance")) {
                m_clock->advance(number(1));
                service->bringUpToDate(m_clock->now());
            } else if (verb == QLatin1String("off")) {
                QVERIFY2(service->turnOff(m_clock->now()).ok(), where.constData());
            } else if (verb == QLatin1String("active") || verb == QLatin1String("inactive")) {
                QVERIFY2(session.isActive() == (verb == QLatin1String("active")), where.constData());
                QVERIFY2(m_power->held.size() == (session.isActive() ? 1u : 0u), where.constData());
            } else if (verb == QLatin1String("deadline")) {
                const std::optional<double> expected =
                    argument == QLatin1String("-") ? std::nullopt : std::optional<double>(t0 + number(1));
                QVERIFY2(session.deadline() == expected, where.constData());
                // The keeper's own clock ends it no later than the session's.
                const auto &last = m_power->events.last();
                QVERIFY2(last.request.timeoutSeconds == (expected ? *expected - m_clock->now() : 0.0) ||
                             last.kind == FakePowerService::Event::Release,
                         where.constData());
            } else if (verb == QLatin1String("holds")) {
                QVERIFY2(service->processHolds().size() == argument.toInt(), where.constData());
            } else if (verb == QLatin1String("watched")) {
                QVERIFY2(m_watch->watched.size() == argument.toInt(), where.constData());
            } else if (verb == QLatin1String("unasked")) {
                const QString said = words.mid(1).join(QLatin1Char(' '));
                if (said == QLatin1String("-")) {
                    QVERIFY2(unasked.isEmpty(), where.constData());
                } else {
                    QVERIFY2(!unasked.isEmpty(), where.constData());
                    QCOMPARE(unasked.last().at(0).toString(), said);
                    QCOMPARE(session.error(), std::optional<QString>(said));
                }
            } else if (verb == QLatin1String("ended")) {
                QVERIFY2(!ended.isEmpty(), where.constData());
                QCOMPARE(reasonName(ended.last().at(0).value<SessionEndReason>()), argument);
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
            }
        }
    }

    // Nothing is held for a refused hold: no assertion, no watch, no entry.
    void refusedHolds_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<double>("until"); // seconds after now; 0: none
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("watches");
        QTest::addColumn<ServiceErrorCode>("code");
        QTest::newRow("gone before the call")
            << qint64(9) << 0.0 << true << true << ServiceErrorCode::ProcessNotFound;
        QTest::newRow("another user's")
            << qint64(8) << 0.0 << true << true << ServiceErrorCode::ProcessNotOwned;
        QTest::newRow("agent control off")
            << qint64(1) << 0.0 << false << true << ServiceErrorCode::AgentControlOff;
        QTest::newRow("end time past")
            << qint64(1) << -1.0 << true << true << ServiceErrorCode::InvalidEndTime;
        QTest::newRow("end time beyond a day")
            << qint64(1) << 86401.0 << true << true << ServiceErrorCode::InvalidEndTime;
        QTest::newRow("nothing watches")
            << qint64(1) << 0.0 << true << false << ServiceErrorCode::ProcessUnwatched;
    }

    void refusedHolds()
    {
        QFETCH(qint64, pid);
        QFETCH(double, until);
        QFETCH(bool, enabled);
        QFETCH(bool, watches);
        QFETCH(ServiceErrorCode, code);
        m_watch->others.insert(8);
        const auto service = makeService(enabled, watches);
        const auto held = hold(*service, pid, until == 0 ? std::nullopt : std::optional<double>(t0 + until));
        QVERIFY(!held.ok());
        QCOMPARE(held.error().code, code);
        QVERIFY(!service->session().isActive());
        QVERIFY(service->processHolds().isEmpty());
        QVERIFY(m_watch->watched.isEmpty());
        QCOMPARE(m_power->createCount(), 0);
    }

    // A hold whose session cannot start holds nothing, and its process is no longer watched.
    void failedStartDropsTheHold()
    {
        const auto service = makeService();
        m_power->failWith = 3;
        const auto held = hold(*service, 1);
        QVERIFY(!held.ok());
        QCOMPARE(held.error().code, ServiceErrorCode::SessionFailed);
        QVERIFY(service->processHolds().isEmpty());
        QVERIFY(m_watch->watched.isEmpty());
    }

    // A hold asked for while a start is under way is answered with that start's outcome: when
    // it fails, nothing holds the computer for the process, and no hold is left behind for a
    // later session to pick up.
    void holdJoiningAStartIsAnsweredByItsOutcome_data()
    {
        QTest::addColumn<bool>("startFails");
        QTest::newRow("the start holds") << false;
        QTest::newRow("the start fails") << true;
    }

    void holdJoiningAStartIsAnsweredByItsOutcome()
    {
        QFETCH(bool, startFails);
        const auto service = makeService();
        m_power->holdsAnswers = true;
        if (startFails)
            m_power->failWith = 3;
        std::optional<ServiceResult<void>> started, held;
        service->turnOn(TurnOnCommand{15, false, true}, t0,
                        [&](const ServiceResult<void> &o) { started = o; });
        service->holdWhile(HoldCommand{1, std::nullopt, false}, t0,
                           [&](const ServiceResult<void> &o) { held = o; });
        QVERIFY(service->session().isStarting());
        QVERIFY(!held); // nothing holds the computer yet
        m_power->answerPending();
        QVERIFY(orvane::test::spinUntil([&] { return started && held; }, 30000));
        QCOMPARE(held->ok(), !startFails);
        QCOMPARE(service->processHolds().size(), startFails ? 0 : 1);
        if (!startFails)
            return;
        QCOMPARE(held->error().code, ServiceErrorCode::SessionFailed);
        // A later session of its own is not held by the process that never was.
        m_power->holdsAnswers = false;
        m_power->failWith.reset();
        QVERIFY(waited([&](AwakeService::Settled settled) {
                    service->turnOn(TurnOnCommand{15, false, true}, t0, std::move(settled));
                }).ok());
        QVERIFY(service->processHolds().isEmpty());
        QCOMPARE(service->session().deadline(), std::optional<double>(t0 + 15 * 60));
    }

    // A hold joining a running session leaves its display choice alone.
    void joiningHoldKeepsTheDisplayChoice()
    {
        const auto service = makeService();
        QVERIFY(waited([&](AwakeService::Settled settled) {
                    service->turnOn(TurnOnCommand{15, true, true}, t0, std::move(settled));
                }).ok());
        const int creates = m_power->createCount();
        QVERIFY(waited([&](AwakeService::Settled settled) {
                    service->holdWhile(HoldCommand{1, std::nullopt, false}, t0, std::move(settled));
                }).ok());
        QCOMPARE(service->session().keepDisplayAwake(), true);
        QCOMPARE(m_power->createCount(), creates); // retimed in place, no second keeper
    }

    void endTimes_data()
    {
        QTest::addColumn<double>("until"); // seconds after now
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a second ahead") << 1.0 << true;
        QTest::newRow("a day ahead") << 86400.0 << true;
        QTest::newRow("now") << 0.0 << false;
        QTest::newRow("past") << -60.0 << false;
        QTest::newRow("beyond a day") << 86400.5 << false;
    }

    void endTimes()
    {
        QFETCH(double, until);
        QFETCH(bool, accepted);
        const auto service = makeService();
        const auto on = waited([&](AwakeService::Settled settled) {
            service->turnOnUntil(t0 + until, false, t0, std::move(settled));
        });
        QCOMPARE(on.ok(), accepted);
        QCOMPARE(service->session().isActive(), accepted);
        if (!accepted)
            QCOMPARE(on.error().code, ServiceErrorCode::InvalidEndTime);
        else
            QCOMPARE(m_power->lastRequest().timeoutSeconds, until); // the keeper's own deadline
    }

    // The end is a wall-clock time: a clock set back does not stretch it; the keeper's deadline
    // (on the boot clock) then passes first, and the hold is taken again for what remains.
    // Time slept (the clock jumps ahead at wake-up) ends it at the first tick.
    void untilFollowsTheWallClock()
    {
        const auto service = makeService();
        const double until = t0 + 3600;
        QVERIFY(waited([&](AwakeService::Settled settled) {
                    service->turnOnUntil(until, false, t0, std::move(settled));
                }).ok());
        QCOMPARE(service->session().deadline(), std::optional<double>(until));
        QSignalSpy ended(service.get(), &AwakeService::sessionEnded);

        m_clock->set(t0 - 1800); // set back half an hour, then an hour passes on the boot clock
        service->bringUpToDate(m_clock->now());
        m_clock->advance(3600);
        m_power->lose(*service->session().assertion().assertionId(), 6);
        QVERIFY(service->session().isActive());
        QCOMPARE(service->session().deadline(), std::optional<double>(until));
        QCOMPARE(m_power->lastRequest().timeoutSeconds, 1800.0);

        m_clock->set(until + 7200); // asleep past the end
        service->bringUpToDate(m_clock->now());
        QVERIFY(!service->session().isActive());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(0).value<SessionEndReason>(), SessionEndReason::TimeUp);
    }
};

QTEST_GUILESS_MAIN(TestProcessHolds)
#include "tst_processholds.moc"
