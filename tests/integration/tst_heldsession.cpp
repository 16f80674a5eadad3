// SPDX-License-Identifier: MIT
// The real application keeps telling the truth about its hold: a killed keeper or a power service
// that restarts is followed by a new hold, and a hold that cannot be had again ends the session
// with the failure that agents and the panel see.
#include "agent/AwakeSchedule.h"
#include "common/SettingsStore.h"
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

namespace {

const QString orvanePath = QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane");
// The path on an x86-64 Debian or Ubuntu. Where it does not exist, the test that needs it is
// skipped.
const QString libfaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
// The limit for one polled condition, not for a whole test: the waits of a test add up.
constexpr int waitMs = 30000;

// get_status through the real `orvane --mcp`.
QJsonObject status(const DBusTestEnvironment &env)
{
    // A failed call gives an empty object, whose values are undefined. Undefined equals neither
    // false nor null, so a poll for one of those cannot be satisfied by a call that failed.
    const auto result = orvane::test::callTool(env, orvanePath, QStringLiteral("get_status"));
    return result ? orvane::test::toolPayload(*result) : QJsonObject();
}

// The timeout the application gave keeper `pid` last, from its debug log (a keeper that waited in
// standby got its arguments over its control pipe, not on its command line); -1 when not said.
double keeperTimeout(AppProcess &app, qint64 pid)
{
    // The space after the pid keeps keeper 81 from matching a line about keeper 812. For "keeper
    // 812 holds awake for 1795 " the number starts right after this text and ends at the next
    // space, which gives 1795.
    const QByteArray said = "keeper " + QByteArray::number(pid) + " holds awake for ";
    const QByteArray log = app.standardError();
    const qsizetype at = log.lastIndexOf(said);
    if (at < 0)
        return -1;
    const qsizetype from = at + said.size();
    return log.mid(from, log.indexOf(' ', from) - from).toDouble();
}

} // namespace

