// SPDX-License-Identifier: MIT
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/FakeUpdaterEngine.h"
#include "session/AwakeSession.h"
#include "updates/AppUpdater.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

namespace {

using FakeUpdater = orvane::test::FakeUpdaterEngine;
using FakeController = orvane::test::FakeUpdaterController;

} // namespace

// Drives AppUpdater against a fake engine and a real AwakeSession on fake clock and power
// services. init() builds a fresh set for each test, but the engine comes into being only when
// startUpdates() calls the factory, so tests adjust it through m_prepare beforehand and reach it
// through engine() afterwards. Updater state follows engine and session on later turns of the
// event loop, which settle() runs. The tests call the delegate hooks directly with a counting
// callback to see whether an installation runs at once, waits for the session to end, or is
// dropped.
class TestAppUpdater : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The session is built on a reference to this store, so the store has to outlive it. cleanup()
    // drops the session before init() replaces the store.
    std::unique_ptr<SettingsStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;
    std::unique_ptr<AwakeSession> m_session;
    std::unique_ptr<AppUpdater> m_updater;
    // Not owned: it points into the controller handed to the updater. It is null until
    // startUpdates() has run the factory and must not be used once the updater is gone.
    FakeController *m_controller = nullptr;
    int m_factoryCalls = 0;
    // Settings of the next fake engine, applied when it is made.
    std::function<void(FakeUpdater &)> m_prepare;

    // Only valid after startUpdates(), since m_controller is null before that.
    FakeUpdater &engine() { return m_controller->engine; }

    // Only stores the factory. It runs inside startUpdates() and reads m_prepare then, so a test
    // can still set m_prepare after init() has called this.
    void makeUpdater()
    {
        m_updater = std::make_unique<AppUpdater>([this](UpdaterDelegate &, const UpdateHost &) {
            ++m_factoryCalls;
            auto controller = std::make_unique<FakeController>();
            // The raw pointer is taken before ownership leaves with the return value.
            m_controller = controller.get();
            if (m_prepare)
                m_prepare(controller->engine);
            return controller;
        });
    }

    // Lets every queued delivery run.
    static void settle()
    {
        // A delivery may queue another one, so several passes are made to let such chains finish.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void startSession() { m_session->start(m_clock->now()); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // m_dir is shared by all tests of this object, so the settings file of the previous test
        // is removed before the store opens it. Otherwise its values would carry over.
        QFile::remove(m_dir.filePath("s.ini"));
        m_store = std::make_unique<SettingsStore>(m_dir.filePath("s.ini"));
        m_clock = std::make_shared<FakeClock>();
        m_power = std::make_shared<FakePowerService>();
        m_session = std::make_unique<AwakeSession>(*m_store, m_power, m_clock, false);
        m_factoryCalls = 0;
        m_controller = nullptr;
        // The previous test's function may hold references to that test's locals, which no longer
        // exist, so it must not reach the next engine.
        m_prepare = nullptr;
        makeUpdater();
    }

    void cleanup()
    {
        // The updater goes first, then the session it watches. Settling last runs whatever they
        // left queued now, so that it does not run during the next test.
        m_updater.reset();
        m_session.reset();
        settle();
    }

    // Before startUpdates() the updater reports its own defaults and has no controller: checking
    // is not possible yet, while both automatic settings read as on.
    void initialValuesBeforeStart()
    {
        QCOMPARE(m_updater->canCheckForUpdates(), false);
        QCOMPARE(m_updater->automaticallyChecks(), true);
        QCOMPARE(m_updater->automaticallyInstalls(), true);
        QCOMPARE(m_updater->waitingForSession(), false);
        QCOMPARE(m_updater->status(), QString());
        QVERIFY(m_updater->controller() == nullptr);
        QCOMPARE(m_updater->allowedSystemProfileKeys(), QStringList());
    }

    void startUpdates_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("checks");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("backgroundChecks");
        QTest::newRow("started, checks automatically") << false << true << "" << 1;
        QTest::newRow("started, automatic checks off") << false << false << "" << 0;
        // Automatic checks are on in this row, yet no background check is expected: a failed start
        // rules it out.
        QTest::newRow("start fails") << true << true << QString::fromUtf8("Updates couldn’t start: No feed.")
                                     << 0;
    }

    void startUpdates()
    {
        QFETCH(bool, fails);
        QFETCH(bool, checks);
        QFETCH(QString, status);
        QFETCH(int, backgroundChecks);
        // Capturing the row's locals by reference works because the factory calls this before
        // startUpdates() returns.
        m_prepare = [&](FakeUpdater &fake) {
            fake.checks = checks;
            if (fails)
                fake.startError = UpdateError(1000, QStringLiteral("No feed."));
        };
        m_updater->startUpdates(m_session.get());
        // Holds for the failing row too: the controller is kept even when its engine could not
        // start.
        QVERIFY(m_updater->controller() == m_controller);
        QCOMPARE(engine().starts, 1);
        QCOMPARE(m_updater->status(), status);
        QCOMPARE(engine().backgroundChecks, backgroundChecks);

        // A second call changes nothing.
        m_updater->startUpdates(m_session.get());
        // The factory count shows that no second engine was made, and the start count that the
        // first was not started again, even after a failed start.
        QCOMPARE(m_factoryCalls, 1);
        QCOMPARE(engine().starts, 1);
    }

    void mirrorsTakeEngineValuesOnLaterTurn()
    {
        // Both values are the opposite of the updater's defaults, so a value that was never copied
        // from the engine would show.
        m_prepare = [](FakeUpdater &fake) {
            fake.canCheck = true;
            fake.downloads = false;
        };
        QSignalSpy changed(m_updater.get(), &AppUpdater::changed);
        m_updater->startUpdates(m_session.get());
        // Nothing is delivered synchronously.
        QCOMPARE(m_updater->canCheckForUpdates(), false);
        QCOMPARE(m_updater->automaticallyInstalls(), true);
        settle();
        QCOMPARE(m_updater->canCheckForUpdates(), true);
        QCOMPARE(m_updater->automaticallyChecks(), true);
        QCOMPARE(m_updater->automaticallyInstalls(), false);
        // A lower bound, since the test does not fix how many notifications the start may produce.
        QVERIFY(changed.count() >= 3);

        // A setting written through the controller shows up when the engine reports it.
        QSignalSpy checksChanged(m_updater.get(), &AppUpdater::automaticallyChecksChanged);
        // The write goes to the engine, not to the updater's own copy. The copy therefore still
        // reads true on the next line and changes only once the event loop has run.
        m_updater->controller()->updater().setAutomaticallyChecksForUpdates(false);
        QCOMPARE(m_updater->automaticallyChecks(), true);
        settle();
        QCOMPARE(m_updater->automaticallyChecks(), false);
        QCOMPARE(checksChanged.count(), 1);
        engine().setCanCheck(false);
        settle();
        QCOMPARE(m_updater->canCheckForUpdates(), false);
    }

    void installOnQuit_data()
    {
        QTest::addColumn<bool>("sessionActive");
        QTest::newRow("no session running") << false;
        QTest::newRow("session running") << true;
    }

    // The hook returns true in both rows, so the updater takes charge of the callback. Without a
    // session it runs on a later turn; with one it is held until the session stops.
    void installOnQuit()
    {
        QFETCH(bool, sessionActive);
        m_updater->startUpdates(m_session.get());
        settle();
        if (sessionActive)
            startSession();
        settle();
        int installs = 0;
        QVERIFY(m_updater->updaterWillInstallUpdateOnQuit([&] { ++installs; }));
        QCOMPARE(m_updater->waitingForSession(), sessionActive);
        QCOMPARE(installs, 0); // never inside the delegate call
        settle();
        if (sessionActive) {
            // The loop has just run and the callback still waits, so it is the session that holds
            // it back and not merely the queue.
            QCOMPARE(installs, 0);
            QCOMPARE(m_updater->waitingForSession(), true);
            m_session->stop();
            QCOMPARE(installs, 0); // one turn of the event loop later
        }
        // Runs the event loop until the count is reached or the macro's timeout expires.
        QTRY_COMPARE(installs, 1);
        QCOMPARE(m_updater->waitingForSession(), false);
        QCOMPARE(m_updater->installationRequested(), true);
        // Further turns make sure that the callback is not delivered a second time.
        settle();
        QCOMPARE(installs, 1);
    }

    void postponeRelaunch_data()
    {
        QTest::addColumn<bool>("sessionActive");
        QTest::newRow("no session: relaunch now") << false;
        QTest::newRow("session: postponed until it ends") << true;
    }

    // Here the return value decides who installs. False tells the caller to go ahead itself, so
    // the callback is not run by the updater; true keeps the callback until the session ends.
    void postponeRelaunch()
    {
        QFETCH(bool, sessionActive);
        m_updater->startUpdates(m_session.get());
        if (sessionActive)
            startSession();
        settle();
        int installs = 0;
        const bool postponed = m_updater->updaterShouldPostponeRelaunchForUpdate([&] { ++installs; });
        QCOMPARE(postponed, sessionActive);
        QCOMPARE(m_updater->waitingForSession(), sessionActive);
        QCOMPARE(m_updater->installationRequested(), !sessionActive);
        QCOMPARE(m_updater->hasCurrentInstallation(), !sessionActive);
        settle();
        // Zero in both rows for different reasons: without a session the caller was let through,
        // and with one the callback is still held.
        QCOMPARE(installs, 0);
        if (sessionActive) {
            m_session->stop();
            QTRY_COMPARE(installs, 1);
            QCOMPARE(m_updater->waitingForSession(), false);
            QCOMPARE(m_updater->installationRequested(), true);
        }
    }

    // Deferring takes both conditions: an installation that was let through earlier and a session
    // that is active at the time of quitting.
    void deferOnQuit_data()
    {
        QTest::addColumn<bool>("letThrough");
        QTest::addColumn<bool>("sessionActive");
        QTest::addColumn<bool>("defers");
        QTest::newRow("nothing let through") << false << true << false;
        QTest::newRow("let through, no session") << true << false << false;
        QTest::newRow("let through, session started meanwhile") << true << true << true;
    }

    void deferOnQuit()
    {
        QFETCH(bool, letThrough);
        QFETCH(bool, sessionActive);
        QFETCH(bool, defers);
        m_updater->startUpdates(m_session.get());
        settle();
        int installs = 0;
        // With no session yet the hook answers false, but the updater remembers the installation
        // and its callback. That is what deferInstallationOnQuit() can hold back later.
        if (letThrough)
            QVERIFY(!m_updater->updaterShouldPostponeRelaunchForUpdate([&] { ++installs; }));
        if (sessionActive)
            startSession();
        settle();
        QCOMPARE(m_updater->deferInstallationOnQuit(), defers);
        QCOMPARE(m_updater->waitingForSession(), defers);
        if (!defers)
            return;
        // Deferring takes back the request that was recorded when the installation was let
        // through; it is set again once the session has ended.
        QCOMPARE(m_updater->installationRequested(), false);
        // Asked again while still waiting: the quit goes ahead.
        QCOMPARE(m_updater->deferInstallationOnQuit(), false);
        // The callback given to the earlier hook is the one that runs now, although that hook had
        // answered false.
        m_session->stop();
        QTRY_COMPARE(installs, 1);
        QCOMPARE(m_updater->waitingForSession(), false);
        QCOMPARE(m_updater->installationRequested(), true);
    }

    void deferOnQuitWithGoneSession()
    {
        m_updater->startUpdates(m_session.get());
        settle();
        QVERIFY(!m_updater->updaterShouldPostponeRelaunchForUpdate([] {}));
        // Destroying the session without stopping it makes the updater's session() null. With
        // nothing left to wait for, quitting is not deferred even though an installation was let
        // through.
        m_session.reset();
        QVERIFY(m_updater->session() == nullptr);
        QCOMPARE(m_updater->deferInstallationOnQuit(), false);
    }

    void cycleAborted_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        // Code 1001 leaves the status as it was, while the other codes in this table replace it
        // with the failure text.
        QTest::newRow("no update found") << 1001 << "earlier";
        QTest::newRow("network failure")
            << 1002 << "Update check failed. Your current version will keep working.";
        QTest::newRow("other domain, same rule")
            << 4 << "Update check failed. Your current version will keep working.";
    }

    void cycleAborted()
    {
        QFETCH(int, code);
        QFETCH(QString, status);
        m_updater->startUpdates(m_session.get());
        startSession();
        settle();
        // A known text makes an untouched status distinguishable from one that was cleared.
        m_updater->setStatus(QStringLiteral("earlier"));
        int installs = 0;
        QVERIFY(m_updater->updaterWillInstallUpdateOnQuit([&] { ++installs; }));
        QCOMPARE(m_updater->waitingForSession(), true);
        // An abort drops the held installation in every row, including the one that leaves the
        // status alone.
        m_updater->updaterDidAbortWithError(UpdateError(code, QStringLiteral("x")));
        QCOMPARE(m_updater->status(), status);
        QCOMPARE(m_updater->waitingForSession(), false);
        QCOMPARE(m_updater->installationRequested(), false);
        QCOMPARE(m_updater->hasCurrentInstallation(), false);
        QVERIFY(!m_updater->installationGate().hasPendingInstallation());
        // The end of the session would have run the callback if the abort had left it pending.
        m_session->stop();
        settle();
        QCOMPARE(installs, 0);
    }

    void goneSessionNeverHoldsBack()
    {
        m_updater->startUpdates(m_session.get());
        startSession();
        settle();
        int installs = 0;
        QVERIFY(m_updater->updaterShouldPostponeRelaunchForUpdate([&] { ++installs; }));
        m_session.reset();
        // Called directly, this runs the held callback before it returns, so the count is checked
        // without turning the event loop. After a session stop the same step arrives one turn
        // later.
        m_updater->resumeInstallationIfIdle();
        QCOMPARE(installs, 1);
        QCOMPARE(m_updater->waitingForSession(), false);
    }

    void lateDeliveriesAfterUpdaterIsGone()
    {
        m_updater->startUpdates(m_session.get());
        startSession();
        int installs = 0;
        m_updater->updaterWillInstallUpdateOnQuit([&] { ++installs; });
        // Takes the held step out into a local so that it can still be called after the updater
        // and its gate are destroyed.
        UpdateInstallationGate::Installation step = *m_updater->installationGate().pendingInstallation();
        m_updater.reset();
        // The session now changes state with its observer gone; settling runs anything that was
        // still queued for that observer.
        m_session->stop();
        settle();
        step(); // a step that outlived its updater does nothing
        QCOMPARE(installs, 0);
    }

    void sessionRepeatsAreSuppressed()
    {
        m_updater->startUpdates(m_session.get());
        settle();
        // Created after the first settle, so that signals from starting up are not counted.
        QSignalSpy waiting(m_updater.get(), &AppUpdater::waitingForSessionChanged);
        startSession();
        startSession(); // restarts: isActive stays true
        settle();
        QCOMPARE(waiting.count(), 1); // one resume for the change to active
    }
};

// The QCoreApplication made here provides the event loop that settle() and QTRY_COMPARE depend on.
QTEST_GUILESS_MAIN(TestAppUpdater)
#include "tst_appupdater.moc"
