// SPDX-License-Identifier: MIT
// The real `orvane` executable: the run mode chosen by its arguments, and the awake session it holds
// through its keeper from launch to SIGTERM or SIGKILL, against private buses with mocked services.
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <unistd.h>

using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using orvane::test::processArguments;
using Service = DBusTestEnvironment::Service;

// Starts the real executable against private D-Bus services and checks from outside which mode its
// arguments select, which holds appear on the buses and how they end. Each test that launches it
// first starts the environment and writes the settings, because `activateAtLaunch` has to be in
// place before the process starts. The tests then watch standard error and poll the buses, since
// the holds belong to a separate keeper process that acts in its own time.
Q_DECLARE_METATYPE(Service)

namespace {

const QString orvanePath = QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane");
constexpr int waitMs = 30000;
// This text and the next must match, letter for letter, what the executable passes to logind: a
// change of wording there has to be made here too.
const QString name = QStringLiteral("Orvane: keep computer awake");
const QString reason = QStringLiteral("Keeping your computer awake for your current task");

// Reads the parent from /proc: a "PPid:" line loses its five-character label and the whitespace
// after it, leaving the number. A process that has gone yields 0, which matches no live
// application.
qint64 parentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("PPid:"))
            return line.mid(5).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When this fails, Qt Test skips the test functions, so a missing executable shows as one
    // failure and not as a row of them.
    void initTestCase() { QVERIFY2(QFile::exists(orvanePath), qPrintable(orvanePath)); }

    // The flag counts at any position, but only as the exact text `--mcp`: capitals, a value, a
    // suffix, a single dash or a leading space leave the executable in application mode.
    void runModeFollowsTheArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("server");
        QTest::newRow("--mcp") << QStringList{QStringLiteral("--mcp")} << true;
        QTest::newRow("--mcp after other arguments")
            << QStringList{QStringLiteral("-v"), QStringLiteral("x"), QStringLiteral("--mcp")} << true;
        QTest::newRow("--mcp before others")
            << QStringList{QStringLiteral("--mcp"), QStringLiteral("--MCP")} << true;
        QTest::newRow("no arguments") << QStringList() << false;
        QTest::newRow("--MCP") << QStringList{QStringLiteral("--MCP")} << false;
        QTest::newRow("--mcp=1") << QStringList{QStringLiteral("--mcp=1")} << false;
        QTest::newRow("--mcpx") << QStringList{QStringLiteral("--mcpx")} << false;
        QTest::newRow("-mcp") << QStringList{QStringLiteral("-mcp")} << false;
        QTest::newRow("' --mcp'") << QStringList{QStringLiteral(" --mcp")} << false;
    }
    void runModeFollowsTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, server);
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        // In application mode the process would hold a session at once: that tells the modes apart.
        QVERIFY(env.writeSettings(
            {{QStringLiteral("activateAtLaunch"), true}, {QStringLiteral("durationMinutes"), 30}}));

        AppProcess app(env, orvanePath);
        QVERIFY(app.start(arguments));
        app.process().closeWriteChannel(); // empty standard input
        // Either event settles the mode: a server ends at the end of its input, while an
        // application keeps running and reports that it is headless.
        QTRY_VERIFY_WITH_TIMEOUT(!app.isRunning() || app.standardError().contains("running headless"),
                                 waitMs);

        if (server) {
            QCOMPARE(app.waitForExit(waitMs), std::optional<int>(0));
            QCOMPARE(app.process().readAllStandardOutput(), QByteArray());
            QVERIFY(!app.standardError().contains("headless"));
            // The process has ended by now, so a list of current holds could be empty in any case;
            // the history is compared to catch a hold that was taken and given up.
            QCOMPARE(env.heldCountHistory(Service::Logind), QList<int>());
        } else {
            QVERIFY(app.isRunning());
            QTRY_COMPARE_WITH_TIMEOUT(DBusTestEnvironment::describe(env.logindInhibitors()),
                                      QStringList{QStringLiteral("logind idle block")}, waitMs);
            QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
            QTRY_VERIFY_WITH_TIMEOUT(env.logindInhibitors().isEmpty(), waitMs);
        }
    }

    void sessionIsHeldFromLaunchUntilSigterm_data()
    {
        QTest::addColumn<QList<Service>>("services");
        QTest::addColumn<bool>("keepDisplayAwake");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("headless host, display")
            << QList<Service>{Service::Logind} << true << QStringList{QStringLiteral("logind idle block")};
        QTest::newRow("GNOME, display")
            << QList<Service>{Service::Logind, Service::GnomeSessionManager} << true
            << QStringList{QStringLiteral("logind idle block"),
                           QStringLiteral("org.gnome.SessionManager 12")};
        QTest::newRow("GNOME, system only")
            << QList<Service>{Service::Logind, Service::GnomeSessionManager} << false
            << QStringList{QStringLiteral("org.gnome.SessionManager 4")};
    }
    void sessionIsHeldFromLaunchUntilSigterm()
    {
        QFETCH(QList<Service>, services);
        QFETCH(bool, keepDisplayAwake);
        QFETCH(QStringList, expected);
        DBusTestEnvironment env;
        QVERIFY2(env.start(services), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                   {QStringLiteral("durationMinutes"), 30},
                                   {QStringLiteral("keepDisplayAwake"), keepDisplayAwake}}));

        AppProcess app(env, orvanePath);
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        // The launch sequence asks for the session before it reports the headless mode; the hold
        // follows once the keeper has answered.
        QTRY_COMPARE_WITH_TIMEOUT(DBusTestEnvironment::describe(env.allInhibitors()), expected, waitMs);
        const auto held = env.allInhibitors();

        const qint64 keeper = held.first().pid;
        for (const auto &inhibitor : held) {
            QCOMPARE(inhibitor.pid, quint32(keeper));
            QCOMPARE(inhibitor.why, reason);
            QCOMPARE(inhibitor.who,
                     inhibitor.service == Service::Logind ? name : QStringLiteral("app.orvane.Orvane"));
        }
        QCOMPARE(parentOf(keeper), app.pid());
        // A session id equal to its own pid means the keeper leads a session of its own, so a
        // Ctrl+C in the application's terminal does not reach it.
        QCOMPARE(::getsid(pid_t(keeper)), pid_t(keeper));
        // Thirty minutes from launch: the keeper's own clock ends the hold then.
        const QList<QByteArray> keeperArguments = processArguments(keeper);
        // The value follows its flag. Were the flag absent, indexOf() would give -1 and the
        // program path at index 0 would be parsed, yielding 0 and failing the check below.
        const double timeout = keeperArguments.value(keeperArguments.indexOf("--timeout") + 1).toDouble();
        // 30 minutes are 1800 seconds, and less than a minute may pass before the keeper gets its
        // timeout: 1799.5 passes, 1740 does not.
        QVERIFY2(timeout > 1800 - 60 && timeout <= 1800, qPrintable(QString::number(timeout)));
        QCOMPARE(keeperArguments.contains("--display"), keepDisplayAwake);

        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
        QTRY_VERIFY_WITH_TIMEOUT(env.allInhibitors().isEmpty(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!DBusTestEnvironment::isProcessAlive(keeper), waitMs);
    }

    // SIGKILL cannot be caught, so the application runs no cleanup and the keeper has to notice
    // the loss by itself.
    void killedApplicationLeavesNoHold()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind, Service::FreedesktopScreenSaver}),
                 qPrintable(env.errorString()));
        // A duration of 0 minutes means no limit and reaches the keeper as a timeout of 0.
        QVERIFY(env.writeSettings(
            {{QStringLiteral("activateAtLaunch"), true}, {QStringLiteral("durationMinutes"), 0}}));
        AppProcess app(env, orvanePath);
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(env.allInhibitors().size(), 2, waitMs);
        const auto held = env.allInhibitors();
        const qint64 keeper = held.first().pid;
        // "Until turned off": no timeout of its own, only the control pipe ends this hold.
        const QList<QByteArray> keeperArguments = processArguments(keeper);
        QCOMPARE(keeperArguments.value(keeperArguments.indexOf("--timeout") + 1), QByteArray("0"));

        app.stop(SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(env.allInhibitors().isEmpty(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!DBusTestEnvironment::isProcessAlive(keeper), waitMs);
    }

    // With `activateAtLaunch` on and no service to answer, this covers a launch whose hold must
    // fail.
    void startsAndQuitsWithoutAnyPowerService()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({}), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings(
            {{QStringLiteral("activateAtLaunch"), true}, {QStringLiteral("durationMinutes"), 30}}));
        AppProcess app(env, orvanePath);
        QVERIFY(app.start());
        // The failed start at launch leaves the application running, and nothing hangs.
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    }
};

// This main creates a QCoreApplication: the test itself needs no display, yet has the event
// processing that the polling macros rely on.
QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
