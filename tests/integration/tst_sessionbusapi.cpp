// SPDX-License-Identifier: MIT
// The running application's session-bus API, driven by the system's own clients (gdbus, busctl) on
// a private bus, with its PropertiesChanged signals watched by a connection of the test's own.
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTest>

using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

namespace {

// ORVANE_BINARY_DIR has to be defined by the build as a quoted string, because the compiler joins
// it with the literal that follows. initTestCase checks that the file exists, so a missing binary
// fails once, with its path, and not as a launch failure in each test.
const QString orvanePath = QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane");
const QString busName = QStringLiteral("app.orvane.Orvane");
const QString objectPath = QStringLiteral("/app/orvane/Orvane");
const QString interfaceName = QStringLiteral("app.orvane.Orvane1");
// Upper limit for each single wait, not for a whole test. A wait that succeeds returns as soon as
// its condition holds, so a generous value costs time only when something fails.
constexpr int waitMs = 30000;

// What a command-line client left behind. An exitCode of -1 means that there was no regular exit;
// a real exit status lies between 0 and 255, so the two cannot be confused.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs one client to its end and collects both output streams. The environment is prepared before
// start() because a process keeps the environment it was started with.
Run runTool(const DBusTestEnvironment &env, const QString &program, const QStringList &arguments)
{
    QProcess process;
    env.prepare(process);
    process.start(program, arguments);
    Run run;
    // waitForFinished() is false after a timeout and also when the program could not be started.
    // The second wait reaps the killed process, so that the QProcess is not destroyed while its
    // child still runs. The caller then gets exitCode -1 and empty output.
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() has no meaning, so a crash is reported like a timeout, as -1,
    // though here with the output written so far.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The method has to carry its interface name, as in app.orvane.Orvane1.TurnOn. The arguments are
// plain text which gdbus converts to the types it learns by introspection: "45" becomes a uint32.
// Calls with deliberately wrong types therefore go through busctl.
Run gdbusCall(const DBusTestEnvironment &env, const QString &method, const QStringList &arguments = {})
{
    return runTool(env, QStringLiteral("gdbus"),
                   QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                               busName, QStringLiteral("--object-path"), objectPath,
                               QStringLiteral("--method"), method} +
                       arguments);
}

// Unlike gdbus, busctl call takes the type signature from its command line and sends just that, so
// a test can send arguments of types that the method does not declare.
Run busctl(const DBusTestEnvironment &env, const QStringList &arguments)
{
    return runTool(env, QStringLiteral("busctl"), QStringList{QStringLiteral("--user")} + arguments);
}

// Returns the value as busctl prints it, a type code followed by the value, such as "b false", "u
// 120" or "x 0". A failed read gives an empty array, which matches no expected value. Callers that
// need the number drop the first two characters.
QByteArray busProperty(const DBusTestEnvironment &env, const QString &name)
{
    return busctl(env, {QStringLiteral("get-property"), busName, objectPath, interfaceName, name})
        .out.trimmed();
}

} // namespace

/// Collects the interface's PropertiesChanged signals as a client on the bus sees them.
class ChangeWatch : public QObject
{
    Q_OBJECT

public:
    // One map for each recorded signal, in order of arrival. It grows only while the event loop
    // runs, so a test has to wait with a QTRY macro or qWait() before it looks for a new entry.
    QList<QVariantMap> changes;

    // Call this before the action whose signals matter, as earlier signals are not delivered
    // later. The connection name "watch" is shared by the whole process, so only one watch may
    // exist at a time.
    bool watch(const QString &address)
    {
        m_connection = QDBusConnection::connectToBus(address, QStringLiteral("watch"));
        // connect() is reached only on an open connection, and it returns false if the
        // subscription fails. Because the SLOT text is matched at run time, it has to follow the
        // parameter list of changed() exactly.
        return m_connection.isConnected() &&
               m_connection.connect(busName, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("PropertiesChanged"), this,
                                    SLOT(changed(QString, QVariantMap, QStringList)));
    }
    // Frees the name for the next test. connectToBus() hands back an existing connection of the
    // same name, which would still belong to the previous test's bus.
    ~ChangeWatch() override { QDBusConnection::disconnectFromBus(QStringLiteral("watch")); }

    // Searches from the newest signal back, passing over signals that do not mention the property.
    // After {Active: true, EndTime: 5} and then {EndTime: 0}, Active gives true and EndTime gives
    // 0. A property that was never announced gives an invalid QVariant, which equals no expected
    // value.
    QVariant last(const QString &name) const
    {
        for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
            if (it->contains(name))
                return it->value(name);
        }
        return {};
    }

