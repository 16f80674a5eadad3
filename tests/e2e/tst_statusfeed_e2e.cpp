// SPDX-License-Identifier: MIT
// The command line on the session bus: `orvane on`/`off` reach a running application without the
// exchange directory, and `orvane status --follow` writes a line at every change, across the
// application's end and a new start, as a status bar reads it.
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

namespace {

const QString orvanePath = QStringLiteral(ORVANE_EXECUTABLE);
constexpr int waitMs = 30000;

} // namespace

// Each test builds a fresh environment and then the application on it. Commands run as separate
// short processes through orvane(), while the follower is one long-lived process whose output
// lines() collects.
class TestStatusFeed : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    // Declared after m_env and so destroyed before it, the order cleanup() also keeps.
    std::unique_ptr<AppProcess> m_app;

    // Must succeed before startApplication(), prepare() or orvane(), which all dereference m_env.
    // The settings are written only once the services have started.
    bool startEnvironment()
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        return m_env->start({Service::Logind}) &&
               m_env->writeSettings({{QStringLiteral("agentControlEnabled"), true},
                                     {QStringLiteral("keepDisplayAwake"), false},
                                     {QStringLiteral("hasLaunched"), true}});
    }

    // On a second call the new AppProcess is built before the old one is destroyed, so the
    // follower test stops the first application beforehand.
    bool startApplication()
    {
        m_app = std::make_unique<AppProcess>(*m_env, orvanePath);
        return m_app->start() && m_app->waitForHeadlessNotice(waitMs);
    }

    // setProcessEnvironment() replaces the whole set, so TZ is added to a copy of what m_env has
    // just put there. UTC keeps the output independent of the machine's time zone.
    void prepare(QProcess &process) const
    {
        m_env->prepare(process);
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process.setProcessEnvironment(environment);
    }

    // Returns the exit code, or -1 when the process cannot start, crashes or outlasts waitMs.
    // `*err` is replaced rather than appended to, and stays untouched if the wait fails.
    int orvane(const QStringList &arguments, QByteArray *err = nullptr) const
    {
        QProcess process;
        prepare(process);
        process.start(orvanePath, arguments);
        if (!process.waitForFinished(waitMs))
            return -1;
        if (err)
            *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The follower's lines so far, waiting for `count` of them.
    static QList<QByteArray> lines(QProcess &follower, QByteArray &buffer, qsizetype count)
    {
        // `buffer` keeps everything read since the follower started and is split anew on each
        // pass, so `count` is a running total, not a number of new lines.
        QList<QByteArray> result;
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            buffer += follower.readAllStandardOutput();
            result = buffer.split('\n');
            // For example, "a\nb\npar" splits into three pieces and leaves two full lines; the
            // rest of "par" joins it on a later read.
            result.removeLast(); // what follows the last line feed
            // The result can be shorter than `count` after the deadline, or longer if more has
            // arrived, so callers compare the exact size.
            if (result.size() >= count || deadline.hasExpired())
                return result;
            follower.waitForReadyRead(100);
        }
    }

