// SPDX-License-Identifier: MIT
// What the desktop is told about the session's end: the warning a minute before, its two
// buttons, and the notice when the session ends for a reason the user did not give.
#include "agent/AwakeService.h"
#include "agent/SessionNotices.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/PowerWait.h"
#include "fakes/RecordingNotifier.h"
#include "session/AwakeSession.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;
using orvane::test::RecordingNotifier;

namespace {

// Clock values here are seconds held as doubles, so the tests add plain offsets: a session of 15
// minutes ends at noon + 900.
constexpr double noon = 1748779200.0;
// warnings() counts notices by this exact text. If the shown wording changes and this does not,
// the count stays at 0 and noWarning passes without checking anything.
const QString warning = QStringLiteral("Your computer may sleep in a minute.");

} // namespace

// Drives SessionNotices through a real AwakeSession and AwakeService, with the clock, power
// service and notifier replaced by fakes. init() makes the fakes, then each test calls make() to
// build the objects on top of them and startFor() to begin a session. Time moves only through
// tickTo(), and the results are read from what the notifier recorded as shown and withdrawn. A
// press on the recording notifier stands for the user's click on a button.
class TestSessionNotices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the calls of make() so that each gets its own file in the shared directory. With one
    // file, a notifyBeforeEnd of false stored by one test would still hold in the next.
    int m_run = 0;
    std::unique_ptr<SettingsStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;
    std::unique_ptr<RecordingNotifier> m_notifier;
    // The tests start timed sessions of their own; the service works over this session.
    std::unique_ptr<AwakeSession> m_session;
    std::unique_ptr<AwakeService> m_service;
    // Declared last, so it is destroyed first, before the service, store and notifier it was built
    // on.
    std::unique_ptr<SessionNotices> m_notices;

    // Without an argument the key stays unset and the built-in default applies, which the first
    // test shows to be on.
    void make(std::optional<bool> notifyBeforeEnd = std::nullopt)
    {
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QString::number(++m_run) + ".ini"));
        if (notifyBeforeEnd)
            m_store->setBoolean("notifyBeforeEnd", *notifyBeforeEnd);
        m_service.reset();
        m_session = std::make_unique<AwakeSession>(*m_store, m_power, m_clock, false);
        // With its own timers off, the service leaves the ticking to tickTo(), so no tick from it
        // comes between two checks.
        m_service = std::make_unique<AwakeService>(*m_session, *m_store,
                                                   AwakeService::Options{.startsTimers = false});
        m_notices = std::make_unique<SessionNotices>(*m_service, *m_store, *m_notifier);
    }

    AwakeSession &session() { return *m_session; }

    // Zero or less means a session with no deadline. The hold is taken asynchronously, hence the
    // wait for isActive(). A failed QVERIFY in here leaves only this helper; the calling test goes
    // on, though it is marked as failed.
    void startFor(double seconds)
    {
        session().start(m_clock->now(),
                        seconds > 0 ? std::optional<double>(m_clock->now() + seconds) : std::nullopt);
        QVERIFY(orvane::test::spinUntil([&] { return session().isActive(); }));
    }

    // The clock moves before the tick, so code that asks the clock during the tick sees the same
    // time as the one passed in.
    void tickTo(double at)
    {
        m_clock->set(at);
        session().tick(at);
    }

    // Counts the warnings ever shown in this test, those already withdrawn included. A notice with
    // another text, such as the one for an unasked end, is not counted.
    int warnings() const
    {
        return static_cast<int>(std::count_if(m_notifier->shown.cbegin(), m_notifier->shown.cend(),
                                              [](const auto &s) { return s.summary == warning; }));
    }

