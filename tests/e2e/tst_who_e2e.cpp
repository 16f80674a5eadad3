// SPDX-License-Identifier: MIT
// `orvane who` as a real process against logind and GNOME's session manager on private buses:
// the locks of other programs (real `systemd-inhibit` clients) and the keeper's own, with and
// without a running Orvane.
#include "AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace orvane::test;
using Service = DBusTestEnvironment::Service;

namespace {

// What one `orvane` run left behind. exitCode stays -1 unless the process ended normally within
// the time limit, so a failed start, a crash or a timeout can never equal an expected 0 or 3.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The name on the keeper's logind lock. A test also gives it to a `systemd-inhibit` lock, so there
// only the pid tells the two apart.
const QString keeperName = QStringLiteral("Orvane: keep computer awake");

} // namespace

// Each test builds its own environment with startEnvironment(), takes holds as other programs with
// holdLogind() and holdGnome(), runs `orvane` to its end and compares what it printed. The holds
// live as long as the processes in m_holders, and cleanup() ends both them and the environment
// before the next test or data row.
class TestWhoEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    // Each process is itself the hold: when it ends, its lock or inhibitor goes. Declared after
    // m_env, so the holders are also destroyed before the environment they run in.
    std::vector<std::unique_ptr<QProcess>> m_holders;

    // Must come first in a test, since the other helpers dereference m_env without a check. On
    // failure the reason goes to the log and the caller's QVERIFY ends the test.
    bool startEnvironment(const QList<Service> &services)
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start(services)) {
            qWarning("%s", qPrintable(m_env->errorString()));
            return false;
        }
        return true;
    }

    // Asks logind afresh on each call and compares the name only. A second lock under a name
    // already held therefore cannot be seen arriving this way.
    bool logindHolds(const QString &who) const
    {
        for (const DBusTestEnvironment::Inhibitor &lock : m_env->logindInhibitors()) {
            if (lock.who == who)
                return true;
        }
        return false;
    }

    // Another program's lock, taken as users take one from a shell; its pid is the holder's.
    qint64 holdLogind(const QString &who, const QString &what, const QString &mode, const QString &why)
    {
        auto holder = std::make_unique<QProcess>();
        m_env->prepare(*holder);
        // `systemd-inhibit` keeps the lock while its command runs; the ten-minute sleep outlasts
        // the waits here, and cleanup() ends it sooner.
        holder->start(QStringLiteral("systemd-inhibit"),
                      {QStringLiteral("--what=") + what, QStringLiteral("--who=") + who,
                       QStringLiteral("--why=") + why, QStringLiteral("--mode=") + mode,
                       QStringLiteral("sleep"), QStringLiteral("600")});
        // The process object is dropped here, and 0 is no valid pid, so the callers' `> 0` checks
        // fail.
        if (!holder->waitForStarted(30000))
            return 0;
        // A started process has not yet taken its lock, so wait until logind lists it. The loop
        // also ends early if the holder exits, for instance because its lock was refused.
        QDeadlineTimer deadline(30000);
        while (!logindHolds(who) && !deadline.hasExpired() && holder->state() == QProcess::Running)
            QTest::qWait(20);
        // Asked once more, because the loop may have ended by the deadline or the holder's exit
        // rather than by finding the lock.
        const qint64 pid = logindHolds(who) ? holder->processId() : 0;
        // Kept even when the lock never showed, so that cleanup() ends the process in either case.
        m_holders.push_back(std::move(holder));
        return pid;
    }

    // A GNOME session inhibitor of another program, held while that program runs.
    bool holdGnome(const QString &appId, quint32 flags, const QString &reason)
    {
        auto holder = std::make_unique<QProcess>();
        m_env->prepare(*holder);
        // The inhibitor lasts only as long as the bus connection that made it, so the script
        // sleeps on after the call. Inhibit() waits for its reply, and an error would end the
        // script before the print: "held" means the inhibitor exists. The flush is needed because
        // Python buffers output to a pipe. The script receives the application, the reason and
        // then the flags, not in this method's parameter order.
        holder->start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, time, dbus\n"
                            "bus = dbus.SessionBus()\n"
                            "sm = bus.get_object('org.gnome.SessionManager', '/org/gnome/SessionManager')\n"
                            "sm.Inhibit(sys.argv[1], dbus.UInt32(0), sys.argv[2], dbus.UInt32(sys.argv[3]),\n"
                            "           dbus_interface='org.gnome.SessionManager')\n"
                            "print('held', flush=True)\n"
                            "time.sleep(600)\n"),
             appId, reason, QString::number(flags)});
        // Its line may come in more than one piece.
        QDeadlineTimer said(30000);
        // Short waits let the deadline and the process state be checked between the pieces.
        while (!holder->canReadLine() && !said.hasExpired() && holder->state() != QProcess::NotRunning)
            holder->waitForReadyRead(100);
        const bool held = holder->canReadLine() && holder->readLine() == "held\n";
        // If the call failed, Python's traceback on standard error says why.
        if (!held)
            qWarning("the GNOME holder did not hold: %s", holder->readAllStandardError().constData());
        m_holders.push_back(std::move(holder));
        return held;
    }

    // Blocks until the command ends, so its output is complete when compared. A non-zero exit is a
    // result like any other, left to the caller to judge.
    Outcome orvane(const QStringList &arguments, const QMap<QString, QString> &variables = {}) const
    {
        QProcess process;
        m_env->prepare(process);
        // Changes a copy and sets it back, because setProcessEnvironment() replaces the whole
        // environment and what prepare() put there has to survive.
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        // These take precedence over LANG when the message language is chosen; values inherited
        // from the developer's shell would change the texts the tests expect.
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // Applied last so that a caller's value wins: the German row puts back the LANGUAGE
        // removed just above.
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVANE_EXECUTABLE), arguments);
        Outcome outcome;
        // False for a timeout as well as for a process that never started; a crash is sorted out
        // by exitStatus(). Output that arrived before the kill is still returned, which helps a
        // failing comparison show what happened.
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            outcome.exitCode = process.exitCode();
        else
            process.kill();
        outcome.out = process.readAllStandardOutput();
        outcome.err = process.readAllStandardError();
        return outcome;
    }

    // Gives an empty array when the command fails or prints anything other than exactly one line.
    // Callers compare the size with 3 or 5 first, so such a failure shows up there.
    QJsonArray holdsJson() const
    {
        const Outcome outcome = orvane({QStringLiteral("who"), QStringLiteral("--json")});
        if (outcome.exitCode != 0 || outcome.out.count('\n') != 1)
            return {};
        return QJsonDocument::fromJson(outcome.out).object().value(QStringLiteral("holds")).toArray();
    }

    // Matches the source too, since logind and GNOME entries share one array. Without a match the
    // object is empty and its pid reads as 0, which differs from any real holder's.
    static QJsonObject holdOf(const QJsonArray &holds, const QString &who, const QString &source)
    {
        for (const QJsonValue &hold : holds) {
            if (hold[QStringLiteral("who")].toString() == who &&
                hold[QStringLiteral("source")].toString() == source)
                return hold.toObject();
        }
        return {};
    }

