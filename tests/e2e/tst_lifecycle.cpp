// SPDX-License-Identifier: MIT
// The lifecycle of the real application process: one instance per user, the wake after a
// deadline, the first launch, and quitting by signal. Each test runs the application with a
// temporary HOME, private buses with mocked logind, and (where it says so) a private X server.
#include "AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

using namespace orvane::test;

namespace {

constexpr int longWait = 60000;
const QString program = QStringLiteral(ORVANE_EXECUTABLE);
const QString libfaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");

QVariant storedSetting(const DBusTestEnvironment &env, const QString &key)
{
    QSettings settings(env.settingsPath(), QSettings::IniFormat);
    return settings.value(key);
}

// The panel is the application's one wide window; the tray icon is a small embedded one.
QRect panelOf(const XvfbServer &xvfb, qint64 pid)
{
    for (const QRect &window : xvfb.visibleWindows(pid)) {
        if (window.width() >= 300)
            return window;
    }
    return {};
}

bool hasTrayIcon(const XvfbServer &xvfb, qint64 pid)
{
    for (const QRect &window : xvfb.visibleWindows(pid)) {
        if (window.width() > 0 && window.width() <= 64)
            return true;
    }
    return false;
}

// Like QTRY_VERIFY, but bounded by wall-clock time: each look at the X server runs a tool, which
// takes long on a loaded machine, and QTRY counts only its own pauses.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = longWait)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool isProcessAlive(quint32 pid)
{
    return pid != 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void secondInstanceLeavesTheFirstAlone_data();
    void secondInstanceLeavesTheFirstAlone();
    void wakeAfterTheDeadlineEndsTheSessionBeforeTheKeeperWould();
    void firstLaunchOpensThePanelOnce();
    void applicationRunsOnWithoutItsBridge();
    void quitBySignalReleasesTheInhibitor_data();
    void quitBySignalReleasesTheInhibitor();

private:
    std::unique_ptr<DBusTestEnvironment> m_env;
};

void TestLifecycle::init()
{
    m_env = std::make_unique<DBusTestEnvironment>();
    QVERIFY2(m_env->start({DBusTestEnvironment::Service::Logind}), qPrintable(m_env->errorString()));
}

void TestLifecycle::cleanup()
{
    m_env.reset();
}

void TestLifecycle::secondInstanceLeavesTheFirstAlone_data()
{
    QTest::addColumn<bool>("withDisplay");
    QTest::newRow("headless") << false;
    QTest::newRow("Xvfb") << true;
}

void TestLifecycle::secondInstanceLeavesTheFirstAlone()
{
    QFETCH(bool, withDisplay);
    XvfbServer xvfb;
    if (withDisplay) {
        QVERIFY(xvfb.start());
        QVERIFY(xvfb.startTray());
    }
    QVERIFY(m_env->writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                  {QStringLiteral("durationMinutes"), 30},
                                  {QStringLiteral("hasLaunched"), true}}));

    AppProcess first(*m_env, program);
    AppProcess second(*m_env, program);
    if (withDisplay) {
        first.setEnvironment(QStringLiteral("DISPLAY"), xvfb.display());
        second.setEnvironment(QStringLiteral("DISPLAY"), xvfb.display());
    }
    QVERIFY(first.start());
    // The session started at launch is the sign that the first instance holds the lock.
    const auto held = m_env->waitForSingleInhibitor(DBusTestEnvironment::Service::Logind, longWait);
    QVERIFY2(held, first.standardError().constData());
    const quint32 keeper = held->pid;
    const QByteArray settingsBefore = [this] {
        QFile file(m_env->settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QVERIFY(second.start());
    QCOMPARE(second.waitForExit(), std::optional<int>(0));
    QCOMPARE(second.standardError(), QByteArray()); // silently: not even the headless notice

    // The first instance is unchanged: running, its keeper holding the same inhibitor, its
    // settings untouched.
    QVERIFY(first.isRunning());
    const auto inhibitors = m_env->logindInhibitors();
    QCOMPARE(inhibitors.size(), 1);
    QCOMPARE(inhibitors.first().pid, keeper);
    QFile settings(m_env->settingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), settingsBefore);
    // Opening the application again shows the running one's panel.
    if (withDisplay)
        QVERIFY(waitUntil([&] { return !panelOf(xvfb, first.pid()).isEmpty(); }));

    // Once the first has quit, the next launch runs again.
    QCOMPARE(first.stop(SIGTERM), std::optional<int>(0));
    AppProcess third(*m_env, program);
    if (withDisplay)
        third.setEnvironment(QStringLiteral("DISPLAY"), xvfb.display());
    QVERIFY(third.start());
    QTRY_COMPARE_WITH_TIMEOUT(m_env->logindInhibitors().size(), 1, longWait);
    QVERIFY(third.isRunning());
    QCOMPARE(third.stop(SIGTERM), std::optional<int>(0));
}

