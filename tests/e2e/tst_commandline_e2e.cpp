// SPDX-License-Identifier: MIT
// The command line against the real headless application: `orvane status`, `on`, `off`,
// `schedule`, `schedules`, `cancel` and `run`, through the exchange directory; the application's
// keeper takes its inhibitors from mocked services on private buses.
#include "AppProcess.h"
#include "agent/Rfc3339.h"
#include "support/DBusTestEnvironment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <optional>

using namespace orvane::test;
using Service = DBusTestEnvironment::Service;

namespace {

// Runs the command line as separate processes against a real headless application and checks exit
// status, both output streams, the settings file and the inhibitors the mocked services hold. A
// test begins with startEnvironment() or startApplication(), which set up m_env; orvane() then
// prepares a process in it, and finish() waits for its end and fills an Outcome. Tests that act
// while a command runs start their own QProcess, steer it with marker files in m_work and hand it
// to finish(). m_work outlives the single test, so cleanup() deletes the marker files as well as
// ending the application and dropping the environment.
struct Outcome
{
    int exitCode = -1; ///< -1 when it crashed or did not end
    QByteArray out;
    QByteArray err;
    // Counted from just before the launch until finish() has seen the end, so it includes the
    // program's start-up.
    qint64 elapsedMs = 0;
};

// Gives an empty object unless the output is exactly one line with its newline: `{"a":1}\n` is
// parsed, the same text without the newline or with a second line is not. Comparisons with an
// expected field then fail.
QJsonObject jsonLine(const QByteArray &out)
{
    // One line, for scripts.
    if (!out.endsWith('\n') || out.count('\n') != 1)
        return {};
    return QJsonDocument::fromJson(out).object();
}

} // namespace

class TestCommandLineEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    // Declared after m_env and so destroyed before it: the application goes while the buses it is
    // connected to are still there. cleanup() keeps the same order.
    std::unique_ptr<AppProcess> m_app;
    // The working directory of the processes that prepare() sets up, which lets scripts use plain
    // names such as `go` that the tests reach through work().
    QTemporaryDir m_work;

    // Several tests take the absence of this directory as proof that no request was written, so
    // the path has to match the one the application and the bridge client use.
    QString exchange() const { return m_env->dataHome() + QStringLiteral("/app.orvane.Orvane/AgentBridge"); }
    QString work(const QString &name) const { return m_work.filePath(name); }

    QList<DBusTestEnvironment::Inhibitor> gnome() const
    {
        // In GNOME's session manager interface flag 4 holds off suspend and flag 8 idle. The tests
        // therefore expect 4 for a session that lets the display sleep and 4 + 8 = 12 for one that
        // keeps it awake.
        return m_env->inhibitors(Service::GnomeSessionManager);
    }

    // Mocked services without the application: enough for tests in which a command has to find
    // nobody running or needs no answer. On failure the reason goes to the log, as the caller sees
    // only false.
    bool startEnvironment()
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start({Service::Logind, Service::GnomeSessionManager})) {
            qWarning("%s", qPrintable(m_env->errorString()));
            return false;
        }
        return true;
    }

    // The display switch is off unless `settings` says otherwise, so that the sessions of these
    // tests hold the system only.
    bool startApplication(bool agentControlEnabled, const QVariantMap &settings = {})
    {
        if (!startEnvironment())
            return false;
        QVariantMap values{{QStringLiteral("agentControlEnabled"), agentControlEnabled},
                           {QStringLiteral("hasLaunched"), true},
                           {QStringLiteral("keepDisplayAwake"), false}};
        // Inserted last, so a test's own value replaces the default: keepDisplayAwake given as
        // true wins over the false above.
        values.insert(settings);
        m_env->writeSettings(values);
        // Data values as the application stores them.
        QSettings stored(m_env->settingsPath(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // Only byte arrays are written a second time, such as the `agentSchedules` list of
            // unreadableStoredSchedulesAreKept(); the other values stay as writeSettings() left
            // them.
            if (it.value().typeId() == QMetaType::QByteArray)
                stored.setValue(it.key(), it.value());
        }
        // Puts the values on disk before the application is launched and reads them.
        stored.sync();
        m_app = std::make_unique<AppProcess>(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
        if (!m_app->start() || !m_app->waitForHeadlessNotice())
            return false;
        QDeadlineTimer deadline(60000);
        // Polls for the directory through which commands reach the application, so that the first
        // command of a test is not sent too early. After a timeout the last look below decides.
        while (!QFileInfo(exchange()).isDir() && !deadline.hasExpired())
            QTest::qWait(20);
        return QFileInfo(exchange()).isDir();
    }

    // Sets up `process` to run in the test environment with m_work as its working directory. Call
    // it before the start, as a running process keeps the environment it was started with.
    void prepare(QProcess &process, const QMap<QString, QString> &variables = {}) const
    {
        m_env->prepare(process);
        QProcessEnvironment environment = process.processEnvironment();
        // Sentences in a known zone and language; the executable for scripts that `run` starts.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        environment.insert(QStringLiteral("ORVANE"), QStringLiteral(ORVANE_EXECUTABLE));
        // LANGUAGE, LC_ALL and LC_MESSAGES outrank LANG when the language of messages is chosen,
        // so one left over from the test runner would change the sentences compared here. APPIMAGE
        // and APPDIR are what an AppImage sets for the program it runs, and would describe the
        // runner's surroundings.
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "APPIMAGE", "APPDIR"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // Applied last, so a test can override what was set or removed above: germanLocale()
        // replaces LANG and brings LANGUAGE back.
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_work.path());
    }

    // Waits for the end and collects both streams, also from a process that crashed or had to be
    // killed. The exit code then stays -1, which matches none of the expected ones.
    Outcome finish(QProcess &process, const QElapsedTimer &clock, int timeoutMs = 60000) const
    {
        Outcome outcome;
        // Also false for a process whose end QProcess has already noticed. Tests that start their
        // own process therefore release or signal it right before they call finish(), with no
        // event loop in between.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(30000);
        } else if (process.exitStatus() == QProcess::NormalExit) {
            outcome.exitCode = process.exitCode();
        }
        outcome.elapsedMs = clock.elapsed();
        outcome.out = process.readAllStandardOutput();
        outcome.err = process.readAllStandardError();
        return outcome;
    }

    // One complete run of the command line. `program` lets mcpConfigForEveryClient() run a copy
    // from another folder. A program that cannot be started comes back with exit code -1, like a
    // crash.
    Outcome orvane(const QStringList &arguments, const QMap<QString, QString> &variables = {},
                   const QString &program = QStringLiteral(ORVANE_EXECUTABLE), int timeoutMs = 60000) const
    {
        QProcess process;
        prepare(process, variables);
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        return finish(process, clock, timeoutMs);
    }

    QString savedSetting(const QString &key) const
    {
        // Read as text, so a boolean comes back as "true" or "false" and a number as its digits.
        return QSettings(m_env->settingsPath(), QSettings::IniFormat).value(key).toString();
    }

    // The payload of `status --json`, or an empty object when the command failed or printed
    // something other than one line.
    QJsonObject statusPayload() const
    {
        const Outcome outcome = orvane({QStringLiteral("status"), QStringLiteral("--json")});
        return outcome.exitCode == 0 ? jsonLine(outcome.out) : QJsonObject();
    }

    // Also false when the status command failed, as the payload is then empty.
    bool activeStatus() const { return statusPayload().value(QStringLiteral("active")).toBool(); }

    // What bash completion (as the package installs it) offers after `orvane WORDS...`.
    QStringList completions(const QStringList &words) const
    {
        QProcess bash;
        prepare(bash);
        // Word 0 is the command itself. Left as "$ORVANE", it is expanded by bash from the
        // variable that prepare() sets. The words after it are put in single quotes and so must
        // not contain one.
        QString array = QStringLiteral("\"$ORVANE\"");
        for (const QString &word : words)
            array += QStringLiteral(" '%1'").arg(word);
        // After the -c text, the next argument becomes $0, here the completion script to source.
        // COMP_CWORD is the index of the word being completed: for `on 1` the array is ("$ORVANE"
        // 'on' '1') and the index 2, which equals words.size() because word 0 is the command.
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("source \"$0\"; COMP_WORDS=(%1); COMP_CWORD=%2; _orvane; "
                                   "printf '%s\\n' \"${COMPREPLY[@]}\"")
                        .arg(array)
                        .arg(words.size()),
                    QStringLiteral(ORVANE_SOURCE_DIR "/resources/completions/orvane.bash")});
        // The failure is returned as the only entry, so the comparison in the test shows bash's
        // own message.
        if (!bash.waitForFinished(60000) || bash.exitCode() != 0)
            return {QStringLiteral("bash failed: ") + QString::fromUtf8(bash.readAllStandardError())};
        // With nothing to offer, printf still prints one blank line; skipping empty parts turns
        // that into an empty list.
        QStringList offered =
            QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Sorted as text so that the order of the offers does not matter; "120" comes before "15".
        offered.sort();
        return offered;
    }

    // What fish completion offers for the command line `line` (the words up to the cursor).
    QStringList fishCompletions(const QString &line) const
    {
        QProcess fish;
        prepare(fish);
        QProcessEnvironment environment = fish.processEnvironment();
        // The completion calls `orvane` by name, as an installed one would be found.
        environment.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(ORVANE_EXECUTABLE)).path() +
                                                       QLatin1Char(':') +
                                                       environment.value(QStringLiteral("PATH")));
        fish.setProcessEnvironment(environment);
        // The script's path and the command line arrive as $argv[1] and $argv[2], so neither needs
        // quoting inside the -c text. --no-config keeps the completions and settings of the person
        // running the tests out.
        fish.start(QStringLiteral("fish"),
                   {QStringLiteral("--no-config"), QStringLiteral("-c"),
                    QStringLiteral("source $argv[1]; complete -C $argv[2]"),
                    QStringLiteral(ORVANE_SOURCE_DIR "/resources/completions/orvane.fish"), line});
        if (!fish.waitForFinished(60000) || fish.exitCode() != 0)
            return {QStringLiteral("fish failed: ") + QString::fromUtf8(fish.readAllStandardError())};
        QStringList offered;
        // fish prints a candidate and its description with a tab between them; only the candidate
        // is kept.
        for (const QString &entry :
             QString::fromUtf8(fish.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            offered << entry.section(QLatin1Char('\t'), 0, 0);
        offered.sort();
        return offered;
    }

    // The arguments for `orvane run` with a shell script as its command; `before` holds options of
    // `run` itself. A script "exit 0" with {"--display"} gives: run --display -- sh -c "exit 0".
    static QStringList shell(const QString &script, const QStringList &before = {})
    {
        return QStringList{QStringLiteral("run")} + before +
               QStringList{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script};
    }

    // One call of each command that needs the application, for the tests in which all of them must
    // fail alike. The last one would create `ran` in the working directory, so the absence of that
    // file shows that `run` did not start its command.
    static QList<QStringList> everyCommand()
    {
        return {
            {QStringLiteral("status")},
            {QStringLiteral("status"), QStringLiteral("--json")},
            {QStringLiteral("on")},
            {QStringLiteral("off")},
            {QStringLiteral("schedule"), QStringLiteral("on"), QStringLiteral("22:00")},
            {QStringLiteral("schedules")},
            {QStringLiteral("cancel"), QStringLiteral("6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F")},
            shell(QStringLiteral("touch ran")),
        };
    }

private Q_SLOTS:
    void init() { QVERIFY(m_work.isValid()); }

    // Runs after each test function and each data row, also after a failed one.
    void cleanup()
    {
        // Stopped before its standard error is printed: stop() ends by draining the stream, so the
        // log includes what was said during shutdown.
        if (m_app && m_app->isRunning())
            m_app->stop(SIGTERM);
        if (QTest::currentTestFailed() && m_app)
            qWarning("application stderr:\n%s", m_app->standardError().constData());
        m_app.reset();
        m_env.reset();
        // The directory is shared by the tests: a `started` or `go` left from one would satisfy
        // the wait of the next before its own command got there.
        for (const char *name : {"ran", "started", "go", "caught", "inside.json"})
            QFile::remove(work(QString::fromLatin1(name)));
    }

    void notRunningIsAnsweredAtOnce()
    {
        QVERIFY(startEnvironment());
        // Never started, then started and killed so that its lock file stays behind unheld.
        for (const bool staleLock : {false, true}) {
            // SIGKILL gives the application no chance to tidy up. Its exchange directory is
            // removed by hand because the checks below read that directory's existence as a sign
            // that a request was written.
            if (staleLock) {
                AppProcess app(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
                QVERIFY(app.start());
                QVERIFY(app.waitForHeadlessNotice());
                app.stop(SIGKILL);
                QDir(exchange()).removeRecursively();
            }
            for (const QStringList &arguments : everyCommand()) {
                const Outcome outcome = orvane(arguments);
                const QByteArray what = arguments.join(QLatin1Char(' ')).toUtf8();
                // Status 3 stands for "not running" throughout these tests, apart from 1 for a
                // refusal and 2 for a usage error.
                QVERIFY2(outcome.exitCode == 3, what + ": " + outcome.err);
                QCOMPARE(outcome.err, QByteArray("Orvane is not running.\n"));
                // Standard output stays empty unless --json asks for the error there.
                if (arguments.contains(QStringLiteral("--json")))
                    QCOMPARE(jsonLine(outcome.out)[QStringLiteral("code")].toString(),
                             QStringLiteral("not_running"));
                else
                    QVERIFY(outcome.out.isEmpty());
                // No request was written (the bridge client would have made the directory) and
                // nobody waited for the five-second time-out.
                QVERIFY2(!QFileInfo::exists(exchange()), what);
                QVERIFY2(outcome.elapsedMs < 5000, what + ": " + QByteArray::number(outcome.elapsedMs));
            }
            // `run` must not start its command when there is no application to hold a session for
            // it.
            QVERIFY(!QFileInfo::exists(work(QStringLiteral("ran"))));
            // Scripts that read standard output find the failure there too.
            const Outcome json = orvane({QStringLiteral("on"), QStringLiteral("--json")});
            QCOMPARE(json.exitCode, 3);
            QCOMPARE(json.err, QByteArray("Orvane is not running.\n"));
            // The whole object is compared, so a further field beside `error` and `code` would
            // fail the test as well.
            QCOMPARE(jsonLine(json.out),
                     (QJsonObject{{QStringLiteral("error"), QStringLiteral("Orvane is not running.")},
                                  {QStringLiteral("code"), QStringLiteral("not_running")}}));
        }
        QVERIFY(m_env->allInhibitors().isEmpty());
    }

    // Something that is not a lock file where the lock belongs: no launch serves, each says why
    // and ends with a failure, and the commands say what they found without waiting.
    // A command that asked the session bus and found nobody ends at once; Qt's D-Bus thread may
    // still be delivering the bus's greeting then, and must not meet a program already half gone
    // (it warned of "an invalid type" in about one exit of five, or aborted with fatal warnings).
    void quickExitAfterTheBusIsClean()
    {
        QVERIFY(startEnvironment());
        // Makes a Qt warning abort the program. A warning during exit then shows as a crash, exit
        // code -1, and not merely as an extra line.
        const QMap<QString, QString> fatal{{QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1")}};
        // Repeated because the mishap depends on timing. At one exit in five, 40 rounds would all
        // miss it with a chance of 0.8 to the power of 40, about 1 in 7,500.
        for (int round = 0; round < 40; ++round) {
            const Outcome outcome = orvane({QStringLiteral("on"), QStringLiteral("--json")}, fatal);
            QVERIFY2(outcome.exitCode == 3, QByteArray::number(round) + ": " + outcome.err);
            QCOMPARE(outcome.err, QByteArray("Orvane is not running.\n"));
        }
        // The same for a command with connections of its own, to both buses.
        QMap<QString, QString> noSystemBus = fatal;
        // An address at which nothing listens: the system bus has to fail at once, while the
        // session bus stays the private one of the environment.
        noSystemBus.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + work(QStringLiteral("no-such-bus")));
        for (int round = 0; round < 40; ++round) {
            const Outcome outcome = orvane({QStringLiteral("who")}, noSystemBus);
            QVERIFY2(outcome.exitCode == 3, QByteArray::number(round) + ": " + outcome.err);
            QCOMPARE(outcome.err, QByteArray("orvane who: the system bus cannot be reached\n"));
        }
    }

    void lockThatCannotBeTakenStartsNothing()
    {
        QVERIFY(startEnvironment());
        const QString lock = m_env->dataHome() + QStringLiteral("/app.orvane.Orvane/app.orvane.Orvane.lock");
        // mkpath() makes a directory of the whole path, its last part included, so a directory now
        // sits where the lock file belongs.
        QVERIFY(QDir().mkpath(lock));
        m_env->writeSettings({{QStringLiteral("agentControlEnabled"), true},
                              {QStringLiteral("activateAtLaunch"), true},
                              {QStringLiteral("hasLaunched"), true}});
        // Both are launched before either is waited for, so they may overlap; neither must take
        // the other for a running application.
        AppProcess first(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
        AppProcess second(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
        QVERIFY(first.start());
        QVERIFY(second.start());
        for (AppProcess *app : {&first, &second}) {
            // Waiting for the exit comes first, as it also drains standard error; the two checks
            // of the text below then see all of it.
            QCOMPARE(app->waitForExit(), std::optional<int>(1));
            QVERIFY2(app->standardError().contains("Orvane cannot start: its instance lock " +
                                                   QFile::encodeName(lock) + " is not a regular file."),
                     app->standardError().constData());
            QVERIFY(!app->standardError().contains("running headless"));
        }
        QVERIFY(!QFileInfo::exists(exchange()));
        QVERIFY(m_env->allInhibitors().isEmpty());

        const Outcome outcome = orvane({QStringLiteral("status")});
        QCOMPARE(outcome.exitCode, 3);
        QCOMPARE(
            outcome.err,
            QByteArray("Orvane is not running: its instance lock is not a file of this user, so it cannot "
                       "start.\n"));
        QVERIFY(outcome.elapsedMs < 5000);
    }

    // One element of the stored list cannot be read: the others stay, the list command says that
    // more was stored, and the first rewrite keeps the original beside the settings file.
    void unreadableStoredSchedulesAreKept()
    {
        const QByteArray good = R"({"id":"6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F","action":"on",)"
                                R"("date":3000000000,"durationMinutes":60,"keepDisplayAwake":false})";
        // The second element has an id of 8 characters in place of 36 and no date, which makes it
        // the unreadable one; the first is complete.
        const QByteArray stored = "[" + good + R"(,{"id":"6F1C2E4A","action":"on"}])";
        // A byte array, so startApplication() stores it the way the application itself would.
        QVERIFY(startApplication(true, {{QStringLiteral("agentSchedules"), stored}}));

        Outcome outcome = orvane({QStringLiteral("schedules")});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.contains("6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F"), outcome.out);
        QVERIFY2(outcome.out.endsWith("Some stored schedules could not be read.\n"), outcome.out);

        // Adding a schedule is the first change, and so the first time that the application
        // rewrites the stored list.
        outcome = orvane({QStringLiteral("schedule"), QStringLiteral("off"), QStringLiteral("22:00")});
        QCOMPARE(outcome.exitCode, 0);
        outcome = orvane({QStringLiteral("schedules"), QStringLiteral("--json")});
        // The readable schedule and the new one; the unreadable element is no longer in the list.
        QCOMPARE(jsonLine(outcome.out)[QStringLiteral("schedules")].toArray().size(), 2);
        QCOMPARE(outcome.err, QByteArray());

        const QFileInfo settings(m_env->settingsPath());
        const QStringList copies = settings.dir().entryList(
            {settings.fileName() + QStringLiteral(".agentSchedules.bad-*")}, QDir::Files);
        // Exactly one copy, although several commands have dealt with the list by now.
        QCOMPARE(copies.size(), 1);
        QFile copy(settings.dir().filePath(copies.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy has to hold the stored value byte for byte, including the element that could
        // not be read.
        QCOMPARE(copy.readAll(), stored);
        // Polled, as the application writes the line in its own time. The count of 1 also demands
        // that it is not repeated for later reads.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->standardError().count("some stored schedules could not be read"), 1,
                                  20000);
    }

    // Looking at the schedules only reads the settings file: one damaged while the application
    // runs stays as it is for the application to mend, and no copy of it is made.
    void schedulesLeaveTheSettingsFileAlone()
    {
        QVERIFY(startApplication(true));
        const QFileInfo settings(m_env->settingsPath());
        QFile file(settings.filePath());
        QVERIFY(file.open(QIODevice::Append));
        // A line with no key and an unclosed quote, appended behind the running application's
        // back.
        QVERIFY(file.write("stray \"quote\n") > 0);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Taken after the damage, so the comparison below shows whether the command wrote to the
        // file at all, be it only to mend it.
        const QByteArray damaged = file.readAll();
        file.close();

        const Outcome outcome = orvane({QStringLiteral("schedules")});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
        // No copy beside the file either: mending, and keeping a copy while doing so, is left to
        // the application.
        QCOMPARE(settings.dir().entryList({settings.fileName() + QStringLiteral(".bad-*")}, QDir::Files),
                 QStringList());
    }

    // A mistyped command is said to be one at once; it neither starts the application nor opens
    // its panel. An option keeps starting it, as before.
    void unknownWordIsRefused()
    {
        QVERIFY(startEnvironment());
        // If the word did start the application, the call would not return by itself; with ten
        // seconds instead of the usual minute the failure shows sooner, as exit code -1.
        const Outcome outcome =
            orvane({QStringLiteral("stauts")}, {}, QStringLiteral(ORVANE_EXECUTABLE), 10000);
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.err,
                 QByteArray("orvane: unknown command 'stauts'\nTry 'orvane --help' for the commands.\n"));
        QVERIFY(outcome.out.isEmpty());
        QVERIFY(!QFileInfo::exists(exchange()));

        AppProcess app(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
        // The leading dash makes this an option and not a command word, so the launch has to go
        // through as far as the headless notice.
        QVERIFY(app.start({QStringLiteral("-unknown-option")}));
        QVERIFY(app.waitForHeadlessNotice());
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    }

    // Each command's --help is that command's own.
    void helpPerCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("word");
        QTest::newRow("on") << QStringList{"on", "--help"} << "on";
        // The words before -h form a valid command; help must win over carrying it out.
        QTest::newRow("schedule, after other words")
            << QStringList{"schedule", "on", "22:00", "-h"} << "schedule";
        // Before `--` the option belongs to `run`; behind it, it would belong to the command that
        // `run` starts.
        QTest::newRow("run, before the separator") << QStringList{"run", "--help", "--", "make"} << "run";
        QTest::newRow("mcp-config") << QStringList{"mcp-config", "--help"} << "mcp-config";
    }
    void helpPerCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, word);
        // No application is started: help has to work without one.
        QVERIFY(startEnvironment());
        const Outcome outcome = orvane(arguments);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(outcome.err.isEmpty());
        // The space after the word matters: without it, "schedule" would also accept the usage
        // line of "schedules".
        QVERIFY2(outcome.out.startsWith("Usage: orvane " + word.toUtf8() + ' '), outcome.out);
        QVERIFY2(outcome.out.contains("\nExit status:\n"), outcome.out);
        // Not the list of every command.
        for (const char *other : {"orvane status", "orvane off", "orvane cancel"})
            QVERIFY2(!outcome.out.contains(other), outcome.out);
    }

    // With --json a refusal or an error is one JSON object on standard output as well, with the
    // same exit status and the sentence on standard error.
    void errorsInJson_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("agentControl");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        // The rows cover both origins of an error: usage errors and past times, found by the
        // command line itself with status 2, and refusals, which end with status 1.
        QTest::newRow("usage")
            << QStringList{"on", "45", "--json"} << true << 2 << "usage"
            << "orvane on: '45' is not a duration; use 0 (until turned off), 15, 30, 60, 120, 240 "
               "or 480 minutes";
        QTest::newRow("in the past") << QStringList{"schedule", "on", "2001-01-01T00:00:00Z", "--json"}
                                     << true << 2 << "past_time"
                                     << "orvane schedule: 2001-01-01T00:00:00Z is in the past";
        QTest::newRow("agent control off") << QStringList{"status", "--json"} << false << 1 << "refused"
                                           << "Enable Allow agent control in Orvane first.";
        QTest::newRow("no such schedule")
            << QStringList{"cancel", "6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F", "--json"} << true << 1
            << "refused"
            << "Schedule not found.";
        QTest::newRow("unknown command") << QStringList{"stauts", "--json"} << true << 2 << "usage"
                                         << "orvane: unknown command 'stauts'";
    }
    void errorsInJson()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, agentControl);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, error);
        // The application runs in each row, so an error cannot be mistaken for the "not running"
        // answer.
        QVERIFY(startApplication(agentControl));
        const Outcome outcome = orvane(arguments);
        QCOMPARE(outcome.exitCode, status);
        QCOMPARE(jsonLine(outcome.out),
                 (QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("code"), code}}));
        // Only the beginning is compared, because a usage error adds a second line with the usage
        // or a hint, which the JSON object leaves out.
        QVERIFY2(outcome.err.startsWith(error.toUtf8() + '\n'), outcome.err);
        // A failed command must not have stored anything, least of all the schedules whose
        // arguments were wrong.
        QCOMPARE(statusPayload()[QStringLiteral("schedules")].toArray().size(), 0);
    }

    // Under a German locale the command line speaks German, from the panel's catalogue.
    void germanLocale()
    {
        QVERIFY(startApplication(true));
        // LANGUAGE is given along with LANG, as it comes first when a translation is looked up.
        const QMap<QString, QString> german{{QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
                                            {QStringLiteral("LANGUAGE"), QStringLiteral("de")}};
        Outcome outcome = orvane({QStringLiteral("status")}, german);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(QString::fromUtf8(outcome.out), QStringLiteral("Der Computer wird nicht wach gehalten.\n"));

        outcome = orvane({QStringLiteral("on"), QStringLiteral("15")}, german);
        QCOMPARE(outcome.exitCode, 0);
        // 14 is accepted beside 15 because part of the first minute has passed when the sentence
        // is made. "morgen" appears when the end falls after midnight.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Wach für noch (15|14) Minuten \\(bis \\d\\d:\\d\\d( morgen)?\\), "
                                    "Bildschirm darf ruhen\\.\n$"))
                     .match(QString::fromUtf8(outcome.out))
                     .hasMatch(),
                 outcome.out);

        // The application's refusal, too.
        outcome = orvane({QStringLiteral("cancel"), QStringLiteral("6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F")},
                         german);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(QString::fromUtf8(outcome.err), QStringLiteral("Zeitplan nicht gefunden.\n"));
        // One that names a process.
        outcome = orvane({QStringLiteral("on"), QStringLiteral("--while-pid"), QStringLiteral("999999999")},
                         german);
        // Linux hands out process ids only up to 4194304, so 999999999 cannot belong to a process.
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(QString::fromUtf8(outcome.err), QStringLiteral("Es läuft kein Prozess 999999999.\n"));

        outcome = orvane({QStringLiteral("on"), QStringLiteral("45")}, german);
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(
            QString::fromUtf8(outcome.err),
            QStringLiteral("orvane on: „45“ ist keine Dauer; 0 (bis zum Ausschalten), 15, 30, 60, 120, 240 "
                           "oder 480 Minuten\nAufruf: orvane on [MINUTES] [--until TIME] [--while-pid PID] "
                           "[--[no-]display] [--json]\n"));

        outcome = orvane({QStringLiteral("run"), QStringLiteral("--help")}, german);
        // The option words and the command name stay as they are; only the text around them is
        // translated.
        QVERIFY2(outcome.out.startsWith("Aufruf: orvane run "), outcome.out);
        QVERIFY2(QString::fromUtf8(outcome.out).contains(QStringLiteral("\nOptionen:\n")), outcome.out);

        outcome = orvane({QStringLiteral("--help")}, german);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.startsWith("Aufruf: orvane [--mcp | --help | --version]\n"), outcome.out);
        QVERIFY2(QString::fromUtf8(outcome.out).contains(QStringLiteral("\nEinstellungen:")), outcome.out);

        outcome = orvane({QStringLiteral("stauts")}, german);
        QCOMPARE(QString::fromUtf8(outcome.err),
                 QStringLiteral("orvane: unbekannter Befehl „stauts“\n„orvane --help“ zeigt die Befehle.\n"));
    }

    // Without --display or --no-display a session from the command line keeps the display as the
    // panel's switch is set; the panel's saved duration never changes, and its display choice only
    // when one of those options says so.
    void sessionsLeaveThePanelsChoicesAlone()
    {
        // Both values differ from what the other tests use: the display switch is on, and 120
        // minutes is none of the durations given on the command line below. A session that ignored
        // the panel would show.
        QVERIFY(startApplication(
            true, {{QStringLiteral("keepDisplayAwake"), true}, {QStringLiteral("durationMinutes"), 120}}));
        // Both settings in one string, such as "120 true", so one comparison covers them and a
        // failure shows the two together.
        const auto saved = [this] {
            return savedSetting(QStringLiteral("durationMinutes")) + QLatin1Char(' ') +
                   savedSetting(QStringLiteral("keepDisplayAwake"));
        };
        // True only for a single inhibitor with exactly these flags; while kinds are switched
        // there may be two for a moment, hence the repeated tries around it.
        const auto held = [this](uint flags) {
            const auto all = gnome();
            return all.size() == 1 && all.first().flags == flags;
        };

        // Both left open: the panel's length and display, asked for in one call before Qt loads.
        Outcome bare = orvane({QStringLiteral("on"), QStringLiteral("--json")});
        QCOMPARE(bare.exitCode, 0);
        QJsonObject started = jsonLine(bare.out);
        QCOMPARE(started[QStringLiteral("active")], QJsonValue(true));
        QCOMPARE(started[QStringLiteral("keep_display_awake")], QJsonValue(true));
        const std::optional<double> end =
            orvane::parseRfc3339(started[QStringLiteral("deadline")].toString());
        // The panel's 120 minutes less ten for a slow machine. The next shorter duration, 60
        // minutes, stays well below the bound of 110.
        QVERIFY2(end && *end > double(QDateTime::currentSecsSinceEpoch()) + 110 * 60, bare.out.constData());
        QTRY_VERIFY_WITH_TIMEOUT(held(12u), 30000);
        QCOMPARE(saved(), QStringLiteral("120 true"));
        bare = orvane({QStringLiteral("on")});
        QCOMPARE(bare.exitCode, 0);
        QVERIFY2(bare.out.endsWith(", display stays awake.\n"), bare.out.constData());

        // The session is now to last 30 minutes, while the saved duration must still read 120.
        QCOMPARE(orvane({QStringLiteral("on"), QStringLiteral("30")}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(held(12u), 30000);
        QJsonObject status = statusPayload();
        QCOMPARE(status[QStringLiteral("keep_display_awake")], QJsonValue(true));
        QVERIFY(status[QStringLiteral("deadline")].isString());
        QCOMPARE(saved(), QStringLiteral("120 true"));

        // 0 means until turned off, which the payload expresses as a null deadline.
        QCOMPARE(orvane({QStringLiteral("on"), QStringLiteral("0")}).exitCode, 0);
        QCOMPARE(statusPayload()[QStringLiteral("deadline")], QJsonValue(QJsonValue::Null));
        QCOMPARE(saved(), QStringLiteral("120 true"));

        // `run` leaves a session alone that it did not start, so the current one has to end before
        // `run` can show which display setting it picks.
        QCOMPARE(orvane({QStringLiteral("off")}).exitCode, 0);
        // `run` follows the same rule.
        const Outcome outcome = orvane(shell(QStringLiteral("\"$ORVANE\" status --json > inside.json")));
        QCOMPARE(outcome.exitCode, 0);
        // The script wrote to a relative path, which is the working directory that prepare() set,
        // hence work().
        QFile inside(work(QStringLiteral("inside.json")));
        QVERIFY(inside.open(QIODevice::ReadOnly));
        QCOMPARE(jsonLine(inside.readAll())[QStringLiteral("keep_display_awake")], QJsonValue(true));
        QCOMPARE(saved(), QStringLiteral("120 true"));

        // A schedule made here takes the switch's setting, or the option's.
        QJsonObject made = jsonLine(orvane({QStringLiteral("schedule"), QStringLiteral("on"),
                                            QStringLiteral("22:00"), QStringLiteral("--json")})
                                        .out);
        QCOMPARE(made[QStringLiteral("schedules")].toArray().at(0).toObject()[QStringLiteral(
                     "keep_display_awake")],
                 QJsonValue(true));
        // The second schedule differs in both hour and option, so the two can be told apart by
        // their time in the loop below.
        made = jsonLine(orvane({QStringLiteral("schedule"), QStringLiteral("on"), QStringLiteral("23:00"),
                                QStringLiteral("--no-display"), QStringLiteral("--json")})
                            .out);
        const QJsonArray schedules = made[QStringLiteral("schedules")].toArray();
        QCOMPARE(schedules.size(), 2);
        for (const QJsonValue schedule : schedules) {
            const QString at = schedule.toObject()[QStringLiteral("at")].toString();
            // The expected value follows from the hour: the 22:00 schedule took the switch's true,
            // the 23:00 one said --no-display and must hold false. The hours can be compared as
            // text because TZ is set to UTC.
            QCOMPARE(schedule.toObject()[QStringLiteral("keep_display_awake")],
                     QJsonValue(at.contains(QLatin1String("T22:00"))));
        }

        // Said explicitly, the display choice is the switch's new setting; the duration stays.
        QCOMPARE(
            orvane({QStringLiteral("on"), QStringLiteral("15"), QStringLiteral("--no-display")}).exitCode, 0);
        // The running session's successor holds the system only: flags 4 and no longer 12.
        QTRY_VERIFY_WITH_TIMEOUT(held(4u), 30000);
        // An explicit option changes the saved switch; the 15 minutes of this call leave the 120
        // in place.
        QCOMPARE(saved(), QStringLiteral("120 false"));
    }

    // `orvane mcp-config` prints each client's form, read here by a real parser of its kind (TOML
    // by Python's tomllib), naming this copy's absolute path and --mcp.
    void mcpConfigForEveryClient_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("form"); // the key that holds the servers, or "toml"
        QTest::addColumn<bool>("awkwardPath");
        // An empty client means that the option is left out, which must give the same form as
        // "generic".
        QTest::newRow("default") << ""
                                 << "mcpServers" << false;
        for (const char *client : {"claude", "cursor", "gemini", "generic"})
            QTest::newRow(client) << client << "mcpServers" << false;
        QTest::newRow("vscode") << "vscode"
                                << "servers" << false;
        QTest::newRow("codex") << "codex"
                               << "toml" << false;
        QTest::newRow("vscode, path with quote, backslash, space and umlaut") << "vscode"
                                                                              << "servers" << true;
        QTest::newRow("codex, path with quote, backslash, space and umlaut") << "codex"
                                                                             << "toml" << true;
    }
    void mcpConfigForEveryClient()
    {
        QFETCH(QString, client);
        QFETCH(QString, form);
        QFETCH(bool, awkwardPath);
        QVERIFY(startEnvironment());
        // The output is expected to name the program's real path, with symbolic links resolved.
        QString program = QFileInfo(QStringLiteral(ORVANE_EXECUTABLE)).canonicalFilePath();
        if (awkwardPath) {
            // A quote and a backslash have to be escaped in JSON as well as in TOML; a plain
            // insertion of the path would break the output or change its meaning.
            const QString folder = work(QStringLiteral("My \"Apps\" \\ Größe"));
            QVERIFY(QDir().mkpath(folder));
            // The launcher and the program it loads from beside it.
            const QString copy = folder + QStringLiteral("/orvane");
            const QString library = QFileInfo(program).path() + QStringLiteral("/orvane-program.so");
            const QString libraryCopy = folder + QStringLiteral("/orvane-program.so");
            // QFile::copy() refuses to overwrite. If an earlier row failed before its clean-up at
            // the end, its files are still in m_work and have to go first.
            QFile::remove(copy);
            QFile::remove(libraryCopy);
            QVERIFY(QFile::copy(program, copy));
            QVERIFY(QFile::setPermissions(copy, QFile::permissions(program)));
            QVERIFY(QFile::copy(library, libraryCopy));
            // From here on the copy is the program that runs, and so the one whose path the
            // configuration must name.
            program = copy;
        }
        QStringList arguments{QStringLiteral("mcp-config")};
        if (!client.isEmpty())
            arguments << QStringLiteral("--client") << client;
        const Outcome outcome = orvane(arguments, {}, program);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(outcome.err.isEmpty());
        QVERIFY(outcome.out.endsWith('\n'));

        QJsonObject servers;
        if (form == QLatin1String("toml")) {
            QProcess python;
            // tomllib, part of Python's standard library, reads the TOML and prints it as JSON.
            // Both branches thus end with the same `servers` object, and the checks after them
            // serve each form.
            python.start(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import json, sys, tomllib; print(json.dumps(tomllib.loads(sys.stdin.read())))")});
            python.write(outcome.out);
            python.closeWriteChannel();
            QVERIFY(python.waitForFinished(60000));
            // The message includes the original output, since the parser's complaint alone would
            // not show the text it rejected.
            QVERIFY2(python.exitCode() == 0, python.readAllStandardError() + "\n" + outcome.out);
            servers = QJsonDocument::fromJson(python.readAllStandardOutput())
                          .object()[QStringLiteral("mcp_servers")]
                          .toObject();
        } else {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(outcome.out, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            // Exactly one key at the top, so a client's file holds nothing but its servers.
            QCOMPARE(document.object().keys(), QStringList{form});
            servers = document.object()[form].toObject();
        }
        QCOMPARE(servers.keys(), QStringList{QStringLiteral("orvane")});
        const QJsonObject server = servers[QStringLiteral("orvane")].toObject();
        QCOMPARE(server[QStringLiteral("command")].toString(), program);
        QCOMPARE(server[QStringLiteral("args")], QJsonValue(QJsonArray{QStringLiteral("--mcp")}));
        // Only the form with the "servers" key carries a type. For the others the missing field
        // reads as an empty string, which equals QString().
        QCOMPARE(server[QStringLiteral("type")].toString(),
                 form == QLatin1String("servers") ? QStringLiteral("stdio") : QString());
        // The copy lies in the shared directory and would otherwise stay there until the whole
        // test program ends.
        if (awkwardPath)
            QDir(QFileInfo(program).path()).removeRecursively();
    }

    void agentControlOffRefusesEveryCommand()
    {
        QVERIFY(startApplication(false));
        // Unlike in notRunningIsAnsweredAtOnce(), the application is there and answers, so the
        // status is 1 and not 3.
        for (const QStringList &arguments : everyCommand()) {
            const Outcome outcome = orvane(arguments);
            const QByteArray what = arguments.join(QLatin1Char(' ')).toUtf8();
            QVERIFY2(outcome.exitCode == 1, what + ": " + outcome.err);
            QCOMPARE(outcome.err, QByteArray("Enable Allow agent control in Orvane first.\n"));
            if (arguments.contains(QStringLiteral("--json")))
                QCOMPARE(jsonLine(outcome.out)[QStringLiteral("code")].toString(), QStringLiteral("refused"));
            else
                QVERIFY(outcome.out.isEmpty());
        }
        // `run` refused before it started anything.
        QVERIFY(!QFileInfo::exists(work(QStringLiteral("ran"))));
        // The history records each change, so an empty one shows that no inhibitor was taken even
        // for a moment; a look at the present list could not tell that.
        QVERIFY(m_env->heldCountHistory(Service::GnomeSessionManager).isEmpty());
    }

    void sessionCommands()
    {
        QVERIFY(startApplication(true));

        Outcome outcome = orvane({QStringLiteral("status")});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QByteArray("Not keeping the computer awake.\n"));
        QVERIFY(outcome.err.isEmpty());

        outcome = orvane({QStringLiteral("on"), QStringLiteral("30")});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Awake for (30|29) more minutes \\(until \\d\\d:\\d\\d( tomorrow)?\\), "
                                    "display may sleep\\.\n$"))
                     .match(QString::fromUtf8(outcome.out))
                     .hasMatch(),
                 outcome.out);
        // The answer to `on` and the inhibitor are seen in different processes, so the test waits
        // for the second and does not expect it at once.
        const auto systemHold = m_env->waitForSingleInhibitor(Service::GnomeSessionManager, 30000);
        QVERIFY(systemHold);
        QCOMPARE(systemHold->flags, 4u);

        // --json: the tool's payload as the tool returns it, one line.
        outcome = orvane({QStringLiteral("on"), QStringLiteral("0"), QStringLiteral("--display"),
                          QStringLiteral("--json")});
        QCOMPARE(outcome.exitCode, 0);
        QJsonObject payload = jsonLine(outcome.out);
        // The number of fields is pinned so that one added to or lost from the payload on its way
        // through the command line is noticed.
        QCOMPARE(payload.size(), 7);
        QCOMPARE(payload[QStringLiteral("active")], QJsonValue(true));
        QCOMPARE(payload[QStringLiteral("keep_display_awake")], QJsonValue(true));
        QCOMPARE(payload[QStringLiteral("deadline")], QJsonValue(QJsonValue::Null));
        // The lambda is called inside the macro's argument, so each try asks the service anew; a
        // value taken beforehand would never change.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                const auto held = gnome();
                return held.size() == 1 && held.first().flags == 12u;
            }(),
            30000);

        outcome = orvane({QStringLiteral("status")});
        QCOMPARE(outcome.out, QByteArray("Awake until turned off, display stays awake.\n"));

        outcome = orvane({QStringLiteral("off")});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QByteArray("Not keeping the computer awake.\n"));
        // Looks across the services, not only at the session manager, so a lock left behind at
        // logind fails the test too.
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty(), 30000);

        // A usage error changes nothing and never reaches the application.
        outcome = orvane({QStringLiteral("on"), QStringLiteral("45")});
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(outcome.out.isEmpty());
        const QList<QByteArray> lines = outcome.err.trimmed().split('\n');
        // Two lines: what was wrong, then the usage of this one command.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("orvane on: '45' is not a duration"));
        QVERIFY(lines.at(1).startsWith("Usage: orvane on"));
        // The session was off before the mistyped duration, and the refused command must not have
        // turned it on.
        QCOMPARE(statusPayload()[QStringLiteral("active")], QJsonValue(false));
    }

    void scheduleCommands()
    {
        QVERIFY(startApplication(true));

        Outcome outcome = orvane({QStringLiteral("schedules")});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QByteArray("No schedules.\n"));

        outcome = orvane({QStringLiteral("schedule"), QStringLiteral("on"), QStringLiteral("22:00"),
                          QStringLiteral("--minutes"), QStringLiteral("240")});
        QCOMPARE(outcome.exitCode, 0);
        // 240 minutes have to be reported as 4 hours. The optional first group takes " tomorrow",
        // which depends on the time of day the test runs, so the id is always group 2.
        const QRegularExpressionMatch made =
            QRegularExpression(
                QStringLiteral("^Scheduled to turn on at 22:00( tomorrow)? for 4 hours, display may "
                               "sleep\\.\nID ([0-9A-F-]{36})\n$"))
                .match(QString::fromUtf8(outcome.out));
        QVERIFY2(made.hasMatch(), outcome.out);
        const QString onId = made.captured(2);

        outcome = orvane({QStringLiteral("schedule"), QStringLiteral("off"),
                          QStringLiteral("2099-01-01T02:00:00+01:00"), QStringLiteral("--json")});
        QCOMPARE(outcome.exitCode, 0);
        const QString offId = jsonLine(outcome.out)[QStringLiteral("schedule_id")].toString();
        // The text form of a UUID: 32 hexadecimal digits and 4 hyphens.
        QCOMPARE(offId.size(), 36);

        // The "HH:MM" went to the application as the next 22:00 in local time (here UTC).
        const QJsonObject listed =
            jsonLine(orvane({QStringLiteral("schedules"), QStringLiteral("--json")}).out);
        const QJsonArray schedules = listed[QStringLiteral("schedules")].toArray();
        QCOMPARE(schedules.size(), 2);
        // The `on` schedule comes first; it was made first and is also due sooner, within a day
        // against the year 2099.
        QCOMPARE(schedules[0].toObject()[QStringLiteral("schedule_id")].toString(), onId);
        QVERIFY(
            schedules[0].toObject()[QStringLiteral("at")].toString().endsWith(QLatin1String("T22:00:00Z")));
        // 02:00 at an offset of +01:00 is 01:00 in UTC, the form in which the application lists
        // it.
        QCOMPARE(schedules[1].toObject()[QStringLiteral("at")].toString(),
                 QStringLiteral("2099-01-01T01:00:00Z"));

        outcome = orvane({QStringLiteral("schedules")});
        QCOMPARE(outcome.exitCode, 0);
        const QList<QByteArray> lines = outcome.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(onId.toLatin1() + "  turn on at 22:00"));
        QCOMPARE(lines[1], offId.toLatin1() + "  turn off at 2099-01-01 01:00");

        // Completion knows the commands, the durations and the pending ids.
        QCOMPARE(completions({QStringLiteral("sched")}),
                 (QStringList{QStringLiteral("schedule"), QStringLiteral("schedules")}));
        // Of the durations allowed, 0, 15, 30, 60, 120, 240 and 480, only two begin with 1; they
        // come sorted as text.
        QCOMPARE(completions({QStringLiteral("on"), QStringLiteral("1")}),
                 (QStringList{QStringLiteral("120"), QStringLiteral("15")}));
        QStringList ids{onId, offId, QStringLiteral("--json")};
        // The ids are random, so their place relative to each other and to "--json" is known only
        // after sorting, as completions() does with the offers.
        ids.sort();
        // The empty last word stands for a cursor after the space, where nothing has been typed
        // yet.
        QCOMPARE(completions({QStringLiteral("cancel"), QString()}), ids);
        // fish offers options only once a dash has been typed, so here the ids stand alone.
        ids.removeOne(QStringLiteral("--json"));
        QCOMPARE(fishCompletions(QStringLiteral("orvane cancel ")), ids);
        // The text after the last space is the word being completed; 240 is the only duration that
        // begins with 2.
        QCOMPARE(fishCompletions(QStringLiteral("orvane schedule on 22:00 --minutes 2")),
                 QStringList{QStringLiteral("240")});
        QCOMPARE(completions({QStringLiteral("mcp-config"), QStringLiteral("--client"), QStringLiteral("c")}),
                 (QStringList{QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("cursor")}));
        QCOMPARE(fishCompletions(QStringLiteral("orvane mcp-config --client v")),
                 QStringList{QStringLiteral("vscode")});

        outcome = orvane({QStringLiteral("status")});
        // The sooner of the two schedules is spelled out, the other only counted.
        QVERIFY2(outcome.out.contains("\nNext: turn on at 22:00"), outcome.out);
        QVERIFY2(outcome.out.contains("(1 more scheduled).\n"), outcome.out);

        // The id was printed in capitals; lower case has to find the same schedule.
        outcome = orvane({QStringLiteral("cancel"), onId.toLower()});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QByteArray("Schedule cancelled.\n"));
        // The same id again: the schedule is gone, so this well-formed request is refused with
        // status 1, not reported as a usage error with 2.
        outcome = orvane({QStringLiteral("cancel"), onId});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err, QByteArray("Schedule not found.\n"));

        // A time in the past is said as such, as a usage error, and never reaches the application.
        outcome = orvane(
            {QStringLiteral("schedule"), QStringLiteral("on"), QStringLiteral("2001-01-01T00:00:00Z")});
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.err, QByteArray("orvane schedule: 2001-01-01T00:00:00Z is in the past\n"));

        // Malformed input never reaches it.
        for (const QStringList &arguments : QList<QStringList>{
                 {QStringLiteral("cancel"), QStringLiteral("not-an-id")},
                 {QStringLiteral("schedule"), QStringLiteral("on"), QStringLiteral("2030-01-01T22:00")},
                 {QStringLiteral("schedule"), QStringLiteral("later"), QStringLiteral("22:00")}}) {
            // In turn an id that is not a UUID, a time with a date but no zone, and a word that is
            // neither `on` nor `off`. Each gives status 2 and two lines, the reason and the usage.
            outcome = orvane(arguments);
            QCOMPARE(outcome.exitCode, 2);
            QCOMPARE(outcome.err.count('\n'), 2);
        }
        // Two schedules were made and one cancelled. The remaining one shows that the failed
        // commands neither added nor removed any.
        QCOMPARE(statusPayload()[QStringLiteral("schedules")].toArray().size(), 1);
    }

    void runHoldsTheSessionWhileTheCommandRuns()
    {
        QVERIFY(startApplication(true));
        // Started by hand and not through orvane(), which would return only after the command had
        // ended; this test has to look around while it runs.
        QProcess run;
        prepare(run);
        QElapsedTimer clock;
        clock.start();
        // The command looks at the state from inside, then waits for the test's go.
        run.start(
            QStringLiteral(ORVANE_EXECUTABLE),
            shell(QStringLiteral("\"$ORVANE\" status --json > inside.json; touch started; "
                                 "while [ ! -e go ]; do sleep 0.02; done; echo out; echo err >&2; exit 7")));
        // The script creates `started` after the status has been written, so inside.json is
        // complete once the file is seen.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work(QStringLiteral("started"))), 60000);
        QFile inside(work(QStringLiteral("inside.json")));
        QVERIFY(inside.open(QIODevice::ReadOnly));
        const QJsonObject seen = jsonLine(inside.readAll());
        QCOMPARE(seen[QStringLiteral("active")], QJsonValue(true));
        QCOMPARE(seen[QStringLiteral("deadline")], QJsonValue(QJsonValue::Null)); // until the command ends
        QCOMPARE(seen[QStringLiteral("keep_display_awake")], QJsonValue(false));
        QTRY_COMPARE_WITH_TIMEOUT(gnome().size(), 1, 30000);
        // Half a second on, the session must still be held, and by the same single inhibitor:
        // `run` keeps it for as long as its command lives.
        QTest::qWait(500);
        QCOMPARE(gnome().size(), 1);
        QCOMPARE(run.state(), QProcess::Running);

        // The command line starts like `orvane --mcp`: no graphical library in the process.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(run.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // Checked first because it proves that the list was readable and names libraries this way;
        // only then does the absence of the other two mean something.
        QVERIFY(mapped.contains("libQt6Core"));
        QVERIFY(!mapped.contains("libQt6Gui"));
        QVERIFY(!mapped.contains("libQt6Widgets"));

        QFile go(work(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        // The script tests only whether the file exists, so opening and closing it is the whole
        // signal.
        go.close();
        const Outcome outcome = finish(run, clock);
        // The command's own status comes through unchanged.
        QCOMPARE(outcome.exitCode, 7);
        // The command had the terminal's output and error; `run` added nothing.
        QCOMPARE(outcome.out, QByteArray("out\n"));
        QCOMPARE(outcome.err, QByteArray("err\n"));
        // `run` has to end its session before it exits itself, so the very next status already
        // shows none.
        QCOMPARE(statusPayload()[QStringLiteral("active")], QJsonValue(false));
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty(), 30000);
        // Held once, without a gap, and dropped once.
        QCOMPARE(m_env->heldCountHistory(Service::GnomeSessionManager), (QList<int>{1, 0}));
    }

    void runTimedWithDisplay()
    {
        QVERIFY(startApplication(true));
        // `15` and `--display` stand before the separator and so belong to `run`. The script
        // records the state from inside, as the session is over by the time orvane() returns.
        const Outcome outcome = orvane(shell(QStringLiteral("\"$ORVANE\" status --json > inside.json"),
                                             {QStringLiteral("15"), QStringLiteral("--display")}));
        QCOMPARE(outcome.exitCode, 0);
        QFile inside(work(QStringLiteral("inside.json")));
        QVERIFY(inside.open(QIODevice::ReadOnly));
        const QJsonObject seen = jsonLine(inside.readAll());
        QCOMPARE(seen[QStringLiteral("keep_display_awake")], QJsonValue(true));
        // A duration was given, so there is an end time; without one the deadline is null, as
        // runHoldsTheSessionWhileTheCommandRuns() checks.
        QVERIFY(seen[QStringLiteral("deadline")].isString());
        QVERIFY(!activeStatus());
    }

    void runLeavesASessionItDidNotStartAlone()
    {
        QVERIFY(startApplication(true));
        QCOMPARE(orvane({QStringLiteral("on"), QStringLiteral("60")}).exitCode, 0);
        const QJsonObject before = statusPayload();
        QVERIFY(before[QStringLiteral("active")].toBool());

        // --display differs from the running session on purpose: if `run` took the session over,
        // the display setting or the deadline would change.
        const Outcome outcome = orvane(shell(QStringLiteral("exit 0"), {QStringLiteral("--display")}));
        QCOMPARE(outcome.exitCode, 0);
        const QJsonObject after = statusPayload();
        QCOMPARE(after[QStringLiteral("active")], QJsonValue(true));
        // The very same end time, so the session was neither replaced nor extended, and it
        // outlived the command.
        QCOMPARE(after[QStringLiteral("deadline")], before[QStringLiteral("deadline")]);
        QCOMPARE(after[QStringLiteral("keep_display_awake")], QJsonValue(false));
        QCOMPARE(gnome().size(), 1);
    }

    void runLeavesASessionChangedMeanwhileAlone_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("activeAfter");
        // The scripts run inside `run`, so each changes the session that `run` has just started.
        // What they leave behind must stay on after `run` has ended.
        QTest::newRow("turned on again for 30 minutes") << "\"$ORVANE\" on 30 >/dev/null" << true;
        QTest::newRow("display switched") << "\"$ORVANE\" on 0 --display >/dev/null" << true;
        // Off and on again with the same settings: only the look `run` takes now and then while it
        // waits can tell this session from its own.
        QTest::newRow("off, then on again alike")
            << "\"$ORVANE\" off >/dev/null; sleep 3; \"$ORVANE\" on 0 >/dev/null; sleep 1" << true;
    }

    void runLeavesASessionChangedMeanwhileAlone()
    {
        QFETCH(QString, script);
        QFETCH(bool, activeAfter);
        QVERIFY(startApplication(true));
        // The script is the command of `run`; by the time this returns, `run` has decided whether
        // the session is still its own to end.
        const Outcome outcome = orvane(shell(script));
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(activeStatus(), activeAfter);
    }

    void runPassesSignalsAndExitStatus_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("trapped");
        QTest::addColumn<int>("expected");
        // 5 is the status that the trap itself exits with, so it shows that the command handled
        // the signal and `run` passed its answer on.
        QTest::newRow("SIGTERM trapped") << int(SIGTERM) << true << 5;
        QTest::newRow("SIGINT trapped") << int(SIGINT) << true << 5;
        QTest::newRow("SIGHUP trapped") << int(SIGHUP) << true << 5;
        // A command killed by a signal is reported as a shell does it, 128 plus the number: 143
        // for SIGTERM (15) and 129 for SIGHUP (1).
        QTest::newRow("SIGTERM kills") << int(SIGTERM) << false << 128 + SIGTERM;
        QTest::newRow("SIGHUP kills") << int(SIGHUP) << false << 128 + SIGHUP;
    }

    void runPassesSignalsAndExitStatus()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, trapped);
        QFETCH(int, expected);
        QVERIFY(startApplication(true));

        // exec: the signal then reaches the waiting program itself, not a shell around it.
        const QString script = trapped
                                   ? QStringLiteral("trap 'echo caught > caught; exit 5' %1; touch started; "
                                                    "while :; do sleep 0.02; done")
                                         .arg(signalNumber)
                                   : QStringLiteral("touch started; exec sleep 60");
        QProcess run;
        prepare(run);
        QElapsedTimer clock;
        clock.start();
        run.start(QStringLiteral(ORVANE_EXECUTABLE), shell(script));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work(QStringLiteral("started"))), 60000);
        // Signals are sent only once the session is held, so the end of the test can show that it
        // was dropped again.
        QTRY_COMPARE_WITH_TIMEOUT(gnome().size(), 1, 30000);
        QTest::qWait(100); // past `touch`, into the loop or the exec
        ::kill(pid_t(run.processId()), signalNumber);
        // The signal went to `run` alone, not to its command. The command can end, or write
        // `caught`, only if `run` handed it on.
        const Outcome outcome = finish(run, clock);
        QCOMPARE(outcome.exitCode, expected);
        // The trap leaves `caught` behind; in the rows without a trap the file must not exist.
        QCOMPARE(QFileInfo::exists(work(QStringLiteral("caught"))), trapped);
        QVERIFY(!activeStatus());
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty(), 30000);
        QFile::remove(work(QStringLiteral("started")));
        QFile::remove(work(QStringLiteral("caught")));
    }

    // The application quits while the command runs: the session went with it, and `run` neither
    // waits for an answer nor complains.
    void runOutlivesTheApplication()
    {
        QVERIFY(startApplication(true));
        QProcess run;
        prepare(run);
        QElapsedTimer clock;
        clock.start();
        // The command waits for `go`, which is created only after the application has ended, so
        // `run` is certain to outlive it.
        run.start(QStringLiteral(ORVANE_EXECUTABLE),
                  shell(QStringLiteral("touch started; while [ ! -e go ]; do sleep 0.02; done; exit 4")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work(QStringLiteral("started"))), 60000);
        // stop() waits for the end, so the application is gone before the command is released.
        // Status 0 means that it handled SIGTERM and ended in an orderly way.
        QCOMPARE(m_app->stop(SIGTERM), std::optional<int>(0));
        QFile go(work(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        const Outcome outcome = finish(run, clock);
        // Still the command's own status: losing the application must not turn into an error of
        // `run`.
        QCOMPARE(outcome.exitCode, 4);
        QCOMPARE(outcome.err, QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty(), 30000);
    }

    void runMissingCommandStartsNothing()
    {
        QVERIFY(startApplication(true));
        // The first name has no slash and is looked up along PATH, the second is taken as a path.
        // Both end as in a shell, with 127 for a command that is not found.
        for (const QString &program :
             {QStringLiteral("orvane-no-such-command"), QStringLiteral("/nonexistent/tool")}) {
            const Outcome outcome = orvane({QStringLiteral("run"), QStringLiteral("--"), program});
            QCOMPARE(outcome.exitCode, 127);
            QCOMPARE(outcome.err,
                     QStringLiteral("orvane run: %1: command not found\n").arg(program).toUtf8());
        }
        // A file that is there but cannot be executed.
        QFile plain(work(QStringLiteral("plain.txt")));
        // Opening for writing creates an empty file without execute permission, the case for which
        // a shell answers 126.
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        Outcome outcome = orvane({QStringLiteral("run"), QStringLiteral("--"), plain.fileName()});
        QCOMPARE(outcome.exitCode, 126);
        QCOMPARE(outcome.err,
                 QStringLiteral("orvane run: %1: not executable\n").arg(plain.fileName()).toUtf8());
        // A directory is said to be one, as the shell says it.
        for (const QString &directory : {m_work.path(), QStringLiteral("./")}) {
            // The message repeats the directory as it was written, the absolute path as well as
            // "./".
            outcome = orvane({QStringLiteral("run"), QStringLiteral("--"), directory});
            QCOMPARE(outcome.exitCode, 126);
            QCOMPARE(outcome.err, QStringLiteral("orvane run: %1: is a directory\n").arg(directory).toUtf8());
        }
        QVERIFY(!activeStatus());
        // An empty history shows that the command was checked before a session was started, not
        // that a session was started and quickly dropped.
        QVERIFY(m_env->heldCountHistory(Service::GnomeSessionManager).isEmpty());
    }
};

// Runs the tests on a QCoreApplication: QProcess and the repeated tries need an event loop, but no
// display. The include below it brings in the meta-object code of a Q_OBJECT class that is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TestCommandLineEndToEnd)
#include "tst_commandline_e2e.moc"
