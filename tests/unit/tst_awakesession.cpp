// SPDX-License-Identifier: MIT
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/PowerWait.h"
#include "session/AwakeSession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>

using namespace orvane;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

// Drives an AwakeSession through starts, restarts, stops, ticks and lost holds, and compares its
// state with what reached the store and the power service. The store, the clock and the power
// service are fixture members that init() makes anew, so a test can change the time, queue answers
// or refuse requests while the session runs. Values go into the store before the session is made.
// Checks then read both sides: the session's deadline, error and assertion id, and the fake's
// event list, held ids and create count. By default the fake answers within the call; with
// holdsAnswers set, a request waits until answerPending().
class TestAwakeSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The session is handed *m_store, so a test that swaps the store does so before it makes a
    // session, as storedPreferences() does.
    std::unique_ptr<SettingsStore> m_store;
    // Shared with the session, so moving this clock moves the time the session sees. No test here
    // has to wait out a real session length.
    std::shared_ptr<FakeClock> m_clock;
    // The fixture keeps its own share, which lets destructionReleasesAssertion() look at the held
    // ids after the session is gone.
    std::shared_ptr<FakePowerService> m_power;

    // The last argument is false here and true in the two timer tests, which build their sessions
    // themselves. Sessions from here are moved on by hand, through tick() or through calls that
    // look at the clock.
    std::unique_ptr<AwakeSession> makeSession()
    {
        return std::make_unique<AwakeSession>(*m_store, m_power, m_clock, false);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so no row sees the
    // values or events of the one before.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The directory lives as long as the test object and the file name is fixed, so settings
        // of the previous row would otherwise be read back. The result is not checked because on
        // the first run there is no file to remove.
        QFile::remove(m_dir.filePath("s.ini"));
        m_store = std::make_unique<SettingsStore>(m_dir.filePath("s.ini"));
        m_clock = std::make_shared<FakeClock>(1'000'000.0);
        m_power = std::make_shared<FakePowerService>();
    }

    // A key that is absent or cannot be used falls back to its own default: length 0, display kept
    // awake, no activation at launch.
    void storedPreferences_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("keepDisplay");
        QTest::addColumn<bool>("atLaunch");
        QTest::newRow("empty store") << "" << 0 << true << false;
        QTest::newRow("valid values") << "durationMinutes=30\nkeepDisplayAwake=false\nactivateAtLaunch=true\n"
                                      << 30 << false << true;
        // 45 is a well-formed integer but not an offered length, so it becomes 0 and not the
        // nearest offered one.
        QTest::newRow("duration not offered") << "durationMinutes=45\n" << 0 << true << false;
        // Booleans have to be spelled true or false. Here 1 and yes are refused, which shows for
        // the display only because the "valid values" row proves that a readable false is taken.
        QTest::newRow("ill-typed values")
            << "durationMinutes=thirty\nkeepDisplayAwake=1\nactivateAtLaunch=yes\n"
            << 0 << true << false;
        // The text must be an integer: 30.0 is refused although 30 itself is an offered length.
        QTest::newRow("fractional duration") << "durationMinutes=30.0\n" << 0 << true << false;
    }
    void storedPreferences()
    {
        QFETCH(QString, ini);
        QFETCH(int, duration);
        QFETCH(bool, keepDisplay);
        QFETCH(bool, atLaunch);
        // The store is let go before the file is written directly, and a new one is opened
        // afterwards, so the session's values can only come from this text.
        m_store.reset();
        QFile file(m_dir.filePath("s.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + ini.toUtf8());
        file.close();
        m_store = std::make_unique<SettingsStore>(m_dir.filePath("s.ini"));

        const auto session = makeSession();
        QCOMPARE(session->durationMinutes(), duration);
        QCOMPARE(session->keepDisplayAwake(), keepDisplay);
        QCOMPARE(session->activateAtLaunch(), atLaunch);
        QCOMPARE(session->isActive(), false);
        QCOMPARE(session->now(), m_clock->now());
    }

    // A length that is not offered is not rejected with the old value kept; it is turned into 0,
    // which means no end. So 90 and -15 both end up as 0.
    void assigningDurationValidatesAndPersists_data()
    {
        QTest::addColumn<int>("assigned");
        QTest::addColumn<int>("expected");
        QTest::newRow("offered") << 120 << 120;
        QTest::newRow("90 is not offered") << 90 << 0;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative") << -15 << 0;
    }
    void assigningDurationValidatesAndPersists()
    {
        QFETCH(int, assigned);
        QFETCH(int, expected);
        const auto session = makeSession();
        QSignalSpy spy(session.get(), &AwakeSession::durationMinutesChanged);
        session->setDurationMinutes(assigned);
        QCOMPARE(session->durationMinutes(), expected);
        // The store gets the corrected value, not the assigned one: after assigning 90 it holds 0.
        QCOMPARE(m_store->integer("durationMinutes"), std::optional<qint64>(expected));
        // One signal in every row, also for "zero", where the value was 0 before.
        QCOMPARE(spy.count(), 1);
    }

    // The store starts empty, so the length is already 0 and the launch choice already false. None
    // of these assignments changes a value, yet each one signals, and the launch choice is written
    // to a store that had no such key.
    void everyAssignmentNotifiesEvenWhenEqual()
    {
        const auto session = makeSession();
        QSignalSpy duration(session.get(), &AwakeSession::durationMinutesChanged);
        QSignalSpy launch(session.get(), &AwakeSession::activateAtLaunchChanged);
        session->setDurationMinutes(0);
        session->setDurationMinutes(0);
        session->setActivateAtLaunch(false);
        QCOMPARE(duration.count(), 2);
        QCOMPARE(launch.count(), 1);
        QCOMPARE(m_store->boolean("activateAtLaunch"), std::optional<bool>(false));
    }

    void startWithDurationSetsDeadlineAndTimeout()
    {
        // start() gets no end below, so it takes the length from this preference: 30 minutes give
        // a deadline 30 * 60 = 1800 seconds after the start.
        m_store->setInteger("durationMinutes", 30);
        const auto session = makeSession();
        // Planted so that the check below proves that a successful start clears an earlier error.
        session->setError(QStringLiteral("old failure"));
        const double at = m_clock->now();
        session->start(at);
        QVERIFY(session->isActive());
        QCOMPARE(session->deadline(), std::optional<double>(at + 1800));
        QCOMPARE(session->now(), at);
        QCOMPARE(session->error(), std::nullopt);
        // The session keeps an absolute end, while the power service is given a length in seconds
        // counted from the start.
        QCOMPARE(m_power->lastRequest().timeoutSeconds, 1800.0);
        QCOMPARE(m_power->lastRequest().keepDisplayAwake, true);
    }

    void startUntilTurnedOffHasNoDeadline()
    {
        const auto session = makeSession();
        session->start(m_clock->now());
        QVERIFY(session->isActive());
        QCOMPARE(session->deadline(), std::nullopt);
        // With an empty store the length is 0. A timeout of 0.0 in the request stands for a hold
        // without an end, not for one that is over at once.
        QCOMPARE(m_power->lastRequest().timeoutSeconds, 0.0);
        QCOMPARE(session->remainingText(), QStringLiteral("Until you turn it off"));
    }

    // The offset is added to the time of the start to give its end. An end equal to the start is
    // refused just like an earlier one.
    void startWithBadEndFails_data()
    {
        QTest::addColumn<bool>("wasActive");
        QTest::addColumn<double>("offset");
        QTest::newRow("inactive, equal") << false << 0.0;
        QTest::newRow("inactive, earlier") << false << -5.0;
        QTest::newRow("active, equal") << true << 0.0;
        QTest::newRow("active, earlier") << true << -5.0;
    }
    void startWithBadEndFails()
    {
        QFETCH(bool, wasActive);
        QFETCH(double, offset);
        const auto session = makeSession();
        if (wasActive)
            session->start(m_clock->now(), m_clock->now() + 600);
        const auto deadlineBefore = session->deadline();
        const auto idBefore = session->assertion().assertionId();
        const int creates = m_power->createCount();

        // Time moves on so that a wrongly accepted start would show: the running session ends at
        // 1,000,600, while the refused ends are 1,000,010 and 1,000,005.
        m_clock->advance(10);
        session->start(m_clock->now(), m_clock->now() + offset);
        QCOMPARE(session->error(), std::optional<QString>("Choose a positive, finite session duration."));
        QCOMPARE(session->isActive(), wasActive);
        QCOMPARE(session->deadline(), deadlineBefore);
        QCOMPARE(session->assertion().assertionId(), idBefore);
        // The end is checked before the power service is asked, which is why a running session
        // keeps its assertion untouched.
        QCOMPARE(m_power->createCount(), creates);
    }

    // The number in the message is the code the power service refused with, here the 4 set through
    // failWith.
    void platformRefusalShowsItsCode()
    {
        const auto session = makeSession();
        m_power->failWith = 4;
        session->start(m_clock->now());
        QVERIFY(!session->isActive());
        QCOMPARE(session->error(),
                 std::optional<QString>("The system could not start the awake session (4)."));
    }

    void restartChangesTheDeadlineInPlace()
    {
        const auto session = makeSession();
        session->start(m_clock->now(), m_clock->now() + 600);
        const auto firstId = session->assertion().assertionId();
        session->setError(QStringLiteral("stale"));
        // Separates the two starts, so the new length is seen to count from the second one: the
        // deadline becomes 1,000,100 + 900 = 1,001,000, and the timeout is 900 whatever was left
        // of the first 600.
        m_clock->advance(100);
        session->start(m_clock->now(), m_clock->now() + 900);
        QCOMPARE(session->deadline(), std::optional<double>(m_clock->now() + 900));
        QCOMPARE(session->error(), std::nullopt);
        // The held assertion takes the new timeout: nothing was created or released.
        QCOMPARE(session->assertion().assertionId(), firstId);
        QCOMPARE(m_power->events.size(), 2);
        QCOMPARE(m_power->events[1].kind, FakePowerService::Event::Retime);
        QCOMPARE(m_power->events[1].id, *firstId);
        QCOMPARE(m_power->events[1].request.timeoutSeconds, 900.0);
    }

    void restartWithTheOtherDisplayOptionReplacesTheAssertion()
    {
        const auto session = makeSession();
        session->start(m_clock->now(), m_clock->now() + 600);
        const auto firstId = session->assertion().assertionId();
        // No start() is needed: on a running session the setter itself swaps the assertion. A
        // change of length is a retime, but a change of the display option takes a new assertion.
        session->setKeepDisplayAwake(false);
        // Make before break: the new assertion exists before the old one is released.
        QCOMPARE(m_power->events.size(), 3);
        QCOMPARE(m_power->events[1].kind, FakePowerService::Event::Create);
        QCOMPARE(m_power->events[2].kind, FakePowerService::Event::Release);
        QCOMPARE(m_power->events[2].id, *firstId);
        QCOMPARE(m_power->held.size(), size_t(1));
    }

    // What an agent's turn_on does to a running session, with a power service that answers later
    // as the keeper does: how many assertions each sequence creates, and what holds at the end.
    void changesToARunningSessionCreateAtMostOneAssertion_data()
    {
        QTest::addColumn<bool>("display");   // the choice of the call; the session runs with true
        QTest::addColumn<bool>("start");     // whether a start follows the display choice
        QTest::addColumn<int>("creates");    // beyond the first
        QTest::addColumn<double>("timeout"); // of the held assertion at the end, seconds from now
        QTest::newRow("same display, new length") << true << true << 0 << 1800.0;
        QTest::newRow("same display alone") << true << false << 0 << 600.0;
        // Two calls but one create: the start arrives while the replacement is still unanswered
        // and must not ask for another assertion. Its 1800 seconds still have to reach the one
        // that is held at the end.
        QTest::newRow("other display, new length") << false << true << 1 << 1800.0;
        QTest::newRow("other display alone") << false << false << 1 << 600.0;
    }
    void changesToARunningSessionCreateAtMostOneAssertion()
    {
        QFETCH(bool, display);
        QFETCH(bool, start);
        QFETCH(int, creates);
        QFETCH(double, timeout);
        const auto session = makeSession();
        session->start(m_clock->now(), m_clock->now() + 600);
        // Set only after the first start, so that the session is already running and just the
        // changes below wait for their answers.
        m_power->holdsAnswers = true;
        const int before = m_power->events.size();

        session->setKeepDisplayAwake(display);
        if (start) {
            session->setDurationMinutes(30);
            session->start(m_clock->now());
        }
        // An answer can make the session send a further request, so answering once may not be
        // enough. answerPending() returns how many answers it gave; the wait ends when a round had
        // none to give and the session is no longer starting.
        QVERIFY(
            orvane::test::spinUntil([&] { return m_power->answerPending() == 0 && !session->isStarting(); }));

        QCOMPARE(m_power->createCount(), 1 + creates);
        QCOMPARE(m_power->held.size(), size_t(1));
        QCOMPARE(*m_power->held.begin(), *session->assertion().assertionId());
        QCOMPARE(session->assertion().holdsDisplay(), display);
        QCOMPARE(session->keepDisplayAwake(), display);
        QCOMPARE(session->deadline(), std::optional<double>(m_clock->now() + timeout));
        // The timeout the held assertion got last (by its create or a retime) is the session's.
        double held = -1;
        // Begins at the events of this change, and a later match overwrites an earlier one: a
        // create with 600 followed by a retime to 1800 leaves 1800. The value stays at -1 if the
        // assertion was not touched.
        for (qsizetype i = before; i < m_power->events.size(); ++i) {
            const auto &event = m_power->events[i];
            if (event.kind != FakePowerService::Event::Release &&
                event.id == *session->assertion().assertionId())
                held = event.request.timeoutSeconds;
        }
        if (held < 0) // untouched since the first start
            held = m_power->events.first().request.timeoutSeconds;
        QVERIFY2(std::abs(held - timeout) < 1.0, qPrintable(QString::number(held)));
    }

    // The deadline itself belongs to the ended side. Near 1,000,060 neighbouring doubles are about
    // 1e-10 apart, so the microsecond in the first row is not lost to rounding.
    void tickAtDeadline_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("stillActive");
        QTest::newRow("a microsecond early") << -0.000001 << true;
        QTest::newRow("exactly at") << 0.0 << false;
        QTest::newRow("after") << 3.0 << false;
    }
    void tickAtDeadline()
    {
        QFETCH(double, offset);
        QFETCH(bool, stillActive);
        const auto session = makeSession();
        const double deadline = m_clock->now() + 60;
        session->start(m_clock->now(), deadline);
        // The time is passed in and the fake clock stays where it is, so the session must judge by
        // the argument. now() takes that time even when the tick ends the session.
        session->tick(deadline + offset);
        QCOMPARE(session->isActive(), stillActive);
        QCOMPARE(session->now(), deadline + offset);
        QCOMPARE(m_power->held.empty(), !stillActive);
        QCOMPARE(session->deadline().has_value(), stillActive);
    }

    // Without a session a tick is ignored altogether: now() keeps its value and changed is not
    // emitted, although 50 seconds have gone by.
    void tickWhileInactiveLeavesNow()
    {
        const auto session = makeSession();
        const double before = session->now();
        QSignalSpy spy(session.get(), &AwakeSession::changed);
        session->tick(before + 50);
        QCOMPARE(session->now(), before);
        QCOMPARE(spy.count(), 0);
    }

    // Stopping is allowed without a session. It still clears the error, but sends no release since
    // nothing is held; the second half shows the single release after a real start.
    void stopClearsErrorAndReleases()
    {
        const auto session = makeSession();
        session->setError(QStringLiteral("failure"));
        session->stop();
        QCOMPARE(session->error(), std::nullopt);
        QCOMPARE(m_power->releaseCount(), 0);

        session->start(m_clock->now());
        session->stop();
        QVERIFY(!session->isActive());
        QCOMPARE(m_power->releaseCount(), 1);
        QVERIFY(m_power->held.empty());
    }

    // toggle() takes no time argument and works from the session's own clock. The first call
    // starts with the stored 60 minutes, so the deadline is 3600 seconds on, and the second one
    // stops.
    void toggleUsesChosenDuration()
    {
        m_store->setInteger("durationMinutes", 60);
        const auto session = makeSession();
        session->toggle();
        QVERIFY(session->isActive());
        QCOMPARE(session->deadline(), std::optional<double>(m_clock->now() + 3600));
        QCOMPARE(session->remainingText(), QStringLiteral("1:00:00 remaining"));
        session->toggle();
        QVERIFY(!session->isActive());
    }

    void setKeepDisplayAwakeWithLittleTimeLeftUsesOneSecond()
    {
        const auto session = makeSession();
        const double deadline = m_clock->now() + 10;
        session->start(m_clock->now(), deadline);
        // Leaves 0.4 seconds. The replacement assertion asks for at least 1.0 second, but the
        // session's deadline is not moved to match.
        m_clock->set(deadline - 0.4);
        session->setKeepDisplayAwake(false);
        QVERIFY(session->isActive());
        QCOMPARE(session->deadline(), std::optional<double>(deadline));
        QCOMPARE(m_power->lastRequest().timeoutSeconds, 1.0);
        QCOMPARE(m_power->lastRequest().keepDisplayAwake, false);
        QCOMPARE(m_store->boolean("keepDisplayAwake"), std::optional<bool>(false));
    }

    void setKeepDisplayAwakeAfterDeadlineEndsSessionThenStores()
    {
        const auto session = makeSession();
        const double deadline = m_clock->now() + 10;
        session->start(m_clock->now(), deadline);
        const int creates = m_power->createCount();
        // The end has passed but no tick has told the session. The setter has to notice this
        // itself and end the session instead of taking a new assertion; the choice is stored all
        // the same.
        m_clock->set(deadline + 5);
        session->setKeepDisplayAwake(false);
        QVERIFY(!session->isActive());
        QCOMPARE(m_power->createCount(), creates);
        QCOMPARE(session->keepDisplayAwake(), false);
        QCOMPARE(m_store->boolean("keepDisplayAwake"), std::optional<bool>(false));
    }

    void failedSetKeepDisplayAwakeChangesNothing()
    {
        const auto session = makeSession();
        session->start(m_clock->now());
        // Set after the start, so only the replacement is refused. Because the old assertion is
        // released only once a new one exists, the session goes on with it.
        m_power->failWith = 7;
        session->setKeepDisplayAwake(false);
        QCOMPARE(session->keepDisplayAwake(), true);
        // The key was never in the store. Its absence shows that the choice is written only after
        // the replacement has succeeded.
        QCOMPARE(m_store->boolean("keepDisplayAwake"), std::nullopt);
        QCOMPARE(session->error(),
                 std::optional<QString>("The system could not start the awake session (7)."));
        QVERIFY(session->isActive());
    }

    // Unlike start() and stop(), a display choice made without a session leaves an error from
    // elsewhere in place.
    void setKeepDisplayAwakeKeepsError()
    {
        const auto session = makeSession();
        session->setError(QStringLiteral("bridge failed"));
        session->setKeepDisplayAwake(false);
        QCOMPARE(session->error(), std::optional<QString>("bridge failed"));
    }

    void timerEndsTimedSession()
    {
        auto session = std::make_unique<AwakeSession>(*m_store, m_power, m_clock, true);
        session->start(m_clock->now(), m_clock->now() + 30);
        m_clock->advance(31);
        // The clock is already past the end and nobody calls tick(). The waiting macro runs the
        // event loop, without which the session's own timer could not fire.
        QTRY_VERIFY_WITH_TIMEOUT(!session->isActive(), 3000);
        QVERIFY(m_power->held.empty());
    }

    // Nothing to count down without a session: an idle application does not wake for it.
    void timerRunsOnlyDuringASession()
    {
        auto session = std::make_unique<AwakeSession>(*m_store, m_power, m_clock, true);
        // Finds the timer as a QObject child, so it has to stay parented to the session for this
        // test to reach it.
        auto *timer = session->findChild<QTimer *>();
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        session->start(m_clock->now(), m_clock->now() + 30);
        QVERIFY(timer->isActive());
        session->stop();
        QVERIFY(!timer->isActive());
    }

    // The power service answers later: nothing is claimed before the hold is there, and only the
    // latest request counts.
    void startIsActiveOnlyOnceTheAssertionHolds()
    {
        const auto session = makeSession();
        m_power->holdsAnswers = true;
        int settled = 0;
        // A failed QCOMPARE returns from the lambda only, before the counter goes up, so the count
        // checks below fail as well. They also show that the callback comes once, and not before
        // the answer.
        session->start(m_clock->now(), m_clock->now() + 600, [&settled](AwakeSession::StartOutcome outcome) {
            QCOMPARE(outcome, AwakeSession::StartOutcome::Started);
            ++settled;
        });
        QCOMPARE(session->isActive(), false);
        QCOMPARE(settled, 0);
        QCOMPARE(m_power->answerPending(), 1);
        QCOMPARE(settled, 1);
        QVERIFY(session->isActive());
        QCOMPARE(session->deadline(), std::optional<double>(m_clock->now() + 600));
    }

    void stopBeforeTheAnswerReleasesWhatArrives()
    {
        const auto session = makeSession();
        m_power->holdsAnswers = true;
        std::optional<AwakeSession::StartOutcome> settled;
        session->start(m_clock->now(), std::nullopt,
                       [&settled](AwakeSession::StartOutcome outcome) { settled = outcome; });
        // The request is already out and its answer still arrives. The session then releases the
        // new hold instead of becoming active, and the caller hears Replaced, neither success nor
        // failure.
        session->stop();
        QCOMPARE(m_power->answerPending(), 1);
        QCOMPARE(settled, std::optional(AwakeSession::StartOutcome::Replaced));
        QCOMPARE(session->isActive(), false);
        QVERIFY(m_power->held.empty());
    }

    void laterStartWinsOverAnEarlierAnswer()
    {
        const auto session = makeSession();
        m_power->holdsAnswers = true;
        session->start(m_clock->now(), m_clock->now() + 60);
        session->start(m_clock->now(), m_clock->now() + 900);
        QVERIFY(
            orvane::test::spinUntil([&] { return m_power->answerPending() == 0 && !session->isStarting(); }));
        QCOMPARE(session->deadline(), std::optional<double>(m_clock->now() + 900));
        // The second start creates nothing of its own. The assertion asked for with 60 seconds is
        // kept when it arrives and retimed to the 900 of the latest start.
        QCOMPARE(m_power->createCount(), 1);
        QCOMPARE(m_power->held.size(), size_t(1));
        QCOMPARE(m_power->events.last().kind, FakePowerService::Event::Retime);
        QVERIFY(std::abs(m_power->events.last().request.timeoutSeconds - 900.0) < 1.0);
        QCOMPARE(*m_power->held.begin(), *session->assertion().assertionId());
    }

    // A hold that ends behind the session's back: its keeper was killed, the power service
    // restarted, or the keeper's own timeout came first because the wall clock was set back.
    void lostHoldIsTakenAgainForTheRemainingTime_data()
    {
        QTest::addColumn<double>("clockShift"); // applied before the loss
        QTest::addColumn<bool>("display");
        QTest::newRow("keeper killed halfway") << 1800.0 << true;
        QTest::newRow("clock set back an hour") << -3600.0 << false;
    }
    void lostHoldIsTakenAgainForTheRemainingTime()
    {
        QFETCH(double, clockShift);
        QFETCH(bool, display);
        const auto session = makeSession();
        session->setKeepDisplayAwake(display);
        const double start = m_clock->now();
        session->start(start, start + 3600);
        const quint32 first = *session->assertion().assertionId();
        m_clock->advance(clockShift);

        // Answers are immediate here, so the replacement is already held when lose() returns and
        // can be checked without waiting.
        m_power->lose(first);
        QVERIFY(session->isActive());
        QCOMPARE(session->error(), std::nullopt);
        QCOMPARE(m_power->createCount(), 2);
        // The remaining time follows the wall clock to the unchanged deadline: 3600 - 1800 = 1800
        // seconds in the first row, 3600 + 3600 = 7200 after the clock was set back.
        QCOMPARE(m_power->lastRequest().timeoutSeconds, start + 3600 - m_clock->now());
        QCOMPARE(m_power->lastRequest().keepDisplayAwake, display);
        QCOMPARE(m_power->held.size(), size_t(1));
        QVERIFY(session->assertion().assertionId() != first);
        QCOMPARE(session->deadline(), std::optional<double>(start + 3600));
    }

    void lostHoldThatCannotBeTakenAgainEndsWithTheFailure()
    {
        const auto session = makeSession();
        session->start(m_clock->now());
        // Set after the start, so it is the attempt to take the hold again that is refused. The
        // session then ends, and its deadline goes with it.
        m_power->failWith = 4;
        m_power->lose(*session->assertion().assertionId());
        QCOMPARE(session->isActive(), false);
        QCOMPARE(session->deadline(), std::nullopt);
        // It had started; what failed was keeping it.
        QCOMPARE(session->error(),
                 std::optional<QString>("The system could not keep the awake session (4)."));
    }

    // The losses come 10, 20, 30 and 40 seconds after the start. The first three are made good and
    // the fourth within the minute is not, which gives 1 + 3 = 4 creates. The limit keeps a hold
    // that is lost again and again from being retaken without end.
    void holdLostMoreThanThreeTimesAMinuteEndsTheSession()
    {
        const auto session = makeSession();
        session->start(m_clock->now());
        for (int loss = 1; loss <= 3; ++loss) {
            m_clock->advance(10);
            m_power->lose(*session->assertion().assertionId());
            QVERIFY2(session->isActive(), qPrintable(QString::number(loss)));
        }
        m_clock->advance(10);
        m_power->lose(*session->assertion().assertionId());
        QCOMPARE(session->isActive(), false);
        QCOMPARE(session->error(),
                 std::optional<QString>("The system could not keep the awake session (6)."));
        QVERIFY(m_power->held.empty());
        QCOMPARE(m_power->createCount(), 4);
    }

    // The losses are 25 seconds apart, so any four of them span at least 75 seconds and no minute
    // holds more than three. All six are made good: 1 + 6 = 7 creates.
    void lossesSpreadOverMinutesKeepTheSession()
    {
        const auto session = makeSession();
        session->start(m_clock->now());
        for (int loss = 1; loss <= 6; ++loss) {
            m_clock->advance(25);
            m_power->lose(*session->assertion().assertionId());
        }
        QVERIFY(session->isActive());
        QCOMPARE(m_power->createCount(), 7);
    }

    void holdEndingAtTheDeadlineEndsTheSession()
    {
        const auto session = makeSession();
        session->start(m_clock->now(), m_clock->now() + 600);
        // Past the deadline by 0.2 seconds with no tick in between. The loss is then taken as the
        // normal end: no error and no new assertion.
        m_clock->advance(600.2);
        m_power->lose(*session->assertion().assertionId());
        QCOMPARE(session->isActive(), false);
        QCOMPARE(session->error(), std::nullopt);
        QCOMPARE(m_power->createCount(), 1);
    }

    // Losses are matched by assertion id. The two creates are the start and the display change; a
    // third would mean that the old id had been taken for the current one.
    void lossOfAReplacedAssertionIsIgnored()
    {
        const auto session = makeSession();
        session->start(m_clock->now());
        const quint32 first = *session->assertion().assertionId();
        session->setKeepDisplayAwake(false);
        m_power->lose(first);
        QVERIFY(session->isActive());
        QCOMPARE(m_power->createCount(), 2);
    }

    void destructionReleasesAssertion()
    {
        {
            // The inner scope destroys the session without a stop(), so its destructor alone has
            // to give the hold back.
            const auto session = makeSession();
            session->start(m_clock->now());
            QCOMPARE(m_power->held.size(), size_t(1));
        }
        QVERIFY(m_power->held.empty());
    }
};

// Runs the tests under a QCoreApplication: timers and waits get their event loop, and no display
// is needed.
QTEST_GUILESS_MAIN(TestAwakeSession)
#include "tst_awakesession.moc"