void TestLifecycle::wakeAfterTheDeadlineEndsTheSessionBeforeTheKeeperWould()
{
    if (!QFileInfo::exists(libfaketime))
        QSKIP("libfaketime is not installed");
    // The application's wall clock comes from libfaketime, moved by the test the way a suspend
    // moves it: the wall clock jumps, the monotonic clocks (and the keeper's own boot-time
    // clock, which counts sleep) do not. The keeper would thus hold on for the full 15 minutes.
    QTemporaryDir clockDir;
    QVERIFY(clockDir.isValid());
    const QString offsetFile = clockDir.filePath(QStringLiteral("offset"));
    auto setOffset = [&offsetFile](const QByteArray &offset) {
        QFile file(offsetFile);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(offset + '\n') > 0;
    };
    QVERIFY(setOffset("+0"));
    QVERIFY(m_env->writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                  {QStringLiteral("durationMinutes"), 15},
                                  {QStringLiteral("hasLaunched"), true}}));

    AppProcess app(*m_env, program);
    app.setEnvironment(QStringLiteral("LD_PRELOAD"), libfaketime);
    app.setEnvironment(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile);
    app.setEnvironment(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    app.setEnvironment(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    QVERIFY(app.start());
    QVERIFY2(app.waitForHeadlessNotice(), app.standardError().constData());
    const auto held = m_env->waitForSingleInhibitor(DBusTestEnvironment::Service::Logind, longWait);
    QVERIFY2(held, app.standardError().constData());
    const quint32 keeper = held->pid;

    // The machine goes to sleep: nothing of the application runs, and 16 minutes pass on the
    // wall clock.
    QVERIFY(m_env->emitPrepareForSleep(true));
    QCOMPARE(::kill(pid_t(app.pid()), SIGSTOP), 0);
    QVERIFY(setOffset("+16m"));
    QCOMPARE(::kill(pid_t(app.pid()), SIGCONT), 0);
    QVERIFY(m_env->emitPrepareForSleep(false));

    // The session ends now, long before the keeper's own 15 minutes, and the application runs on.
    QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(!isProcessAlive(keeper), longWait);
    QVERIFY(app.isRunning());
    QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
}

void TestLifecycle::firstLaunchOpensThePanelOnce()
{
    XvfbServer xvfb;
    QVERIFY(xvfb.start());
    QVERIFY(xvfb.startTray());
    {
        AppProcess app(*m_env, program);
        app.setEnvironment(QStringLiteral("DISPLAY"), xvfb.display());
        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        QVERIFY(app.start());
        QVERIFY(waitUntil([&] { return !panelOf(xvfb, app.pid()).isEmpty(); }));
        // Scheduled 0.6 s after the launch sequence: never sooner than that after the launch.
        QVERIFY2(sinceLaunch.elapsed() >= 600, qPrintable(QString::number(sinceLaunch.elapsed())));
        QCOMPARE(storedSetting(*m_env, QStringLiteral("hasLaunched")).toString(), QStringLiteral("true"));
        QVERIFY(hasTrayIcon(xvfb, app.pid()));
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    }

    AppProcess again(*m_env, program);
    again.setEnvironment(QStringLiteral("DISPLAY"), xvfb.display());
    QVERIFY(again.start());
    QVERIFY(waitUntil([&] { return hasTrayIcon(xvfb, again.pid()); }));
    // Nothing opens by itself: watched for well beyond the 0.6 s after the status item showed.
    QElapsedTimer sinceIcon;
    sinceIcon.start();
    while (sinceIcon.elapsed() < 3000) {
        QVERIFY(panelOf(xvfb, again.pid()).isEmpty());
        QTest::qWait(100);
    }
    QCOMPARE(storedSetting(*m_env, QStringLiteral("hasLaunched")).toString(), QStringLiteral("true"));
    QCOMPARE(again.stop(SIGTERM), std::optional<int>(0));
}

void TestLifecycle::applicationRunsOnWithoutItsBridge()
{
    // A regular file where the application's data folder belongs: the bridge cannot be made.
    QVERIFY(QDir().mkpath(m_env->dataHome()));
    QFile blocker(m_env->dataHome() + QStringLiteral("/") + QStringLiteral(ORVANE_APP_ID));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(m_env->writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                  {QStringLiteral("durationMinutes"), 30},
                                  {QStringLiteral("agentControlEnabled"), true},
                                  {QStringLiteral("hasLaunched"), true}}));

    AppProcess app(*m_env, program);
    QVERIFY(app.start());
    QVERIFY2(app.waitForHeadlessNotice(), app.standardError().constData());
    // Everything else works: the session started at launch holds the machine awake.
    QTRY_COMPARE_WITH_TIMEOUT(m_env->logindInhibitors().size(), 1, longWait);

    // An agent gets an error result instead of an answer from the application.
    const auto result = callTool(*m_env, program, QStringLiteral("get_status"));
    QVERIFY(result);
    QCOMPARE(result->value(QStringLiteral("isError")).toBool(), true);

    QVERIFY(app.isRunning());
    QCOMPARE(m_env->logindInhibitors().size(), 1);
    QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), longWait);
}

void TestLifecycle::quitBySignalReleasesTheInhibitor_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestLifecycle::quitBySignalReleasesTheInhibitor()
{
    QFETCH(int, signalNumber);
    QVERIFY(m_env->writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                  {QStringLiteral("durationMinutes"), 0},
                                  {QStringLiteral("hasLaunched"), true}}));
    AppProcess app(*m_env, program);
    QVERIFY(app.start());
    QVERIFY2(app.waitForHeadlessNotice(), app.standardError().constData());
    const auto held = m_env->waitForSingleInhibitor(DBusTestEnvironment::Service::Logind, longWait);
    QVERIFY2(held, app.standardError().constData());
    const quint32 keeper = held->pid;

    QCOMPARE(app.stop(signalNumber), std::optional<int>(0));
    QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(!isProcessAlive(keeper), longWait);
    // The settings keep what the user chose: quitting is not turning the session off by choice.
    QCOMPARE(storedSetting(*m_env, QStringLiteral("activateAtLaunch")).toString(), QStringLiteral("true"));
}

QTEST_GUILESS_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