// Each test has a private bus, settings and application of its own, so none depends on another.
// The settings are written before the application starts, since they make it begin a session by
// itself. The test then waits for the hold, takes away what it rests on, and polls the mock
// services and get_status for what follows. At the end SIGTERM must give exit code 0.
class TestHeldSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When this fails, Qt Test runs none of the tests, so a missing binary is reported once and
    // not as a series of timeouts.
    void initTestCase() { QVERIFY2(QFile::exists(orvanePath), qPrintable(orvanePath)); }

    void killedKeeperIsReplacedForTheRemainingTime()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                   {QStringLiteral("durationMinutes"), 30},
                                   {QStringLiteral("agentControlEnabled"), true},
                                   {QStringLiteral("hasLaunched"), true}}));
        AppProcess app(env, orvanePath);
        // keeperTimeout reads the debug lines of this category.
        app.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvane.keeper.debug=true"));
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        // One snapshot of the locks: the list may change between two calls.
        QList<DBusTestEnvironment::Inhibitor> held;
        // The assignment inside the condition keeps the very list that passed, so the pid below
        // comes from it.
        QTRY_VERIFY2_WITH_TIMEOUT((held = env.logindInhibitors()).size() == 1,
                                  app.standardError().constData(), waitMs);
        const quint32 keeper = held.first().pid;

        // SIGKILL cannot be caught, so the keeper has no chance to report its end; the application
        // has to notice it.
        QCOMPARE(::kill(pid_t(keeper), SIGKILL), 0);
        // The size is checked first because first() must not be called on an empty list. The old
        // pid is ruled out because its lock may still be listed for a moment.
        QTRY_VERIFY2_WITH_TIMEOUT((held = env.logindInhibitors()).size() == 1 && held.first().pid != keeper,
                                  app.standardError().constData(), waitMs);
        const qint64 replacement = held.first().pid;
        double timeout = -1;
        // The lock and the log line reach this test by different ways, so the line may come later
        // than the lock.
        QTRY_VERIFY_WITH_TIMEOUT((timeout = keeperTimeout(app, replacement)) >= 0, waitMs);
        // The session has 30 minutes, or 1800 seconds. The replacement must get what is left, so a
        // fresh 1800 fails; the 120 seconds below it allow for a slow start.
        QVERIFY2(timeout > 1800 - 120 && timeout < 1800, qPrintable(QString::number(timeout)));

        const QJsonObject state = status(env);
        QCOMPARE(state.value(QStringLiteral("active")), QJsonValue(true));
        // A hold that was replaced leaves no error behind for agents.
        QCOMPARE(state.value(QStringLiteral("last_error")), QJsonValue(QJsonValue::Null));
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
        QTRY_VERIFY_WITH_TIMEOUT(env.logindInhibitors().isEmpty(), waitMs);
    }

    void restartedPowerServiceHoldsAgain()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind, Service::GnomeSessionManager}), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                   {QStringLiteral("durationMinutes"), 30},
                                   {QStringLiteral("keepDisplayAwake"), false},
                                   {QStringLiteral("hasLaunched"), true}}));
        AppProcess app(env, orvanePath);
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(env.inhibitors(Service::GnomeSessionManager).size(), 1, waitMs);

        env.stopService(Service::GnomeSessionManager);
        QVERIFY(env.startService(Service::GnomeSessionManager));
        const auto held = env.waitForSingleInhibitor(Service::GnomeSessionManager, waitMs);
        QVERIFY2(held, app.standardError().constData());
        // For GNOME's session manager 4 inhibits suspend and 8 idle. With keepDisplayAwake off
        // only the first is wanted, so the value must be exactly 4.
        QCOMPARE(held->flags, 4u);
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
        // Looks at all services, since logind runs here too and may hold a lock of its own.
        QTRY_VERIFY_WITH_TIMEOUT(env.allInhibitors().isEmpty(), waitMs);
    }

    // A session held only through logind while systemd restarts it: the session goes on, the
    // panel and agents see the gap while it lasts, and the same keeper holds again once logind is
    // back.
    void restartedLogindKeepsTheSessionAndShowsTheGap()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                   {QStringLiteral("durationMinutes"), 30},
                                   {QStringLiteral("keepDisplayAwake"), false},
                                   {QStringLiteral("agentControlEnabled"), true},
                                   {QStringLiteral("hasLaunched"), true}}));
        AppProcess app(env, orvanePath);
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        const auto before = env.waitForSingleInhibitor(Service::Logind, waitMs);
        QVERIFY2(before, app.standardError().constData());

        env.stopService(Service::Logind);
        const QString gap =
            QStringLiteral("The power service is away; the session goes on while it comes back.");
        QJsonObject state;
        // The answer that shows the gap is kept, so `active` below is read from the same moment
        // and not from a later call.
        QTRY_VERIFY2_WITH_TIMEOUT((state = status(env)).value(QStringLiteral("last_error")) ==
                                      QJsonValue(gap),
                                  app.standardError().constData(), waitMs);
        QCOMPARE(state.value(QStringLiteral("active")), QJsonValue(true));

        QVERIFY(env.startService(Service::Logind));
        const auto after = env.waitForSingleInhibitor(Service::Logind, waitMs);
        QVERIFY2(after, app.standardError().constData());
        // The same pid shows that the keeper outlived the restart and took the lock again itself,
        // unlike a killed keeper, which is replaced.
        QCOMPARE(after->pid, before->pid);
        // Polled, because the lock can be back before the application has cleared the message.
        QTRY_COMPARE_WITH_TIMEOUT(status(env).value(QStringLiteral("last_error")),
                                  QJsonValue(QJsonValue::Null), waitMs);
        QCOMPARE(status(env).value(QStringLiteral("active")), QJsonValue(true));
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
        QTRY_VERIFY_WITH_TIMEOUT(env.allInhibitors().isEmpty(), waitMs);
    }

    // The keeper ends on its boot clock; the session runs by the wall clock, which was set back an
    // hour: the session still has that hour, so it takes the hold again for it.
    void keeperTimeoutBeforeTheWallClockDeadlineIsTakenAgain()
    {
        if (!QFileInfo::exists(libfaketime))
            QSKIP("libfaketime is not installed");
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings({{QStringLiteral("hasLaunched"), true}}));
        {
            // An "on" window that began 15 minutes ago less 20 seconds: a session of at most 20 seconds.
            orvane::SettingsStore store(env.settingsPath());
            // The store lives in a block of its own, so it is gone before the application opens
            // the same settings.
            QVERIFY(store.setBoolean(QStringLiteral("agentControlEnabled"), true).ok());
            const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            // The window lasts 15 minutes, or 900 seconds. With now at 10000 it starts at 9120 and
            // ends at 10020, so the application has to be up within those 20 seconds to find it
            // open.
            QVERIFY(
                orvane::saveSchedules(store, {orvane::AwakeSchedule{QUuid::createUuid(), QStringLiteral("on"),
                                                                    now - 15 * 60 + 20, 15, false}})
                    .ok());
        }
        // Declared before the application, so the directory is removed only after the application
        // object is gone.
        QTemporaryDir clockDir;
        const QString offsetFile = clockDir.filePath(QStringLiteral("offset"));
        // Opening with WriteOnly empties the file first, so it holds one offset at a time.
        const auto setOffset = [&offsetFile](const QByteArray &offset) {
            QFile file(offsetFile);
            return file.open(QIODevice::WriteOnly) && file.write(offset + '\n') > 0;
        };
        // The file has to exist before the start, because the preloaded library takes the time
        // from it from then on.
        QVERIFY(setOffset("+0"));

        AppProcess app(env, orvanePath);
        app.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvane.keeper.debug=true"));
        app.setEnvironment(QStringLiteral("LD_PRELOAD"), libfaketime);
        app.setEnvironment(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile);
        // Without this libfaketime would keep using an offset it has read for a while, and the
        // change below would take effect late.
        app.setEnvironment(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        // Leaves the monotonic clock alone, so the change moves the wall clock only.
        app.setEnvironment(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        // One snapshot of the locks: the list may change between two calls.
        QList<DBusTestEnvironment::Inhibitor> held;
        QTRY_VERIFY2_WITH_TIMEOUT((held = env.logindInhibitors()).size() == 1,
                                  app.standardError().constData(), waitMs);
        const quint32 keeper = held.first().pid;
        // Set only once the first keeper holds: its short timeout is fixed by then, while the
        // session's end moves an hour away.
        QVERIFY(setOffset("-1h"));

        // Twice the usual wait, because the first keeper has to run out its up to 20 seconds
        // before another can follow.
        QTRY_VERIFY2_WITH_TIMEOUT((held = env.logindInhibitors()).size() == 1 && held.first().pid != keeper,
                                  app.standardError().constData(), 2 * waitMs);
        double timeout = -1;
        QTRY_VERIFY_WITH_TIMEOUT((timeout = keeperTimeout(app, held.first().pid)) >= 0, waitMs);
        // When the first keeper ends, about the whole hour that was set back remains, so some 3600
        // seconds are expected. Up to 60 less allows for delays, and up to 10 more for a keeper
        // that ended a little early.
        QVERIFY2(timeout > 3600 - 60 && timeout < 3600 + 10, qPrintable(QString::number(timeout)));
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
        QTRY_VERIFY_WITH_TIMEOUT(env.logindInhibitors().isEmpty(), waitMs);
    }

    void holdThatCannotBeHadAgainEndsTheSessionWithItsFailure()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::GnomeSessionManager}), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                   {QStringLiteral("durationMinutes"), 30},
                                   {QStringLiteral("keepDisplayAwake"), false},
                                   {QStringLiteral("agentControlEnabled"), true},
                                   {QStringLiteral("hasLaunched"), true}}));
        AppProcess app(env, orvanePath);
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(env.inhibitors(Service::GnomeSessionManager).size(), 1, waitMs);
        // Checked before the service goes, so that the false polled for below is known to be a
        // change.
        QCOMPARE(status(env).value(QStringLiteral("active")), QJsonValue(true));

        env.stopService(Service::GnomeSessionManager); // and nothing else to hold with
        QJsonObject state;
        QTRY_VERIFY_WITH_TIMEOUT((state = status(env)).value(QStringLiteral("active")) == QJsonValue(false),
                                 waitMs);
        const QString error = state.value(QStringLiteral("last_error")).toString();
        // Only the end of the message is compared; how it begins is left open.
        QVERIFY2(error.endsWith(QStringLiteral("could not keep the awake session (4).")), qPrintable(error));
        // An ended session must not leave its old deadline in the status.
        QCOMPARE(state.value(QStringLiteral("deadline")), QJsonValue(QJsonValue::Null));
        // Losing the hold ends the session, not the application, which must still stop in the
        // ordinary way.
        QVERIFY(app.isRunning());
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    }
};

QTEST_GUILESS_MAIN(TestHeldSession)
#include "tst_heldsession.moc"