private Q_SLOTS:
    // Runs before each test and each data row, so the record of notices starts empty every time.
    // The notifier must exist before make(), which hands it to SessionNotices.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_clock = std::make_shared<FakeClock>(noon);
        m_power = std::make_shared<FakePowerService>();
        m_notifier = std::make_unique<RecordingNotifier>();
    }

    // Takes the objects down in the reverse order of make(). The notices must be gone before the
    // next init() replaces the notifier they were given.
    void cleanup()
    {
        m_notices.reset();
        m_service.reset();
        m_session.reset();
    }

    void theWarningComesOnceAMinuteBeforeTheEnd()
    {
        make();
        QVERIFY(m_notices->notifiesBeforeEnd());
        startFor(15 * 60);
        const double end = noon + 15 * 60;
        // Pins the edge: with 61 seconds left there is no warning, with exactly 60 there is one,
        // and the tick at 10 seconds left must not repeat it.
        tickTo(end - 61);
        QCOMPARE(warnings(), 0);
        tickTo(end - 60);
        QCOMPARE(warnings(), 1);
        // A copy, because its slot is compared again after the session has ended.
        const auto shown = m_notifier->shown.last();
        QCOMPARE(shown.actionKeys, QStringList({"extend", "end"}));
        QCOMPARE(shown.actionLabels, QStringList({"Extend 30 minutes", "End now"}));
        tickTo(end - 10);
        QCOMPARE(warnings(), 1);
        // The session ends as asked: the warning goes, and no other notice comes.
        tickTo(end);
        QVERIFY(!session().isActive());
        QCOMPARE(m_notifier->withdrawn, QStringList({shown.slot}));
        QCOMPARE(m_notifier->shown.size(), 1);
    }

    // A wake-up that jumps from well before the last minute into it still warns.
    void aJumpIntoTheLastMinuteWarns()
    {
        make();
        startFor(60 * 60);
        // The only tick comes 3595 seconds in, so none falls on 3540, where 60 seconds are left.
        // The warning must go by the time left being a minute or less.
        tickTo(noon + 60 * 60 - 5);
        QCOMPARE(warnings(), 1);
    }

    // Each row has its own reason for silence: the setting is off, there is no deadline to warn
    // about, or the session is already in its last minute when it starts.
    void noWarning_data()
    {
        QTest::addColumn<std::optional<bool>>("setting");
        QTest::addColumn<double>("length");
        QTest::newRow("setting off") << std::optional<bool>(false) << 15.0 * 60;
        QTest::newRow("until turned off") << std::optional<bool>() << 0.0;
        QTest::newRow("a session of a minute") << std::optional<bool>() << 60.0;
    }
    void noWarning()
    {
        QFETCH(std::optional<bool>, setting);
        QFETCH(double, length);
        make(setting);
        startFor(length);
        // The bound is two hours for every row, so the ticks run well past the end of the timed
        // sessions. Steps of 30 seconds also land on 840, exactly a minute before the end of the
        // 15-minute row.
        for (double at = noon; at < noon + std::max(length, 2 * 3600.0); at += 30)
            tickTo(at);
        QCOMPARE(warnings(), 0);
    }

    void extendMovesTheEndThirtyMinutesFromTheCurrentEnd()
    {
        make();
        startFor(15 * 60);
        const double end = noon + 15 * 60;
        tickTo(end - 45);
        QCOMPARE(warnings(), 1);
        m_notifier->press(m_notifier->shown.last().slot, "extend");
        // Waits because the new deadline is not there at once. It counts from the old end, not
        // from the press: 900 + 1800 = 2700 seconds after noon.
        QVERIFY(orvane::test::spinUntil([&] { return session().deadline() == end + 30 * 60; }));
        QVERIFY(session().isActive());
        // The hold was given the new length, counted from now.
        QCOMPARE(m_power->events.last().kind, FakePowerService::Event::Retime);
        // The press came 45 seconds before the old end, so the hold must last 1800 + 45 = 1845
        // seconds from now.
        QCOMPARE(m_power->events.last().request.timeoutSeconds, std::optional<double>(30 * 60 + 45));
        QCOMPARE(m_notifier->withdrawn.size(), 1);
        // The new end gets its own warning.
        tickTo(end + 30 * 60 - 60);
        // The first warning stays in the record, so the second brings the count to 2. An extension
        // must therefore make the warning ready to fire again.
        QCOMPARE(warnings(), 2);
    }

    void endNowEndsTheSessionWithoutAnotherNotice()
    {
        make();
        startFor(15 * 60);
        tickTo(noon + 15 * 60 - 30);
        m_notifier->press(m_notifier->shown.last().slot, "end");
        QVERIFY(!session().isActive());
        // No error marks an end the user asked for, and the count below shows that no second
        // notice followed it.
        QCOMPARE(session().error(), std::nullopt);
        QCOMPARE(m_notifier->shown.size(), 1);
        // A button of a notice that is not the warning does nothing.
        startFor(15 * 60);
        // The key "end" is a valid one for the warning, so only the slot tells the two apart. A
        // new session is started first, or there would be nothing to end by mistake.
        m_notifier->press("ended", "end");
        QVERIFY(session().isActive());
    }

    void anUnaskedEndIsNotifiedWithItsReason_data()
    {
        QTest::addColumn<bool>("holdLost");
        QTest::newRow("a rule ends it") << false;
        QTest::newRow("the hold is lost for good") << true;
    }
    void anUnaskedEndIsNotifiedWithItsReason()
    {
        QFETCH(bool, holdLost);
        make(false);
        startFor(0);
        if (holdLost) {
            // The failure is set up before the hold is lost, so that requests made in answer to
            // the loss fail too. It is cleared afterwards because startFor() below needs a working
            // power service.
            m_power->failWith = 3;
            m_power->lose(session().assertion().assertionId().value());
            QVERIFY(orvane::test::spinUntil([&] { return !session().isActive(); }));
            m_power->failWith.reset();
        } else {
            m_service->endSessionUnasked("The watched process ended.");
        }
        QVERIFY(!session().isActive());
        QCOMPARE(m_notifier->shown.size(), 1);
        QCOMPARE(m_notifier->shown.first().slot, QStringLiteral("ended"));
        // If both texts were empty this comparison would still pass, so the next line checks that
        // there is a reason to show.
        QCOMPARE(m_notifier->shown.first().summary, session().error().value_or(QString()));
        QVERIFY(!m_notifier->shown.first().summary.isEmpty());
        QVERIFY(m_notifier->shown.first().actionKeys.isEmpty());

        // The user's own stop, and an unasked end with no session, say nothing.
        startFor(0);
        // After the stop no session is left, so the unasked end that follows has nothing to report
        // and the count stays at 1.
        session().stop();
        m_service->endSessionUnasked("again");
        QCOMPARE(m_notifier->shown.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionNotices)
#include "tst_sessionnotices.moc"
