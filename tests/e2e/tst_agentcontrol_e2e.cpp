// SPDX-License-Identifier: MIT
// Agents driving the real application end to end: the official MCP SDK client talks to the real
// `orvane --mcp`, which reaches the headless application through the exchange directory; the
// application's keeper takes its inhibitors from mocked services on private buses.
#include "AppProcess.h"
#include "agent/AwakeSchedule.h"
#include "agent/UuidText.h"
#include "bridge/BridgeClient.h"
#include "common/SettingsStore.h"
#include "support/DBusTestEnvironment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

#include <csignal>

using namespace orvane::test;
using Service = DBusTestEnvironment::Service;

namespace {

/// The SDK client as a line-by-line script (tests/e2e/agent.mjs).
class Agent
{
public:
    // Nothing runs until start(), so a test can build the object first and check the launch in a
    // QVERIFY of its own.
    explicit Agent(const DBusTestEnvironment &env) { env.prepare(m_process); }
    ~Agent()
    {
        // End of input tells the script to finish. If it has not gone after 30 seconds it is
        // killed, and the second wait collects it, because QProcess warns when it is destroyed
        // while its process still runs.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // True only once the script has printed an object with `ready` set to true. That line is
    // consumed here, so the next nextLine() belongs to the first call.
    bool start()
    {
        m_process.start(QStringLiteral(ORVANE_NODE),
                        {QStringLiteral(ORVANE_SOURCE_DIR "/tests/e2e/agent.mjs"),
                         QStringLiteral(ORVANE_EXECUTABLE), QStringLiteral("script")});
        return m_process.waitForStarted(30000) && nextLine().value(QStringLiteral("ready")).toBool();
    }

    // Writes a call without waiting, so a test can watch the inhibitors while the call is carried
    // out. Answers carry no link to their call here: each send() needs its own nextLine() before
    // the next call(), or that call returns the older answer. Compact JSON matters because the
    // script reads one message per line.
    void send(const QString &name, const QJsonObject &arguments = {})
    {
        const QJsonObject call{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}};
        m_process.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
    }

    /// The next answer; an empty object when none came.
    QJsonObject nextLine(int timeoutMs = 90000)
    {
        // One deadline covers the whole wait, not each slice of it. The loop looks for a buffered
        // line before it looks at the process state, so an answer printed just before the script
        // ended is still returned.
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return {};
            m_process.waitForReadyRead(100);
        }
        // A line that is not a JSON object also gives an empty object. Comparing `isError` with
        // QJsonValue(false) fails for that too, since a missing key is undefined and not false.
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    bool hasLine()
    {
        return m_process.canReadLine() || (m_process.waitForReadyRead(0) && m_process.canReadLine());
    }

    // Expects no earlier answer to be outstanding, as it takes whichever line comes next.
    QJsonObject call(const QString &name, const QJsonObject &arguments = {})
    {
        send(name, arguments);
        return nextLine();
    }

    QByteArray standardError() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
};

// Cuts the time to whole milliseconds and writes it in UTC, so the text ends in the "Z" that
// serves as its timezone: 1.5 becomes "1970-01-01T00:00:01.500Z".
QString rfc3339(double secondsSince1970)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970 * 1000), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

// Seconds since 1970 with a fraction, the unit that rfc3339() takes and that the stored schedules
// below are built with.
double wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// What agents are told of a schedule whose time is not in the future (fixed English).
const QString scheduleRefusal =
    QStringLiteral("Provide action on/off and a future ISO 8601 at timestamp with timezone.");

/// What a failed check of an answer shows: the whole answer, for the log of a run that failed
/// once in many.
QString replyText(const QJsonObject &reply)
{
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

bool succeeded(const QJsonObject &reply)
{
    return reply[QStringLiteral("isError")] == QJsonValue(false);
}

} // namespace

class TestAgentControlEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    // Declared after m_env so that it is destroyed first: the process uses the environment's buses
    // and directories.
    std::unique_ptr<AppProcess> m_app;

    QString exchange() const { return m_env->dataHome() + QStringLiteral("/app.orvane.Orvane/AgentBridge"); }

    QList<DBusTestEnvironment::Inhibitor> gnome() const
    {
        return m_env->inhibitors(Service::GnomeSessionManager);
    }
    // Counts the logind locks whose `what` names "idle". The field can list several kinds joined
    // by colons, hence the substring test: "sleep:idle" counts once and "sleep" not at all.
    int logindIdleLocks() const
    {
        int count = 0;
        for (const auto &inhibitor : m_env->logindInhibitors())
            count += inhibitor.what.contains(QLatin1String("idle")) ? 1 : 0;
        return count;
    }

    // The order matters: the mocked services must be on the buses and the settings on disk before
    // the process starts, since it looks for both while launching. False means the test cannot go
    // on; cleanup() copes with an environment that has no application yet.
    bool startApplication(bool agentControlEnabled)
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start({Service::Logind, Service::GnomeSessionManager})) {
            qWarning("%s", qPrintable(m_env->errorString()));
            return false;
        }
        m_env->writeSettings({{QStringLiteral("agentControlEnabled"), agentControlEnabled},
                              {QStringLiteral("hasLaunched"), true}});
        m_app = std::make_unique<AppProcess>(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
        // The null string removes the variable, so a platform chosen for the test run does not
        // decide how the application comes up.
        m_app->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QString());
        if (!m_app->start() || !m_app->waitForHeadlessNotice())
            return false;
        // The bridge exists once the launch sequence has made its directory.
        QDeadlineTimer deadline(60000);
        while (!QFileInfo(exchange()).isDir() && !deadline.hasExpired())
            QTest::qWait(20);
        // Asks once more instead of reporting the time-out, so a directory made in the last moment
        // still counts.
        return QFileInfo(exchange()).isDir();
    }