private Q_SLOTS:
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_app)
            qWarning("application stderr:\n%s", m_app->standardError().constData());
        m_app.reset();
        m_env.reset();
    }

    // With the exchange directory refused, only the bus can carry the commands.
    void commandsGoOverTheBus()
    {
        QVERIFY(startEnvironment());
        const QString appData = m_env->dataHome() + QStringLiteral("/app.orvane.Orvane");
        QVERIFY(QDir().mkpath(appData + QStringLiteral("/elsewhere")));
        // The link has to exist before the application starts.
        QVERIFY(
            QFile::link(appData + QStringLiteral("/elsewhere"), appData + QStringLiteral("/AgentBridge")));
        QVERIFY(startApplication());

        QByteArray err;
        QCOMPARE(orvane({QStringLiteral("on"), QStringLiteral("30")}, &err), 0);
        // Checked without a retry: `on` may return 0 only once the inhibitor is held.
        QCOMPARE(m_env->logindInhibitors().size(), 1);
        QCOMPARE(orvane({QStringLiteral("status")}, &err), 0);
        QCOMPARE(orvane({QStringLiteral("off")}, &err), 0);
        // The release is polled, as it may follow the command's return.
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), waitMs);
        QVERIFY(err.isEmpty());
        // Nothing was written where the link points.
        QVERIFY(QDir(appData + QStringLiteral("/elsewhere")).isEmpty());
    }

    // Both rows describe the same six states in order: no application, idle, on, off, ended,
    // started again. Entry i is compared with the follower's line i.
    void followerSeesChangesAndRestarts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("text") << QStringList{QStringLiteral("--follow")}
                              << QStringList{"Orvane is not running.",
                                             "Not keeping the computer awake.",
                                             "Awake until turned off, display may sleep.",
                                             "Not keeping the computer awake.",
                                             "Orvane is not running.",
                                             "Not keeping the computer awake."};
        QTest::newRow("waybar") << QStringList{QStringLiteral("--follow"), QStringLiteral("--format"),
                                               QStringLiteral("waybar")}
                                << QStringList{"not-running", "inactive",    "active",
                                               "inactive",    "not-running", "inactive"};
    }

    void followerSeesChangesAndRestarts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QVERIFY(startEnvironment());
        QProcess follower;
        prepare(follower);
        follower.start(orvanePath, QStringList{QStringLiteral("status")} + arguments);
        QVERIFY(follower.waitForStarted());
        QByteArray buffer;
        // Waiting here ensures that the "not running" line is out before the application starts;
        // otherwise the follower might first see it running.
        QCOMPARE(lines(follower, buffer, 1).size(), 1);

        QVERIFY(startApplication());
        QCOMPARE(lines(follower, buffer, 2).size(), 2);
        QCOMPARE(orvane({QStringLiteral("on"), QStringLiteral("0")}), 0);
        QCOMPARE(lines(follower, buffer, 3).size(), 3);
        QCOMPARE(orvane({QStringLiteral("off")}), 0);
        QCOMPARE(lines(follower, buffer, 4).size(), 4);
        QCOMPARE(m_app->stop(SIGTERM), std::optional<int>(0));
        QCOMPARE(lines(follower, buffer, 5).size(), 5);
        QVERIFY(startApplication());
        const QList<QByteArray> seen = lines(follower, buffer, 6);
        QCOMPARE(seen.size(), 6);

        // Idle: nothing more is written.
        QTest::qWait(1500);
        // A seventh line is not expected, so lines() runs to its deadline and the idle check
        // covers waitMs on top of the 1.5 seconds.
        const QList<QByteArray> later = lines(follower, buffer, 7);
        QVERIFY2(later.size() == 6, later.join('\n').constData());

        for (qsizetype i = 0; i < seen.size(); ++i) {
            if (arguments.contains(QStringLiteral("waybar"))) {
                // What Waybar's custom module reads with return-type json: one object per line.
                QJsonParseError error{};
                // A line with anything after its first object fails to parse, and valid JSON that
                // is no object gives an empty one, which fails the "class" comparison.
                const QJsonObject object = QJsonDocument::fromJson(seen.at(i), &error).object();
                QVERIFY2(error.error == QJsonParseError::NoError, seen.at(i).constData());
                QCOMPARE(object.value(QStringLiteral("class")).toString(), expected.at(i));
                QCOMPARE(object.value(QStringLiteral("alt")).toString(), expected.at(i));
                // `text` may be empty but must be a string, whereas `tooltip` must have content.
                QVERIFY(object.value(QStringLiteral("text")).isString());
                QVERIFY(!object.value(QStringLiteral("tooltip")).toString().isEmpty());
            } else {
                QCOMPARE(QString::fromUtf8(seen.at(i)), expected.at(i));
            }
        }
        // The follower outlives the application by design, so the test has to end it.
        follower.terminate();
        QVERIFY(follower.waitForFinished(waitMs));
    }
};

QTEST_GUILESS_MAIN(TestStatusFeed)
#include "tst_statusfeed_e2e.moc"
