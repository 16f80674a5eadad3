// SPDX-License-Identifier: MIT
#include "app/AppDelegate.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "platform/linux/FileInstanceLock.h"
#include "platform/linux/LogindWakeObserver.h"
#include "session/AwakeSession.h"

#include "support/DBusTestEnvironment.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvane;
using orvane::test::DBusTestEnvironment;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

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

private:
    std::unique_ptr<AppDelegate> makeDelegate();

    std::unique_ptr<DBusTestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;
};

void TestAppLifecycle::init()
{
    m_env = std::make_unique<DBusTestEnvironment>();
    QVERIFY2(m_env->start({DBusTestEnvironment::Service::Logind}), qPrintable(m_env->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock = std::make_shared<FakeClock>();
    m_power = std::make_shared<FakePowerService>();
}

void TestAppLifecycle::cleanup()
{
    m_env.reset();
}

std::unique_ptr<AppDelegate> TestAppLifecycle::makeDelegate()
{
    auto defaults = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("orvane.conf")));
    QDBusConnection bus = m_env->systemBus();
    LifecyclePlatform platform{
        std::make_unique<FileInstanceLock>(m_dir->path(), QStringLiteral("app.test.Id")),
        [bus] { return std::make_unique<LogindWakeObserver>(bus); }};
    return std::make_unique<AppDelegate>(std::move(defaults), m_power, m_clock, std::move(platform));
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
    AwakeSession &session = delegate->session();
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
    AwakeSession &session = delegate->session();
    session.setDurationMinutes(15);
    session.start(m_clock->now());
    QVERIFY(session.isActive());
    QCOMPARE(m_power->held.size(), size_t(1));

    delegate->applicationWillTerminate();
    QVERIFY(!session.isActive());
    QVERIFY(m_power->held.empty());

    // A wake that reaches the process after termination does not touch the session any more.
    session.start(m_clock->now());
    session.findChild<QTimer *>()->stop();
    m_clock->advance(15 * 60 + 1);
    LogindWakeObserver marker(m_env->systemBus());
    QSignalSpy markerWoke(&marker, &WakeObserver::didWake);
    QVERIFY(m_env->emitPrepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(markerWoke.size(), 1, 30000);
    QTest::qWait(0);
    QVERIFY(session.isActive());
}

QTEST_MAIN(TestAppLifecycle)
#include "tst_applifecycle.moc"