private Q_SLOTS:
    void cleanup()
    {
        // Stopped before its standard error is read, so the output shown for a failed test
        // includes what the application wrote while quitting.
        if (m_app && m_app->isRunning())
            m_app->stop(SIGTERM);
        if (QTest::currentTestFailed() && m_app)
            qWarning("application stderr:\n%s", m_app->standardError().constData());
        // The application goes before the buses it is connected to.
        m_app.reset();
        m_env.reset();
    }

    void turnOnSwitchKindsAndTurnOff()
    {
        QVERIFY(startApplication(true));
        Agent agent(*m_env);
        QVERIFY(agent.start());

        QJsonObject reply = agent.call(QStringLiteral("turn_on"));
        QVERIFY2(succeeded(reply), qPrintable(replyText(reply)));
        const QJsonObject status = reply[QStringLiteral("structured")].toObject();
        QCOMPARE(status[QStringLiteral("active")], QJsonValue(true));
        QCOMPARE(status[QStringLiteral("keep_display_awake")], QJsonValue(false));
        QVERIFY(status[QStringLiteral("deadline")].isString());
        QCOMPARE(QJsonDocument::fromJson(reply[QStringLiteral("text")].toString().toUtf8()).object(), status);
        // System awake, display may sleep.
        const auto systemHold = m_env->waitForSingleInhibitor(Service::GnomeSessionManager, 30000);
        QVERIFY(systemHold);
        QCOMPARE(systemHold->flags, 4u);
        QCOMPARE(logindIdleLocks(), 0);

        // The display option switches kinds; the old inhibitor stays until the new one holds.
        // The service's own record of every change says so: a look at the list now and then
        // could miss a short gap, and one that failed (a service slow to answer) reads as one.
        agent.send(QStringLiteral("turn_on"), {{QStringLiteral("keep_display_awake"), true}});
        const auto switched = [this] {
            const auto held = gnome();
            return held.size() == 1 && held.first().flags == 12u;
        };
        QTRY_VERIFY_WITH_TIMEOUT(switched(), 90000);
        const QList<int> history = m_env->heldCountHistory(Service::GnomeSessionManager);
        QString said;
        QDebug(&said) << "held after each change:" << history;
        QVERIFY2(!history.isEmpty() && !history.contains(0), qPrintable(said));
        reply = agent.nextLine();
        QVERIFY2(succeeded(reply), qPrintable(replyText(reply)));
        QCOMPARE(reply[QStringLiteral("structured")].toObject()[QStringLiteral("keep_display_awake")],
                 QJsonValue(true));
        QTRY_COMPARE_WITH_TIMEOUT(logindIdleLocks(), 1, 30000);

        reply = agent.call(QStringLiteral("turn_off"));
        QVERIFY2(succeeded(reply), qPrintable(replyText(reply)));
        QCOMPARE(reply[QStringLiteral("structured")].toObject()[QStringLiteral("active")], QJsonValue(false));
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(logindIdleLocks(), 0, 30000);
    }

    void scheduledOffEndsTheSessionOnTime()
    {
        QVERIFY(startApplication(true));
        Agent agent(*m_env);
        QVERIFY(agent.start());
        const QJsonObject on = agent.call(QStringLiteral("turn_on"));
        QVERIFY2(succeeded(on), qPrintable(replyText(on)));
        QTRY_COMPARE_WITH_TIMEOUT(gnome().size(), 1, 30000);

        // A time a moment ahead keeps the wait short. A call that takes longer than that (a
        // loaded machine) is rightly refused as a time in the past, and is made again further
        // ahead; any other refusal, or one that comes back before the time has come, is a fault.
        double at = 0;
        QJsonObject reply;
        for (double lead = 2.0;; lead *= 2) {
            at = wallClock() + lead;
            reply = agent.call(QStringLiteral("schedule"), {{QStringLiteral("action"), QStringLiteral("off")},
                                                            {QStringLiteral("at"), rfc3339(at)}});
            if (succeeded(reply))
                break;
            const bool refusedAsPast =
                reply[QStringLiteral("text")].toString() == scheduleRefusal && wallClock() >= at;
            QVERIFY2(refusedAsPast && lead < 8.0, qPrintable(replyText(reply)));
        }
        const QJsonObject status = reply[QStringLiteral("structured")].toObject();
        const QString id = status[QStringLiteral("schedule_id")].toString();
        QCOMPARE(status[QStringLiteral("schedules")].toArray().size(), 1);
        QCOMPARE(status[QStringLiteral("schedules")][0][QStringLiteral("schedule_id")].toString(), id);
        QCOMPARE(status[QStringLiteral("schedules")][0][QStringLiteral("at")].toString(),
                 QDateTime::fromSecsSinceEpoch(qint64(at), Qt::UTC).toString(Qt::ISODate));

        // With no agent call in between, the application's own scans carry the schedule out.
        QTRY_VERIFY_WITH_TIMEOUT(gnome().isEmpty(), 60000);
        QVERIFY2(wallClock() >= at, "the session ended before its scheduled time");
        const QJsonObject after =
            agent.call(QStringLiteral("get_status"))[QStringLiteral("structured")].toObject();
        QCOMPARE(after[QStringLiteral("active")], QJsonValue(false));
        QCOMPARE(after[QStringLiteral("schedules")], QJsonValue(QJsonArray()));
    }

    void agentControlOffRefusesEveryCall()
    {
        QVERIFY(startApplication(false));
        Agent agent(*m_env);
        QVERIFY(agent.start());
        // Reading the status is refused just like changing it. The refusal comes as an ordinary
        // tool result with `isError` set, so the conversation itself goes on to the second call.
        for (const QString &tool : {QStringLiteral("get_status"), QStringLiteral("turn_on")}) {
            const QJsonObject reply = agent.call(tool);
            QCOMPARE(reply[QStringLiteral("isError")], QJsonValue(true));
            QCOMPARE(reply[QStringLiteral("text")].toString(),
                     QStringLiteral("Enable Allow agent control in Orvane first."));
        }
        QVERIFY(m_env->allInhibitors().isEmpty());
    }

    // Hand-edited settings may hold far more schedules than agents can add: the application
    // still comes up, answers at once, keeps a reply within what the client reads, and quits.
    void manyStoredSchedules_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fitsInAReply");
        QTest::newRow("1,000") << 1000 << true;
        QTest::newRow("10,000") << 10000 << false;
    }
    void manyStoredSchedules()
    {
        QFETCH(int, count);
        QFETCH(bool, fitsInAReply);
        // Starts the application by hand instead of through startApplication(), because the
        // schedules must be in the settings file before the launch.
        m_env = std::make_unique<DBusTestEnvironment>();
        QVERIFY2(m_env->start({Service::Logind, Service::GnomeSessionManager}),
                 qPrintable(m_env->errorString()));
        QVERIFY(m_env->writeSettings(
            {{QStringLiteral("agentControlEnabled"), true}, {QStringLiteral("hasLaunched"), true}}));
        QList<orvane::AwakeSchedule> schedules;
        // The first is due in a day and the others follow a minute apart, so none comes due during
        // the test. The last of 10,000 lies 9999 * 60 = 599,940 seconds after the first, almost
        // seven days.
        const double first = wallClock() + 86400.0;
        for (int i = 0; i < count; ++i)
            schedules.append({QUuid::createUuid(), QStringLiteral("on"), first + i * 60.0, 60, false});
        {
            // The scope ends this store's life before the application starts on the same file.
            orvane::SettingsStore store(m_env->settingsPath());
            store.setData(QString::fromLatin1(orvane::schedulesKey), *orvane::encodeSchedules(schedules));
        }
        m_app = std::make_unique<AppProcess>(*m_env, QStringLiteral(ORVANE_EXECUTABLE));
        m_app->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QString());
        QVERIFY(m_app->start());
        QVERIFY(m_app->waitForHeadlessNotice());

        // Each call waits its usual five seconds at most inside `orvane --mcp`.
        const QString cancel = orvane::uuidText(schedules.first().id);
        const auto answers = runMcp(
            *m_env, QStringLiteral(ORVANE_EXECUTABLE),
            mcpHandshake()
                << QByteArrayLiteral(
                       R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_status","arguments":{}}})")
                << R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"cancel_schedule","arguments":{"schedule_id":")" +
                       cancel.toLatin1() + R"("}}})");
        QVERIFY(answers);
        // Four messages go out but three answers come back, as a notification gets none. Index 0
        // answers `initialize`, 1 the status and 2 the cancellation.
        QCOMPARE(answers->size(), 3);
        for (int index : {1, 2}) {
            const QJsonObject result = answers->at(index).value(QStringLiteral("result")).toObject();
            QCOMPARE(result.value(QStringLiteral("isError")).toBool(), !fitsInAReply);
            const QString text = result.value(QStringLiteral("content"))
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value(QStringLiteral("text"))
                                     .toString();
            if (fitsInAReply) {
                // The status is asked for before the cancellation, so with 1,000 schedules the
                // first reply lists 1,000 and the second 999.
                const int expected = index == 1 ? count : count - 1;
                QCOMPARE(result.value(QStringLiteral("structuredContent"))
                             .toObject()
                             .value(QStringLiteral("schedules"))
                             .toArray()
                             .size(),
                         expected);
            } else {
                QCOMPARE(text, orvane::BridgeClient::replyTooLargeMessage());
            }
        }
        // The cancellation was carried out and stored, also where its reply was too large.
        {
            // Read while the application still runs, so the count shows that the cancellation was
            // stored when it happened and not only on quitting.
            orvane::SettingsStore store(m_env->settingsPath());
            QCOMPARE(orvane::loadSchedules(store).size(), count - 1);
        }

        // stop() gives nothing on a crash or time-out, so this comparison also fails for those.
        QCOMPARE(m_app->stop(SIGTERM, 30000), std::optional<int>(0));
    }

    void manyAgentsAtOnce()
    {
        QVERIFY(startApplication(true));
        QProcess load;
        m_env->prepare(load);
        load.start(QStringLiteral(ORVANE_NODE), {QStringLiteral(ORVANE_SOURCE_DIR "/tests/e2e/agent.mjs"),
                                                 QStringLiteral(ORVANE_EXECUTABLE), QStringLiteral("load"),
                                                 QStringLiteral("8"), QStringLiteral("25")});
        QVERIFY(load.waitForFinished(240000));
        QCOMPARE(load.exitCode(), 0);
        const QJsonObject result = QJsonDocument::fromJson(load.readAllStandardOutput()).object();
        QVERIFY2(result[QStringLiteral("failures")].toArray().isEmpty(),
                 QJsonDocument(result).toJson().constData());
        QCOMPARE(result[QStringLiteral("answered")].toInt(), 8 * 25);

        // Each side removed its files; nothing is left for the age rule.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(exchange()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList(), 30000);
        // Still responsive.
        QVERIFY(m_app->isRunning());
        Agent agent(*m_env);
        QVERIFY(agent.start());
        const QJsonObject status = agent.call(QStringLiteral("get_status"));
        QVERIFY2(succeeded(status), qPrintable(replyText(status)));
    }
};

// Runs on QCoreApplication, so the test program itself needs no display.
QTEST_GUILESS_MAIN(TestAgentControlEndToEnd)
#include "tst_agentcontrol_e2e.moc"