private Q_SLOTS:
    // The Properties interface announces changes for every interface of an object, so the first
    // argument has to be compared. The third one, the names of properties invalidated without a
    // value, is not recorded; last() finds only properties that were sent with their value.
    void changed(const QString &interface, const QVariantMap &properties, const QStringList &)
    {
        if (interface == interfaceName)
            changes.append(properties);
    }

private:
    // QDBusConnection has no default constructor. An empty name gives an unconnected object, which
    // watch() replaces.
    QDBusConnection m_connection{QString()};
};

// Each test function, and each row of a data-driven one, calls startApplication() for a private
// bus and an application process of its own, and cleanup() ends both. Tests therefore share no
// session state and can run in any order or alone.
class TestSessionBusApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    // Declared after m_env, from which it is built, so that it is also destroyed first if
    // cleanup() did not run.
    std::unique_ptr<AppProcess> m_app;

    // Returns false instead of using QVERIFY, which would leave only this helper and let the test
    // go on. Callers wrap the call in QVERIFY. `more` adds settings or replaces the ones set here.
    bool startApplication(bool agentControl, const QVariantMap &more = {})
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start({Service::Logind}))
            return false;
        // The settings are written before the process starts, so that it finds them at launch.
        // Display wakefulness starts as off, which lets a test see TurnOn switch it on.
        QVariantMap settings{{QStringLiteral("agentControlEnabled"), agentControl},
                             {QStringLiteral("keepDisplayAwake"), false},
                             {QStringLiteral("hasLaunched"), true}};
        // Inserting a map replaces the values of keys that are already there, so keepDisplayAwake
        // = true in `more` wins over the false above.
        settings.insert(more);
        m_env->writeSettings(settings);
        m_app = std::make_unique<AppProcess>(*m_env, orvanePath);
        if (!m_app->start() || !m_app->waitForHeadlessNotice(waitMs))
            return false;
        // The name is claimed during the launch sequence, which the notice follows.
        return busctl(*m_env, {QStringLiteral("status"), busName}).exitCode == 0;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(orvanePath), qPrintable(orvanePath)); }

    // Runs after each test and data row, also after a failed one. The application's error output
    // is printed first, since it is gone with m_app, and the application ends before the bus it is
    // connected to.
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_app)
            qWarning("application stderr:\n%s", m_app->standardError().constData());
        m_app.reset();
        m_env.reset();
    }

    // Takes one application through a timed session, an open-ended one, the end of it and a quiet
    // period. The steps build on each other: each wait for a signal relies on the value that the
    // step before it had left as the newest.
    void turnOnAndOffWithSignals()
    {
        QVERIFY(startApplication(true));
        ChangeWatch watch;
        QVERIFY(watch.watch(m_env->sessionBusAddress()));
        QCOMPARE(busProperty(*m_env, QStringLiteral("Active")), QByteArray("b false"));
        QCOMPARE(busProperty(*m_env, QStringLiteral("AgentControl")), QByteArray("b true"));

        // Cut to whole seconds, so an end time counted from the call cannot fall below the lower
        // limit. With before = 1000 the accepted range is 3700 to 3760: 45 minutes are 2700
        // seconds, and 60 more allow for a slow machine.
        const double before = double(QDateTime::currentSecsSinceEpoch());
        const Run on = gdbusCall(*m_env, QStringLiteral("app.orvane.Orvane1.TurnOn"),
                                 {QStringLiteral("45"), QStringLiteral("true")});
        QVERIFY2(on.exitCode == 0, on.err.constData());
        // The answer comes once the system holds the computer awake.
        QCOMPARE(m_env->logindInhibitors().size(), 1);
        QCOMPARE(busProperty(*m_env, QStringLiteral("Active")), QByteArray("b true"));
        QCOMPARE(busProperty(*m_env, QStringLiteral("KeepDisplayAwake")), QByteArray("b true"));
        const double endTime = busProperty(*m_env, QStringLiteral("EndTime")).mid(2).toDouble();
        QVERIFY2(endTime >= before + 45 * 60 && endTime <= before + 45 * 60 + 60,
                 qPrintable(QString::number(endTime)));

        // Signals arrive through the event loop, hence the wait. The two checks that follow do not
        // wait, so they also require that KeepDisplayAwake and EndTime were announced no later
        // than Active.
        QTRY_COMPARE_WITH_TIMEOUT(watch.last(QStringLiteral("Active")), QVariant(true), waitMs);
        QCOMPARE(watch.last(QStringLiteral("KeepDisplayAwake")), QVariant(true));
        QCOMPARE(watch.last(QStringLiteral("EndTime")).toLongLong(), qint64(endTime));

        // Zero: until turned off.
        const Run open = gdbusCall(*m_env, QStringLiteral("app.orvane.Orvane1.TurnOn"),
                                   {QStringLiteral("0"), QStringLiteral("false")});
        QVERIFY2(open.exitCode == 0, open.err.constData());
        QCOMPARE(busProperty(*m_env, QStringLiteral("EndTime")), QByteArray("x 0"));
        QCOMPARE(busProperty(*m_env, QStringLiteral("DurationMinutes")), QByteArray("u 0"));
        // Until now the newest announced EndTime was that of the 45-minute session, so a zero can
        // come only from the second TurnOn.
        QTRY_COMPARE_WITH_TIMEOUT(watch.last(QStringLiteral("EndTime")), QVariant(qint64(0)), waitMs);

        const Run off = gdbusCall(*m_env, QStringLiteral("app.orvane.Orvane1.TurnOff"));
        QVERIFY2(off.exitCode == 0, off.err.constData());
        QCOMPARE(busProperty(*m_env, QStringLiteral("Active")), QByteArray("b false"));
        QTRY_COMPARE_WITH_TIMEOUT(watch.last(QStringLiteral("Active")), QVariant(false), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), waitMs);

        // Quiet while nothing changes: the session's second ticks are not announced.
        const qsizetype seen = watch.changes.size();
        // qWait() keeps the event loop running, so a signal sent during these 2.5 seconds would be
        // recorded and change the count. A plain sleep would leave it undelivered and the check
        // would pass without meaning.
        QTest::qWait(2500);
        QCOMPARE(watch.changes.size(), seen);
    }

    // TurnOnAsChosen starts with what the panel shows, so that a caller needs no read first, and
    // leaves those choices as they were.
    void turnOnAsChosenTakesThePanelsChoice_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("display");
        QTest::newRow("two hours, display awake") << 120 << true;
        QTest::newRow("until turned off, display may sleep") << 0 << false;
    }

    // TurnOnAsChosen is called without arguments, so the length and the display choice can come
    // only from the settings written before launch. For 120 minutes the end time has to lie 7200
    // to 7260 seconds after `before`; for 0 there is no end and EndTime is exactly 0.
    void turnOnAsChosenTakesThePanelsChoice()
    {
        QFETCH(int, minutes);
        QFETCH(bool, display);
        QVERIFY(startApplication(true, {{QStringLiteral("durationMinutes"), minutes},
                                        {QStringLiteral("keepDisplayAwake"), display}}));
        const double before = double(QDateTime::currentSecsSinceEpoch());
        const Run on = gdbusCall(*m_env, QStringLiteral("app.orvane.Orvane1.TurnOnAsChosen"));
        QVERIFY2(on.exitCode == 0, on.err.constData());
        // Answered once the system holds the computer awake.
        QVERIFY(!m_env->logindInhibitors().isEmpty());
        QCOMPARE(busProperty(*m_env, QStringLiteral("Active")), QByteArray("b true"));
        QCOMPARE(busProperty(*m_env, QStringLiteral("KeepDisplayAwake")),
                 display ? QByteArray("b true") : QByteArray("b false"));
        QCOMPARE(busProperty(*m_env, QStringLiteral("DurationMinutes")), "u " + QByteArray::number(minutes));
        const double endTime = busProperty(*m_env, QStringLiteral("EndTime")).mid(2).toDouble();
        if (minutes == 0)
            QCOMPARE(endTime, 0.0);
        else
            QVERIFY2(endTime >= before + minutes * 60 && endTime <= before + minutes * 60 + 60,
                     qPrintable(QString::number(endTime)));
    }

    // The client column decides how the arguments are read. For gdbus the first entry is the bare
    // method name and the rest are its arguments; for busctl the list is the complete command
    // line, including the signature.
    void refusalsChangeNothing_data()
    {
        QTest::addColumn<bool>("agentControl");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("error");

        const QStringList turnOn{QStringLiteral("call"), busName, objectPath, interfaceName,
                                 QStringLiteral("TurnOn")};
        QTest::newRow("agent control off") << false << "gdbus" << QStringList{"TurnOn", "30", "false"}
                                           << QByteArray("app.orvane.Orvane1.Error.AgentControlOff");
        QTest::newRow("agent control off, as chosen")
            << false << "gdbus" << QStringList{"TurnOnAsChosen"}
            << QByteArray("app.orvane.Orvane1.Error.AgentControlOff");
        QTest::newRow("as chosen, with minutes")
            << true << "busctl"
            << QStringList{"call", busName, objectPath, interfaceName, "TurnOnAsChosen", "u", "30"}
            << QByteArray("app.orvane.Orvane1.Error.InvalidArguments");
        QTest::newRow("agent control off, turn off")
            << false << "gdbus" << QStringList{"TurnOff"}
            << QByteArray("app.orvane.Orvane1.Error.AgentControlOff");
        // A day has 1440 minutes, so this is the first value beyond it.
        QTest::newRow("1441 minutes") << true << "gdbus" << QStringList{"TurnOn", "1441", "false"}
                                      << QByteArray("app.orvane.Orvane1.Error.InvalidLength");
        // Still a valid uint32, so gdbus can send it and the refusal has to come from the
        // application's own range check.
        QTest::newRow("largest uint32") << true << "gdbus" << QStringList{"TurnOn", "4294967295", "false"}
                                        << QByteArray("app.orvane.Orvane1.Error.InvalidLength");
        QTest::newRow("minutes as text") << true << "busctl" << (turnOn + QStringList{"sb", "30", "true"})
                                         << QByteArray("app.orvane.Orvane1.Error.InvalidArguments");
        // The signature "ib" sends an int32 where the method takes a uint32. The call is refused
        // for its type, not for the negative number.
        QTest::newRow("signed minutes") << true << "busctl" << (turnOn + QStringList{"ib", "-5", "true"})
                                        << QByteArray("app.orvane.Orvane1.Error.InvalidArguments");
        QTest::newRow("display missing") << true << "busctl" << (turnOn + QStringList{"u", "30"})
                                         << QByteArray("app.orvane.Orvane1.Error.InvalidArguments");
        QTest::newRow("agent control off, hold")
            << false << "gdbus" << QStringList{"HoldWhileProcess", "1", "0", "false"}
            << QByteArray("app.orvane.Orvane1.Error.AgentControlOff");
        // Beyond the kernel's largest process id: never a process.
        QTest::newRow("hold on no process")
            << true << "gdbus" << QStringList{"HoldWhileProcess", "4194304", "0", "false"}
            << QByteArray("app.orvane.Orvane1.Error.ProcessNotFound");
        QTest::newRow("hold without its end time")
            << true << "busctl"
            << QStringList{"call", busName, objectPath, interfaceName, "HoldWhileProcess", "ub", "1", "false"}
            << QByteArray("app.orvane.Orvane1.Error.InvalidArguments");
        QTest::newRow("until long past") << true << "gdbus" << QStringList{"TurnOnUntil", "1", "false"}
                                         << QByteArray("app.orvane.Orvane1.Error.InvalidEndTime");
        QTest::newRow("until in 2100") << true << "gdbus" << QStringList{"TurnOnUntil", "4102444800", "false"}
                                       << QByteArray("app.orvane.Orvane1.Error.InvalidEndTime");
        QTest::newRow("set a property")
            << true << "busctl"
            << QStringList{"set-property", busName, objectPath, interfaceName, "Active", "b", "true"}
            << QByteArray("org.freedesktop.DBus.Error.PropertyReadOnly");
    }

    void refusalsChangeNothing()
    {
        QFETCH(bool, agentControl);
        QFETCH(QString, client);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, error);

        QVERIFY(startApplication(agentControl));
        ChangeWatch watch;
        QVERIFY(watch.watch(m_env->sessionBusAddress()));
        Run run;
        if (client == QLatin1String("gdbus"))
            run = gdbusCall(*m_env, QStringLiteral("app.orvane.Orvane1.") + arguments.first(),
                            arguments.mid(1));
        else
            run = busctl(*m_env, arguments);
        // A refusal is a regular exit with an error status. Without the second condition a client
        // that hung or crashed, reported as -1, would pass for one.
        QVERIFY2(run.exitCode != 0 && run.exitCode != -1, run.out.constData());
        // gdbus names the error; busctl gives its message, which names what was wrong.
        if (client == QLatin1String("gdbus"))
            QVERIFY2(run.err.contains(error), run.err.constData());
        else
            QVERIFY2(!run.err.trimmed().isEmpty(), run.err.constData());
        // Nothing changed, and reads still answer.
        QCOMPARE(busProperty(*m_env, QStringLiteral("Active")), QByteArray("b false"));
        QCOMPARE(busProperty(*m_env, QStringLiteral("AgentControl")),
                 agentControl ? QByteArray("b true") : QByteArray("b false"));
        // Gives a late signal or inhibitor time to appear. Both checks below look for something
        // absent, so without the pause they could pass simply by being early.
        QTest::qWait(200);
        QVERIFY(m_env->logindInhibitors().isEmpty());
        QVERIFY(watch.changes.isEmpty());
    }

    // A process of the caller's holds the computer awake through the bus's own client, and its
    // end ends the session with nobody calling again.
    void holdWhileProcessWithGdbus()
    {
        QVERIFY(startApplication(true));
        QProcess sleeper;
        m_env->prepare(sleeper);
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted(waitMs));
        // The end time 0 sets no limit, so only the end of the process can end this session.
        const Run run =
            gdbusCall(*m_env, QStringLiteral("app.orvane.Orvane1.HoldWhileProcess"),
                      {QString::number(sleeper.processId()), QStringLiteral("0"), QStringLiteral("false")});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(busProperty(*m_env, QStringLiteral("Active")), QByteArray("b true"));
        QCOMPARE(busProperty(*m_env, QStringLiteral("EndTime")), QByteArray("x 0"));
        sleeper.kill();
        // Waiting also reaps the child. Until then a killed process stays in the process table as
        // a zombie and its id still exists.
        QVERIFY(sleeper.waitForFinished(waitMs));
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), waitMs);
        QCOMPARE(busProperty(*m_env, QStringLiteral("Active")), QByteArray("b false"));
    }

    // The same error names reach a client that reads them from the message itself.
    void errorNamesOnTheWire_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("text") << "sb" << QVariantList{QStringLiteral("30"), true}
                              << "app.orvane.Orvane1.Error.InvalidArguments";
        // The suffix matters: 1441u travels as a uint32 and reaches the length check. A plain int
        // would travel as an int32 and be refused for its type, with a different error name.
        QTest::newRow("1441") << "ub" << QVariantList{1441u, true}
                              << "app.orvane.Orvane1.Error.InvalidLength";
        QTest::newRow("nothing") << "" << QVariantList{} << "app.orvane.Orvane1.Error.InvalidArguments";
    }

    void errorNamesOnTheWire()
    {
        QFETCH(QString, signature);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, error);
        QVERIFY(startApplication(true));
        QDBusConnection connection =
            QDBusConnection::connectToBus(m_env->sessionBusAddress(), QStringLiteral("raw"));
        QVERIFY(connection.isConnected());
        QDBusMessage call =
            QDBusMessage::createMethodCall(busName, objectPath, interfaceName, QStringLiteral("TurnOn"));
        call.setArguments(arguments);
        // Blocks this thread until the answer or the time limit. A timeout is an error message
        // too, so the type check alone would accept it; the comparison of the name tells them
        // apart.
        const QDBusMessage reply = connection.call(call, QDBus::Block, waitMs);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        QVERIFY(!reply.errorMessage().isEmpty());
        QDBusConnection::disconnectFromBus(QStringLiteral("raw"));
    }

    void introspection()
    {
        QVERIFY(startApplication(true));
        const Run run =
            runTool(*m_env, QStringLiteral("gdbus"),
                    {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
                     busName, QStringLiteral("--object-path"), objectPath});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // These fragments follow the layout of gdbus, including the two spaces after "in". They
        // pin argument names, types and directions, so renaming a parameter fails here even though
        // calls would still work.
        for (const char *expected :
             {"interface app.orvane.Orvane1", "TurnOn(in  u minutes,", "in  b keep_display_awake",
              "TurnOff()", "readonly a(sxsub) Schedules", "readonly x EndTime",
              "interface org.freedesktop.DBus.Properties", "TurnOnUntil(in  x end_time,",
              "HoldWhileProcess(in  u pid,", "in  x end_time,", "TurnOnAsChosen()"})
            QVERIFY2(run.out.contains(expected), run.out.constData());
    }
};

// Creates a QCoreApplication, which gives the event loop that D-Bus signals need without requiring
// a display.
QTEST_GUILESS_MAIN(TestSessionBusApi)
#include "tst_sessionbusapi.moc"
