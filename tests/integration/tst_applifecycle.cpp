// SPDX-License-Identifier: MIT
#include "agent/AwakeService.h"
#include "app/AppDelegate.h"
#include "bridge/AgentBridge.h"
#include "bridge/ExchangeDirectory.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/FileInstanceLock.h"
#include "platform/linux/LogindWakeObserver.h"
#include "session/AwakeSession.h"
#include "updates/AppUpdater.h"

#include "support/DBusTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvane;
using orvane::test::DBusTestEnvironment;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

namespace {

/// An update engine that never looks for updates; the test plays its delegate calls itself.
class QuietUpdater final : public Updater
{
public:
    bool canCheckForUpdates() const override { return false; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    Result<void, UpdateError> start() override { return {}; }
    void checkForUpdatesInBackground() override {}
    void keepUpdateForNextStart() override { ++keeps; }
    int keeps = 0;
};

class QuietController final : public UpdaterController
{
public:
    QuietUpdater engine;
    Updater &updater() override { return engine; }
    void checkForUpdates() override {}
};

} // namespace

/// The delegate's launch sequence and lifecycle in process, with a fake clock and power service,
/// and the real logind wake signal on a private system bus.
class TestAppLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void wakeAfterTheDeadlineEndsTheSessionAtOnce();
    void terminationStopsTheSessionAndTheWakeObserver();
    void quitWaitsForTheSessionWhenAnUpdateWaits();
    void signalQuitsWhileAnUpdateWaits();
    void quitWithoutPendingUpdateReleasesTheAssertion();
    void bridgeFailureBecomesTheSessionError_data();
    void bridgeFailureBecomesTheSessionError();

private:
    std::unique_ptr<AppDelegate> makeDelegate();

    std::unique_ptr<DBusTestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;
    std::unique_ptr<AppUpdater> m_updater;
    QuietUpdater *m_engine = nullptr;
};

void TestAppLifecycle::init()
{
    m_env = std::make_unique<DBusTestEnvironment>();
    QVERIFY2(m_env->start({DBusTestEnvironment::Service::Logind}), qPrintable(m_env->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock = std::make_shared<FakeClock>();
    m_power = std::make_shared<FakePowerService>();
    m_engine = nullptr;
    m_updater = std::make_unique<AppUpdater>([this](UpdaterDelegate &, const UpdateHost &) {
        auto made = std::make_unique<QuietController>();
        m_engine = &made->engine;
        return made;
    });
}

void TestAppLifecycle::cleanup()
{
    m_updater.reset();
    m_env.reset();
}

std::unique_ptr<AppDelegate> TestAppLifecycle::makeDelegate()
{
    auto defaults = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("orvane.conf")));
    QDBusConnection bus = m_env->systemBus();
    LifecyclePlatform platform{
        std::make_unique<FileInstanceLock>(m_dir->path(), QStringLiteral("app.test.Id")),
        [bus] { return std::make_unique<LogindWakeObserver>(bus); },
        [] { return std::make_unique<AutostartLoginItem>(); }};
    return std::make_unique<AppDelegate>(std::move(defaults), m_power, m_clock, std::move(platform),
                                         m_updater.get());
}

void TestAppLifecycle::wakeAfterTheDeadlineEndsTheSessionAtOnce()
{
    {
        SettingsStore settings(m_dir->filePath(QStringLiteral("orvane.conf")));
        settings.setBoolean(QStringLiteral("activateAtLaunch"), true);
        settings.setInteger(QStringLiteral("durationMinutes"), 15);
    }
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const AwakeSession &session = delegate->session();
    QVERIFY(session.isActive());
    QCOMPARE(session.deadline(), m_clock->now() + 15 * 60);

    // While the machine slept the session's own timer did not run; only the wake can end it.
    auto *sessionTimer = session.findChild<QTimer *>();
    QVERIFY(sessionTimer);
    sessionTimer->stop();
    m_clock->advance(15 * 60 + 1);

    LogindWakeObserver marker(m_env->systemBus());
    QSignalSpy markerWoke(&marker, &WakeObserver::didWake);
    QVERIFY(m_env->emitPrepareForSleep(true));
    QVERIFY(m_env->emitPrepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(markerWoke.size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!session.isActive(), 30000);
    QCOMPARE(session.now(), m_clock->now());
    QVERIFY(m_power->held.empty());
}

void TestAppLifecycle::terminationStopsTheSessionAndTheWakeObserver()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const AwakeSession &session = delegate->session();
    AwakeService &service = delegate->service();
    service.chooseDuration(15, m_clock->now());
    service.start(m_clock->now());
    QVERIFY(session.isActive());
    QCOMPARE(m_power->held.size(), size_t(1));

    delegate->applicationWillTerminate();
    QVERIFY(!session.isActive());
    QVERIFY(m_power->held.empty());

    // A wake that reaches the process after termination does not touch the session any more.
    service.start(m_clock->now());
    session.findChild<QTimer *>()->stop();
    m_clock->advance(15 * 60 + 1);
    LogindWakeObserver marker(m_env->systemBus());
    QSignalSpy markerWoke(&marker, &WakeObserver::didWake);
    QVERIFY(m_env->emitPrepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(markerWoke.size(), 1, 30000);
    QTest::qWait(0);
    QVERIFY(session.isActive());
}

void TestAppLifecycle::quitWaitsForTheSessionWhenAnUpdateWaits()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const AwakeSession &session = delegate->session();
    AwakeService &service = delegate->service();
    QCOMPARE(m_updater->session(), &session);

    // The engine let an installation through while no session ran; then a session started.
    int installs = 0;
    QVERIFY(!m_updater->updaterShouldPostponeRelaunchForUpdate([&installs] { ++installs; }));
    service.start(m_clock->now());
    QVERIFY(session.isActive());

    // Quitting (signals, the Quit button and logout take this path) is refused: the session and
    // its assertion go on, and the installation waits for the session.
    QVERIFY(!delegate->requestQuit());
    QVERIFY(session.isActive());
    QCOMPARE(m_power->held.size(), size_t(1));
    QVERIFY(m_updater->waitingForSession());
    QCOMPARE(installs, 0);

    // The session ends: the update is installed (the engine then ends the application itself).
    service.stop(m_clock->now());
    QTRY_COMPARE_WITH_TIMEOUT(installs, 1, 30000);
    QVERIFY(!m_updater->waitingForSession());
}