private Q_SLOTS:
    // QtTest calls this after each test function and each data row, also when a QVERIFY returned
    // early. The holders go first, while the buses they are connected to still run, and each is
    // waited for so that none outlives the environment.
    void cleanup()
    {
        for (const std::unique_ptr<QProcess> &holder : m_holders) {
            holder->kill();
            holder->waitForFinished(30000);
        }
        m_holders.clear();
        m_env.reset();
    }

    // Nobody runs Orvane: the command reads the lists itself.
    void listsOtherProgramsWithoutOrvane()
    {
        QVERIFY(startEnvironment({Service::Logind, Service::GnomeSessionManager}));
        const qint64 backup = holdLogind(QStringLiteral("Backup"), QStringLiteral("idle"),
                                         QStringLiteral("block"), QStringLiteral("Copying files"));
        const qint64 updater = holdLogind(QStringLiteral("Updater"), QStringLiteral("shutdown:sleep"),
                                          QStringLiteral("delay"), QStringLiteral("Installing updates"));
        QVERIFY(backup > 0 && updater > 0);
        // GNOME's flags are bits: 4 stands for suspend and 8 for idle, so 4 | 8 = 12 is printed as
        // "suspend:idle" and appears as 12 in the JSON.
        QVERIFY(holdGnome(QStringLiteral("org.gnome.Nautilus"), 4 | 8, QStringLiteral("Copying 3 files")));

        const Outcome outcome = orvane({QStringLiteral("who")});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.err.isEmpty(), outcome.err);
        QList<QByteArray> lines = outcome.out.split('\n');
        // Splitting text that ends in a newline leaves an empty last element. Taking it off checks
        // that final newline and leaves only the real lines.
        QCOMPARE(lines.takeLast(), QByteArray());
        // Sorted so the test does not depend on the order in which the holds are listed. The
        // comparison is by bytes, capitals before small letters: Backup, Updater,
        // org.gnome.Nautilus.
        std::sort(lines.begin(), lines.end());
        QCOMPARE(lines, (QList<QByteArray>{
                            "Backup (pid " + QByteArray::number(backup) +
                                ", systemd-inhibit) blocks idle: Copying files",
                            "Updater (pid " + QByteArray::number(updater) +
                                ", systemd-inhibit) delays shutdown:sleep: Installing updates",
                            "org.gnome.Nautilus inhibits suspend:idle in the GNOME session: Copying 3 files",
                        }));

        const QJsonArray holds = holdsJson();
        QCOMPARE(holds.size(), 3);
        const QJsonObject lock = holdOf(holds, QStringLiteral("Backup"), QStringLiteral("logind"));
        QCOMPARE(lock[QStringLiteral("pid")].toInteger(), backup);
        QCOMPARE(lock[QStringLiteral("mode")].toString(), QStringLiteral("block"));
        // The holder was started by this test and so runs as the same user.
        QCOMPARE(lock[QStringLiteral("uid")].toInteger(), qint64(::getuid()));
        // Just started: its start time is known, and it is no forgotten hold.
        QVERIFY(lock[QStringLiteral("held_since")].isString());
        QCOMPARE(lock[QStringLiteral("possibly_forgotten")].toBool(), false);
        const QJsonObject inhibitor =
            holdOf(holds, QStringLiteral("org.gnome.Nautilus"), QStringLiteral("gnome-session"));
        QCOMPARE(inhibitor[QStringLiteral("flags")].toInt(), 12);
        for (const QJsonValue &hold : holds)
            QCOMPARE(hold[QStringLiteral("orvane")].toBool(), false);
    }

    // A running session's keeper holds a logind lock and a GNOME inhibitor, both marked; a lock of
    // another program under Orvane's name is not. When Orvane quits, its holds leave the list.
    void marksOrvaneOwnWhileASessionRuns()
    {
        QVERIFY(startEnvironment({Service::Logind, Service::GnomeSessionManager}));
        QVERIFY(holdLogind(QStringLiteral("Backup"), QStringLiteral("idle"), QStringLiteral("block"),
                           QStringLiteral("Copying files")) > 0);
        QVERIFY(holdLogind(QStringLiteral("Video"), QStringLiteral("sleep"), QStringLiteral("delay"),
                           QStringLiteral("Playing")) > 0);
        // Taken before Orvane starts: holdLogind() waits by name, and the keeper's lock under the
        // same name would end that wait too early.
        const qint64 impostor = holdLogind(keeperName, QStringLiteral("idle"), QStringLiteral("block"),
                                           QStringLiteral("Looks like Orvane"));
        QVERIFY(impostor > 0);

        // With the display kept awake the keeper holds both: GNOME's flags and logind's idle lock.
        QVERIFY(m_env->writeSettings({{QStringLiteral("activateAtLaunch"), true},
                                      {QStringLiteral("hasLaunched"), true},
                                      {QStringLiteral("keepDisplayAwake"), true},
                                      {QStringLiteral("durationMinutes"), 60}}));
        // Started only after the settings are written, since activateAtLaunch is what begins the
        // session; no command is sent to it.
        auto app = std::make_unique<AppProcess>(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
        QVERIFY(app->start());
        QVERIFY(app->waitForHeadlessNotice());
        // No holdGnome() call in this test, so the single inhibitor awaited here can only come
        // from Orvane.
        const std::optional<DBusTestEnvironment::Inhibitor> gnome =
            m_env->waitForSingleInhibitor(Service::GnomeSessionManager, 30000);
        QVERIFY(gnome);
        qint64 keeper = 0;
        QDeadlineTimer deadline(30000);
        // The logind lock may appear later than the GNOME inhibitor, so poll for it. Of the locks
        // with the keeper's name, the one whose pid is not the impostor's is the keeper's.
        while (keeper == 0 && !deadline.hasExpired()) {
            for (const DBusTestEnvironment::Inhibitor &lock : m_env->logindInhibitors()) {
                if (lock.who == keeperName && lock.pid != quint32(impostor))
                    keeper = lock.pid;
            }
            QTest::qWait(20);
        }
        QVERIFY(keeper > 0);
        // Both holds belong to one process.
        QCOMPARE(qint64(gnome->pid), keeper);

        const QJsonArray holds = holdsJson();
        // Three `systemd-inhibit` locks, the keeper's logind lock and its GNOME inhibitor: 3 + 1 +
        // 1 = 5.
        QCOMPARE(holds.size(), 5);
        QStringList marked;
        for (const QJsonValue &hold : holds) {
            // Collecting source, name and pid of each marked entry lets one comparison show both
            // that the keeper's two holds are marked and that the impostor's is not.
            if (hold[QStringLiteral("orvane")].toBool())
                marked << QStringLiteral("%1 %2 %3")
                              .arg(hold[QStringLiteral("source")].toString(),
                                   hold[QStringLiteral("who")].toString())
                              .arg(hold[QStringLiteral("pid")].toInteger());
        }
        marked.sort();
        // toInteger() gives 0 where an entry has no pid, hence the 0 for GNOME; the text output
        // names no pid for that inhibitor either.
        QCOMPARE(marked, (QStringList{QStringLiteral("gnome-session app.orvane.Orvane 0"),
                                      QStringLiteral("logind %1 %2").arg(keeperName).arg(keeper)}));

        const Outcome outcome = orvane({QStringLiteral("who")});
        QCOMPARE(outcome.exitCode, 0);
        const QByteArray keeperLine = keeperName.toUtf8() + " (pid " + QByteArray::number(keeper) +
                                      ", orvane-keeper) blocks idle: Keeping your computer awake for your "
                                      "current task (Orvane)\n";
        QVERIFY2(outcome.out.contains(keeperLine), outcome.out);
        QVERIFY2(outcome.out.contains("app.orvane.Orvane inhibits suspend:idle in the GNOME session: Keeping "
                                      "your computer awake for your current task (Orvane)\n"),
                 outcome.out);
        QVERIFY2(outcome.out.contains(", systemd-inhibit) blocks idle: Looks like Orvane\n"), outcome.out);
        // Once in each of the keeper's two reasons. The impostor's reason, "Looks like Orvane",
        // has no parentheses and does not count.
        QCOMPARE(outcome.out.count("(Orvane)"), 2);

        QCOMPARE(app->stop(SIGTERM), std::optional<int>(0));
        // Retried, because the keeper is a process of its own and its holds may go a moment after
        // Orvane has exited.
        QTRY_COMPARE_WITH_TIMEOUT(m_env->inhibitors(Service::GnomeSessionManager).size(), 0, 30000);
        // Backup, Video and the impostor remain.
        QTRY_COMPARE_WITH_TIMEOUT(m_env->logindInhibitors().size(), 3, 30000);
        const QJsonArray after = holdsJson();
        QCOMPARE(after.size(), 3);
        for (const QJsonValue &hold : after)
            QCOMPARE(hold[QStringLiteral("orvane")].toBool(), false);
    }

    // Nothing held and no logind are answers (exit 0); only a system bus out of reach is not.
    void exitStatuses_data()
    {
        QTest::addColumn<bool>("logind");
        QTest::addColumn<bool>("systemBus");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QStringList who{QStringLiteral("who")};
        const QStringList json{QStringLiteral("who"), QStringLiteral("--json")};
        QTest::newRow("nothing held") << true << true << who << QString() << 0
                                      << QByteArray("Nothing keeps the computer awake.\n") << QByteArray();
        // Only the text is translated; the exit status stays 0.
        QTest::newRow("nothing held, German")
            << true << true << who << QStringLiteral("de") << 0
            << QByteArray("Nichts hält den Computer wach.\n") << QByteArray();
        QTest::newRow("nothing held, json")
            << true << true << json << QString() << 0 << QByteArray("{\"holds\":[],\"logind_listed\":true}\n")
            << QByteArray();
        // Standard output is the same as with nothing held; the missing list is reported on
        // standard error only, so scripts reading the output are not disturbed.
        QTest::newRow("no logind") << false << true << who << QString() << 0
                                   << QByteArray("Nothing keeps the computer awake.\n")
                                   << QByteArray(
                                          "orvane who: logind did not answer; its locks are not listed\n");
        // In JSON, logind_listed tells an empty list from one that could not be read.
        QTest::newRow("no logind, json")
            << false << true << json << QString() << 0
            << QByteArray("{\"holds\":[],\"logind_listed\":false}\n")
            << QByteArray("orvane who: logind did not answer; its locks are not listed\n");
        // logind does run in this row; it is the bus address given to the command that leads
        // nowhere.
        QTest::newRow("no system bus") << true << false << who << QString() << 3 << QByteArray()
                                       << QByteArray("orvane who: the system bus cannot be reached\n");
        // With --json the error is an object on standard output, and the plain message still goes
        // to standard error.
        QTest::newRow("no system bus, json") << true << false << json << QString() << 3
                                             << QByteArray("{\"code\":\"no_system_bus\",\"error\":\"orvane "
                                                           "who: the system bus cannot be reached\"}\n")
                                             << QByteArray("orvane who: the system bus cannot be reached\n");
    }
    void exitStatuses()
    {
        QFETCH(bool, logind);
        QFETCH(bool, systemBus);
        QFETCH(QStringList, arguments);
        QFETCH(QString, language);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        // Without any service the system bus is still there, which is what separates "no logind"
        // (exit 0) from "no system bus" (exit 3).
        QVERIFY(startEnvironment(logind ? QList<Service>{Service::Logind} : QList<Service>{}));
        QMap<QString, QString> variables;
        if (!language.isEmpty())
            variables.insert(QStringLiteral("LANGUAGE"), language);
        // Set for the command alone, so the test environment keeps its own working bus. The path
        // lies in the runtime directory, where no socket of that name is made.
        if (!systemBus)
            variables.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") +
                                                                            m_env->runtimeDir() +
                                                                            QStringLiteral("/no-such-bus"));
        const Outcome outcome = orvane(arguments, variables);
        QCOMPARE(outcome.exitCode, exitCode);
        QCOMPARE(outcome.out, out);
        QCOMPARE(outcome.err, err);
    }
};

QTEST_GUILESS_MAIN(TestWhoEndToEnd)
#include "tst_who_e2e.moc"
