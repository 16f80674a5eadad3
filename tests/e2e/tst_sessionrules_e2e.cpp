// SPDX-License-Identifier: MIT
// Sessions bound to a process's life and sessions that end at a clock time, through the real
// headless application and the real command line (on the session bus, and through the exchange
// directory where no bus is there), with the keeper's inhibitors taken from mocked services.
#include "AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

using namespace orvane::test;
using Service = DBusTestEnvironment::Service;

namespace {

struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QString rfc3339(double at)
{
    return QDateTime::fromSecsSinceEpoch(qint64(at), Qt::UTC).toString(Qt::ISODate);
}

} // namespace

class TestSessionRulesEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    std::unique_ptr<AppProcess> m_app;
    QTemporaryDir m_work;
    QList<QProcess *> m_processes;

    QString exchange() const { return m_env->dataHome() + QStringLiteral("/app.orvane.Orvane/AgentBridge"); }
    QString work(const QString &name) const { return m_work.filePath(name); }
    int held() const { return int(m_env->inhibitors(Service::GnomeSessionManager).size()); }

    /// Variables for the application and every command line (a faked clock, a time zone).
    QMap<QString, QString> m_variables;

    bool startApplication()
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start({Service::Logind, Service::GnomeSessionManager})) {
            qWarning("%s", qPrintable(m_env->errorString()));
            return false;
        }
        m_env->writeSettings({{QStringLiteral("agentControlEnabled"), true},
                              {QStringLiteral("hasLaunched"), true},
                              {QStringLiteral("keepDisplayAwake"), false}});
        m_app = std::make_unique<AppProcess>(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
        for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
            m_app->setEnvironment(it.key(), it.value());
        if (!m_app->start() || !m_app->waitForHeadlessNotice())
            return false;
        QDeadlineTimer deadline(60000);
        while (!QFileInfo(exchange()).isDir() && !deadline.hasExpired())
            QTest::qWait(20);
        return QFileInfo(exchange()).isDir();
    }

    void prepare(QProcess &process, bool throughFiles = false) const
    {
        m_env->prepare(process);
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            environment.remove(QString::fromLatin1(name));
        for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        // No session bus: the command line takes the exchange directory.
        if (throughFiles)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + work(QStringLiteral("no-bus")));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_work.path());
    }

    Outcome orvane(const QStringList &arguments, bool throughFiles = false) const
    {
        QProcess process;
        prepare(process, throughFiles);
        process.start(QStringLiteral(ORVANE_EXECUTABLE), arguments);
        Outcome outcome;
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            outcome.exitCode = process.exitCode();
        else
            process.kill();
        process.waitForFinished(30000);
        outcome.out = process.readAllStandardOutput();
        outcome.err = process.readAllStandardError();
        return outcome;
    }

    QJsonObject status() const
    {
        const Outcome outcome = orvane({QStringLiteral("status"), QStringLiteral("--json")});
        return QJsonDocument::fromJson(outcome.out).object();
    }
    bool active() const { return status().value(QStringLiteral("active")).toBool(); }

    // A process of the test's own, started by `program`; it is ended at cleanup if still there.
    QProcess *spawn(const QString &program, const QStringList &arguments)
    {
        auto *process = new QProcess(this);
        m_env->prepare(*process);
        process->setWorkingDirectory(m_work.path());
        process->start(program, arguments);
        process->waitForStarted(30000);
        m_processes << process;
        return process;
    }

    // `orvane run` whose command writes its process id to `name`, then waits to be ended.
    QProcess *startRun(const QString &name)
    {
        auto *run = new QProcess(this);
        prepare(*run);
        run->start(QStringLiteral(ORVANE_EXECUTABLE),
                   {QStringLiteral("run"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("echo $$ > %1.tmp && mv %1.tmp %1; exec sleep 60").arg(name)});
        m_processes << run;
        return run;
    }

    qint64 pidIn(const QString &name) const
    {
        QDeadlineTimer deadline(60000);
        while (!QFileInfo::exists(work(name)) && !deadline.hasExpired())
            QTest::qWait(20);
        QFile file(work(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    // The session ends on its own, within the test's patience: the rule fired in the application.
    bool endsByItself(int timeoutMs = 20000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (held() > 0 && !deadline.hasExpired())
            QTest::qWait(20);
        return held() == 0;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_work.isValid()); }

    void cleanup()
    {
        for (QProcess *process : std::as_const(m_processes)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(30000);
            }
            delete process;
        }
        m_processes.clear();
        for (const char *name : {"a", "b"})
            QFile::remove(work(QString::fromLatin1(name)));
        if (QTest::currentTestFailed() && m_app)
            qWarning("application stderr:\n%s", m_app->standardError().constData());
        if (m_app && m_app->isRunning())
            m_app->stop(SIGTERM);
        m_app.reset();
        m_env.reset();
        m_variables.clear();
    }

    void processHolds_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("throughFiles");
        for (const char *scenario :
             {"live pid, then it exits", "SIGKILL of run", "two overlapping runs", "pid gone before the call",
              "another user's pid", "pid plus an end time", "turning off ends the hold"})
            QTest::newRow(scenario) << QString::fromLatin1(scenario) << false;
        QTest::newRow("live pid, through the exchange directory")
            << QStringLiteral("live pid, then it exits") << true;
        QTest::newRow("another user's pid, through the exchange directory")
            << QStringLiteral("another user's pid") << true;
    }

    void processHolds()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, throughFiles);
        QVERIFY(startApplication());
        const QString onPid = QStringLiteral("--while-pid");

        if (scenario == QLatin1String("live pid, then it exits")) {
            QProcess *sleeper = spawn(QStringLiteral("sleep"), {QStringLiteral("60")});
            const Outcome on =
                orvane({QStringLiteral("on"), onPid, QString::number(sleeper->processId())}, throughFiles);
            QCOMPARE(on.exitCode, 0);
            QCOMPARE(on.out, QStringLiteral("Awake while process %1 runs, display may sleep.\n")
                                 .arg(sleeper->processId())
                                 .toUtf8());
            QCOMPARE(held(), 1);
            QCOMPARE(status().value(QStringLiteral("deadline")), QJsonValue(QJsonValue::Null));
            sleeper->terminate();
            QVERIFY(endsByItself());
            QVERIFY(!active());
        } else if (scenario == QLatin1String("SIGKILL of run")) {
            QProcess *run = startRun(QStringLiteral("a"));
            const qint64 child = pidIn(QStringLiteral("a"));
            QVERIFY(child > 0);
            QCOMPARE(held(), 1);
            ::kill(pid_t(run->processId()), SIGKILL);
            QVERIFY(run->waitForFinished(30000));
            // The command still runs, and holds; when it ends, nobody needs to turn anything off.
            QVERIFY(active());
            ::kill(pid_t(child), SIGTERM);
            QVERIFY(endsByItself());
            QVERIFY(!active());
        } else if (scenario == QLatin1String("two overlapping runs")) {
            QProcess *first = startRun(QStringLiteral("a"));
            QProcess *second = startRun(QStringLiteral("b"));
            const qint64 a = pidIn(QStringLiteral("a"));
            const qint64 b = pidIn(QStringLiteral("b"));
            QVERIFY(a > 0 && b > 0);
            ::kill(pid_t(a), SIGTERM);
            QVERIFY(first->waitForFinished(30000));
            QCOMPARE(first->exitCode(), 128 + SIGTERM);
            QVERIFY(active());
            QCOMPARE(held(), 1);
            ::kill(pid_t(b), SIGTERM);
            QVERIFY(second->waitForFinished(30000));
            QVERIFY(!active());
            QVERIFY(endsByItself());
            // One hold all along, without a gap.
            QCOMPARE(m_env->heldCountHistory(Service::GnomeSessionManager), (QList<int>{1, 0}));
        } else if (scenario == QLatin1String("pid gone before the call")) {
            QProcess *done = spawn(QStringLiteral("true"), {});
            const qint64 pid = done->processId();
            QVERIFY(done->waitForFinished(30000));
            const Outcome on = orvane({QStringLiteral("on"), onPid, QString::number(pid)}, throughFiles);
            QCOMPARE(on.exitCode, 1);
            QCOMPARE(on.err, QStringLiteral("No process %1 runs.\n").arg(pid).toUtf8());
            QVERIFY(!active());
            QVERIFY(m_env->heldCountHistory(Service::GnomeSessionManager).isEmpty());
        } else if (scenario == QLatin1String("another user's pid")) {
            // A process that becomes nobody's without starting a program afterwards: where the
            // root folder is the owner's alone (a fresh CI root), nobody could not load one.
            QProcess *nobody = spawn(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import os, time\n"
                                                      "os.setgroups([]); os.setresgid(65534, 65534, 65534)\n"
                                                      "os.setresuid(65534, 65534, 65534)\n"
                                                      "print('nobody', flush=True)\n"
                                                      "time.sleep(60)\n")});
            // Its line may come in more than one piece.
            QDeadlineTimer said(30000);
            while (!nobody->canReadLine() && !said.hasExpired())
                nobody->waitForReadyRead(100);
            QCOMPARE(nobody->readLine(), QByteArray("nobody\n"));
            QVERIFY(nobody->state() == QProcess::Running);
            const Outcome on =
                orvane({QStringLiteral("on"), onPid, QString::number(nobody->processId())}, throughFiles);
            QCOMPARE(on.exitCode, 1);
            QCOMPARE(
                on.err,
                QStringLiteral("Process %1 belongs to another user.\n").arg(nobody->processId()).toUtf8());
            QVERIFY(!active());
            QVERIFY(m_env->heldCountHistory(Service::GnomeSessionManager).isEmpty());
        } else if (scenario == QLatin1String("pid plus an end time")) {
            QProcess *sleeper = spawn(QStringLiteral("sleep"), {QStringLiteral("60")});
            const double until = std::ceil(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0) + 3;
            const Outcome on = orvane({QStringLiteral("on"), onPid, QString::number(sleeper->processId()),
                                       QStringLiteral("--until"), rfc3339(until), QStringLiteral("--json")});
            QCOMPARE(on.exitCode, 0);
            QCOMPARE(QJsonDocument::fromJson(on.out).object().value(QStringLiteral("deadline")).toString(),
                     rfc3339(until));
            // The end time comes first; the process runs on.
            QVERIFY(endsByItself());
            QCOMPARE(sleeper->state(), QProcess::Running);
            QVERIFY(!active());
        } else if (scenario == QLatin1String("turning off ends the hold")) {
            QProcess *sleeper = spawn(QStringLiteral("sleep"), {QStringLiteral("60")});
            QCOMPARE(orvane({QStringLiteral("on"), onPid, QString::number(sleeper->processId())}).exitCode,
                     0);
            QCOMPARE(orvane({QStringLiteral("off")}).exitCode, 0);
            QVERIFY(!active());
            QVERIFY(endsByItself());
            // Neither a start of its own later nor the process's end brings it back or ends it.
            QCOMPARE(orvane({QStringLiteral("on"), QStringLiteral("60")}).exitCode, 0);
            sleeper->terminate();
            QVERIFY(sleeper->waitForFinished(30000));
            QVERIFY(active());
        } else {
            QFAIL("unknown scenario");
        }
    }

    // The command that `run` starts once its hold is in place has the signal dispositions it
    // would have without `run`: nothing that `run` ignores for itself leaks into it.
    void runLeavesTheCommandsSignalsAlone()
    {
        QVERIFY(startApplication());
        const QStringList look{QStringLiteral("grep"), QStringLiteral("-E"), QStringLiteral("^Sig(Ign|Blk)"),
                               QStringLiteral("/proc/self/status")};
        QProcess direct;
        prepare(direct);
        direct.start(look.first(), look.mid(1));
        QVERIFY(direct.waitForFinished(30000));
        const Outcome run = orvane(QStringList{QStringLiteral("run"), QStringLiteral("--")} + look);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, direct.readAllStandardOutput());
    }

    // The hold of `run` bears the command's name from the start, though it is taken while the
    // child still waits to become the command.
    void runNamesItsHoldAfterTheCommand()
    {
        QVERIFY(startApplication());
        const Outcome run = orvane(
            {QStringLiteral("run"), QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("0.3")});
        QCOMPARE(run.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(status().value(QStringLiteral("last_error")).toString(),
                                  QStringLiteral("Ended: sleep has finished."), 20000);
    }

    // --until HH:MM gives its next occurrence; a time past or more than a day ahead is refused
    // before anything is asked (exit 2).
    void untilAClockTime()
    {
        QVERIFY(startApplication());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QTime clock = QTime(now.time().hour(), now.time().minute()).addSecs(2 * 3600);
        QDateTime expected(now.date(), clock, Qt::UTC);
        if (expected <= now)
            expected = expected.addDays(1);
        const Outcome on = orvane({QStringLiteral("on"), QStringLiteral("--until"),
                                   clock.toString(QStringLiteral("HH:mm")), QStringLiteral("--json")});
        QCOMPARE(on.exitCode, 0);
        const QJsonObject payload = QJsonDocument::fromJson(on.out).object();
        QCOMPARE(payload.value(QStringLiteral("active")), QJsonValue(true));
        QCOMPARE(payload.value(QStringLiteral("deadline")).toString(), expected.toString(Qt::ISODate));
        QCOMPARE(held(), 1);

        const double past = double(now.toSecsSinceEpoch()) - 60;
        Outcome refused = orvane({QStringLiteral("on"), QStringLiteral("--until"), rfc3339(past)});
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(refused.err, QStringLiteral("orvane on: %1 is in the past\n").arg(rfc3339(past)).toUtf8());
        const double far = double(now.toSecsSinceEpoch()) + 25 * 3600;
        refused = orvane({QStringLiteral("on"), QStringLiteral("--until"), rfc3339(far)});
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(refused.err,
                 QStringLiteral("orvane on: %1 is more than 24 hours ahead\n").arg(rfc3339(far)).toUtf8());
        // The session as it was.
        QCOMPARE(status().value(QStringLiteral("deadline")).toString(), expected.toString(Qt::ISODate));
    }

    // In Berlin at 01:50 on the night summer time begins, "until 03:30" is 40 minutes away, not
    // 100. The clock set back an hour does not stretch the session; moved past 03:30 it ends it.
    // The application and the command line run on one faked wall clock (libfaketime); the boot
    // clock is the real one.
    void untilAcrossTheStartOfSummerTime()
    {
        const QString libfaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
        if (!QFileInfo::exists(libfaketime))
            QSKIP("libfaketime is not installed");
        const qint64 nightOfTheChange =
            QDateTime::fromString(QStringLiteral("2027-03-28T00:50:00Z"), Qt::ISODate)
                .toSecsSinceEpoch(); // 01:50 CET
        const QString offsetFile = work(QStringLiteral("clock-offset"));
        const auto setClock = [&offsetFile](qint64 to) {
            QFile file(offsetFile);
            const qint64 offset = to - QDateTime::currentSecsSinceEpoch();
            return file.open(QIODevice::WriteOnly) &&
                   file.write((offset >= 0 ? "+" : "") + QByteArray::number(offset) + '\n') > 0;
        };
        QVERIFY(setClock(nightOfTheChange));
        m_variables = {{QStringLiteral("LD_PRELOAD"), libfaketime},
                       {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile},
                       {QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1")},
                       {QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1")},
                       {QStringLiteral("TZ"), QStringLiteral("Europe/Berlin")}};
        QVERIFY(startApplication());

        const Outcome on = orvane({QStringLiteral("on"), QStringLiteral("--until"), QStringLiteral("03:30"),
                                   QStringLiteral("--json")});
        QCOMPARE(on.exitCode, 0);
        const QString end = QStringLiteral("2027-03-28T01:30:00Z"); // 03:30 CEST
        QCOMPARE(QJsonDocument::fromJson(on.out).object().value(QStringLiteral("deadline")).toString(), end);
        QCOMPARE(held(), 1);

        QVERIFY(setClock(nightOfTheChange - 3600)); // set back an hour
        QJsonObject state = status();
        QCOMPARE(state.value(QStringLiteral("active")), QJsonValue(true));
        QCOMPARE(state.value(QStringLiteral("deadline")).toString(), end);

        QVERIFY(setClock(nightOfTheChange + 40 * 60 + 5)); // past 03:30 CEST
        QVERIFY(endsByItself());
        QVERIFY(!active());
    }

    // The end comes by the wall clock: a short --until ends the session with nobody turning it off.
    void untilEndsTheSession()
    {
        QVERIFY(startApplication());
        const double until = std::ceil(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0) + 3;
        QCOMPARE(orvane({QStringLiteral("on"), QStringLiteral("--until"), rfc3339(until)}, true).exitCode, 0);
        QCOMPARE(held(), 1);
        QVERIFY(endsByItself());
        QVERIFY(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 >= until - 1.0);
        QVERIFY(!active());
    }
};

QTEST_GUILESS_MAIN(TestSessionRulesEndToEnd)
#include "tst_sessionrules_e2e.moc"