void TestAppLifecycle::signalQuitsWhileAnUpdateWaits()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const AwakeSession &session = delegate->session();
    AwakeService &service = delegate->service();
    int installs = 0;
    QVERIFY(!m_updater->updaterShouldPostponeRelaunchForUpdate([&installs] { ++installs; }));
    service.start(m_clock->now());
    QVERIFY(!delegate->applicationShouldTerminate()); // the Quit button would wait

    // A signal quits all the same: the assertion is released, nothing is installed on the way
    // out, and the engine is told to keep the update for the next start.
    delegate->quitForSignal();
    delegate->applicationWillTerminate(); // what the end of the event loop calls
    QVERIFY(!session.isActive());
    QVERIFY(m_power->held.empty());
    QVERIFY(m_engine);
    QCOMPARE(m_engine->keeps, 1);
    service.stop(m_clock->now());
    QTest::qWait(0);
    QCOMPARE(installs, 0);
    QVERIFY(!m_updater->waitingForSession());
}

void TestAppLifecycle::quitWithoutPendingUpdateReleasesTheAssertion()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const AwakeSession &session = delegate->session();
    AwakeService &service = delegate->service();
    service.start(m_clock->now());
    QCOMPARE(m_power->held.size(), size_t(1));

    QVERIFY(delegate->requestQuit());
    delegate->applicationWillTerminate(); // what the end of the event loop calls
    QVERIFY(!session.isActive());
    QVERIFY(m_power->held.empty());
}

void TestAppLifecycle::bridgeFailureBecomesTheSessionError_data()
{
    QTest::addColumn<bool>("bridgeFails");
    QTest::addColumn<bool>("startFails");
    QTest::newRow("bridge fails, session starts") << true << false;
    QTest::newRow("bridge fails after a failed start: its text wins") << true << true;
    QTest::newRow("bridge works, start fails") << false << true;
    QTest::newRow("both work") << false << false;
}

void TestAppLifecycle::bridgeFailureBecomesTheSessionError()
{
    QFETCH(bool, bridgeFails);
    QFETCH(bool, startFails);

    // The exchange directory lives under the data home; a regular file where the application's
    // folder belongs makes the bridge impossible to create (also for root, who may write anywhere).
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    auto restore = qScopeGuard([&savedDataHome] { qputenv("XDG_DATA_HOME", savedDataHome); });
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("data"))));
    QVERIFY(exchangeDirectory().startsWith(m_dir->filePath(QStringLiteral("data/"))));
    if (bridgeFails) {
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("data"))));
        QFile blocker(m_dir->filePath(QStringLiteral("data/")) + QStringLiteral(ORVANE_APP_ID));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    {
        SettingsStore settings(m_dir->filePath(QStringLiteral("orvane.conf")));
        settings.setBoolean(QStringLiteral("activateAtLaunch"), true);
        settings.setInteger(QStringLiteral("durationMinutes"), 30);
    }
    if (startFails)
        m_power->failWith = 7;

    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const AwakeSession &session = delegate->session();

    QCOMPARE(session.isActive(), !startFails);
    QCOMPARE(delegate->agentBridge() == nullptr, bridgeFails);
    const QString error = session.error().value_or(QString());
    if (bridgeFails) {
        QVERIFY2(error.startsWith(QStringLiteral("Agent control unavailable: ")), qPrintable(error));
        QVERIFY(error.size() > int(qstrlen("Agent control unavailable: ")));
    } else if (startFails) {
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(QStringLiteral("Agent control")), qPrintable(error));
    } else {
        QVERIFY(!session.error());
    }
}

QTEST_MAIN(TestAppLifecycle)
#include "tst_applifecycle.moc"
