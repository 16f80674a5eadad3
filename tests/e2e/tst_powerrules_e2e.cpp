// SPDX-License-Identifier: MIT
// The battery floor and the notices about the session's end, in the real headless application on
// private buses: python3-dbusmock's upower and notification_daemon templates stand in for the
// system's battery and the desktop's notification server; the session is started and asked about
// through the command line, the session-bus API and `orvane --mcp`.
#include "AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvane::test;
using Service = DBusTestEnvironment::Service;

namespace {

const QString program = QStringLiteral(ORVANE_EXECUTABLE);
// The x86-64 multiarch path of Debian and its relatives. Where the file does not exist, the test
// that moves the clock is skipped, and the others run as usual.
const QString libfaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
constexpr int longWait = 60000;
constexpr quint32 charging = 1;
constexpr quint32 discharging = 2;
// These texts are compared word for word with the LastError property, the D-Bus error, the
// command's standard error and the notification summaries, so a rewording in the application must
// be repeated here. The tests only switch the floor on and leave its level alone; 50 lies above
// the 20 % named here, 19 and 10 below it.
const QString endedText = QStringLiteral("Ended: the battery fell below 20 %.");
const QString refusedText = QStringLiteral("Not started: the battery is below 20 %.");
const QString warningText = QStringLiteral("Your computer may sleep in a minute.");

// The exit code stays -1 when the command does not finish in time or crashes, so comparing it with
// 0 or 1 fails in those cases too.
struct Outcome
{
    int exitCode = -1;
    QByteArray err;
};

} // namespace

// Each test calls startApplication() first, which fills both members with a fresh environment and
// application; the helpers below it dereference m_env without a check. cleanup() empties both
// again, so no battery state, setting or notification passes from one test to the next.
class TestPowerRulesEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    // Declared after m_env, so that implicit destruction also takes the application before the
    // environment it was built from.
    std::unique_ptr<AppProcess> m_app;

    // Order matters: the services run and the settings are written before the application starts,
    // so it finds both at launch. A false return has to be checked with QVERIFY by the caller,
    // because a failure in here does not end the test by itself.
    bool startApplication(const QList<Service> &services, const QVariantMap &settings,
                          const QMap<QString, QString> &environment = {})
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start(services)) {
            qWarning("%s", qPrintable(m_env->errorString()));
            return false;
        }
        QVariantMap values{{QStringLiteral("agentControlEnabled"), true},
                           {QStringLiteral("hasLaunched"), true},
                           {QStringLiteral("keepDisplayAwake"), false}};
        // Inserting a map replaces the values of equal keys, so a test's own settings win over the
        // defaults above.
        values.insert(settings);
        m_env->writeSettings(values);
        m_app = std::make_unique<AppProcess>(*m_env, program);
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            m_app->setEnvironment(it.key(), it.value());
        if (!m_app->start() || !m_app->waitForHeadlessNotice())
            return false;
        // The headless notice alone does not show that the bus name is taken, and callApi() and
        // property() address the application by that name. A failed query reads as false, so the
        // wait simply goes on until the timeout.
        return QTest::qWaitFor(
            [&] {
                return m_env->sessionBus()
                    .interface()
                    ->isServiceRegistered(QStringLiteral("app.orvane.Orvane"))
                    .value();
            },
            longWait);
    }

    // Runs the same executable as a short-lived command in the environment of the running
    // application, so that it meets that instance on the private session bus.
    Outcome orvane(const QStringList &arguments) const
    {
        QProcess process;
        m_env->prepare(process);
        QProcessEnvironment environment = process.processEnvironment();
        // The error output is compared with English text. LANGUAGE can take precedence over LANG
        // when a translation is chosen, so it has to go as well.
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("LANGUAGE"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        Outcome outcome;
        if (process.waitForFinished(longWait) && process.exitStatus() == QProcess::NormalExit)
            outcome.exitCode = process.exitCode();
        outcome.err = process.readAllStandardError();
        return outcome;
    }

    // An error reply is returned like any other message, so a test can examine the refusal. The
    // argument types decide the D-Bus signature: 30u travels as an unsigned integer, where a plain
    // 30 would travel as a signed one.
    QDBusMessage callApi(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("app.orvane.Orvane"),
                                                           QStringLiteral("/app/orvane/Orvane"),
                                                           QStringLiteral("app.orvane.Orvane1"), method);
        call.setArguments(arguments);
        return m_env->sessionBus().call(call, QDBus::Block, longWait);
    }

    // Get wraps its answer in a D-Bus variant, which is unwrapped here. A failed call gives an
    // invalid QVariant, which converts to 0 or an empty string.
    QVariant property(const QString &name) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("app.orvane.Orvane"), QStringLiteral("/app/orvane/Orvane"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("app.orvane.Orvane1") << name;
        const QDBusMessage reply = m_env->sessionBus().call(call, QDBus::Block, longWait);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // Counts exact matches over the whole run. The tests rely on closed notifications staying in
    // the list: the second warning is expected to make the count 2 after the first one was closed.
    int notificationsSaying(const QString &summary) const
    {
        const auto shown = m_env->notifications();
        return static_cast<int>(
            std::count_if(shown.cbegin(), shown.cend(), [&](const auto &n) { return n.summary == summary; }));
    }

    // Searches from the back, so that after an extension the newer warning is found and not the
    // closed one with its outdated id.
    std::optional<DBusTestEnvironment::Notification> lastWarning() const
    {
        const auto shown = m_env->notifications();
        for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
            if (it->summary == warningText)
                return *it;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void cleanup()
    {
        // A process that has already gone is not stopped again; one still running must answer
        // SIGTERM with exit code 0, which makes a clean shutdown part of every test.
        if (m_app && m_app->isRunning())
            QCOMPARE(m_app->stop(SIGTERM), std::optional<int>(0));
        m_app.reset();
        m_env.reset();
    }

    void theBatteryFloorEndsTheSessionAndRefusesStartsFromEveryDoor()
    {
        QVERIFY(startApplication({Service::Logind, Service::UPower, Service::Notifications},
                                 {{QStringLiteral("batteryFloorEnabled"), true}}));
        QVERIFY(m_env->setBattery(true, 50, discharging));
        QCOMPARE(orvane({QStringLiteral("on")}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_env->logindInhibitors().size(), 1, longWait);

        // Discharging through the floor: the hold goes, and the panel, scripts and the desktop
        // are told why.
        QVERIFY(m_env->setBattery(true, 19, discharging));
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), longWait);
        // Active and LastError are read once, without retrying: the application must have its
        // final state ready by the time the hold is seen to be gone. The notification takes its
        // own way to the server and is waited for.
        QCOMPARE(property(QStringLiteral("Active")), QVariant(false));
        QCOMPARE(property(QStringLiteral("LastError")).toString(), endedText);
        QTRY_COMPARE_WITH_TIMEOUT(notificationsSaying(endedText), 1, longWait);

        // Below the floor on battery, nobody starts a session.
        const QDBusMessage refused = callApi(QStringLiteral("TurnOn"), {30u, false});
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(refused.errorName(), QStringLiteral("app.orvane.Orvane1.Error.SessionFailed"));
        QCOMPARE(refused.errorMessage(), refusedText);
        const Outcome cli = orvane({QStringLiteral("on"), QStringLiteral("30")});
        QCOMPARE(cli.exitCode, 1);
        QVERIFY2(cli.err.contains(refusedText.toUtf8()), cli.err.constData());
        // A refused tool call is still a successful protocol answer; the refusal is in the result,
        // as isError and a text for the agent.
        const auto agent = callTool(*m_env, program, QStringLiteral("turn_on"), {{"duration_minutes", 30}});
        QVERIFY(agent);
        QCOMPARE((*agent)[QStringLiteral("isError")], QJsonValue(true));
        QVERIFY2(
            (*agent)[QStringLiteral("content")].toArray().first()[QStringLiteral("text")].toString().contains(
                refusedText),
            qPrintable(QJsonDocument(*agent).toJson()));
        QVERIFY(m_env->logindInhibitors().isEmpty());

        // Charging back: the session starts again, still below the floor.
        QVERIFY(m_env->setBattery(true, 19, charging));
        // The command itself is repeated until it succeeds, since the first try may come before
        // the application has heard of the charger. It can therefore run more than once, and the
        // next check still expects a single hold.
        QTRY_COMPARE_WITH_TIMEOUT(orvane({QStringLiteral("on")}).exitCode, 0, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_env->logindInhibitors().size(), 1, longWait);
        QCOMPARE(property(QStringLiteral("LastError")).toString(), QString());

        // Unplugged below the floor: it ends at once.
        QVERIFY(m_env->setBattery(true, 19, discharging));
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(notificationsSaying(endedText), 2, longWait);
        QVERIFY(m_app->isRunning());
    }

    // Without UPower the rule is inert; it follows UPower as it comes, goes and comes back. No
    // notification server runs here: ending the session says so nowhere else, and breaks nothing.
    void theBatteryFloorFollowsUPowerComingAndGoing()
    {
        QVERIFY(startApplication({Service::Logind}, {{QStringLiteral("batteryFloorEnabled"), true}}));
        QCOMPARE(orvane({QStringLiteral("on")}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_env->logindInhibitors().size(), 1, longWait);

        QVERIFY2(m_env->startService(Service::UPower), qPrintable(m_env->errorString()));
        // 10 % is below the floor, but the battery is charging, so the session has to survive this
        // and the restart of UPower that follows.
        QVERIFY(m_env->setBattery(false, 10, charging));
        m_env->stopService(Service::UPower);
        QVERIFY2(m_env->startService(Service::UPower), qPrintable(m_env->errorString()));
        QCOMPARE(m_env->logindInhibitors().size(), 1);
        // Sent to the restarted UPower: the session ends only if the application has picked up the
        // new instance.
        QVERIFY(m_env->setBattery(true, 10, discharging));
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), longWait);
        QCOMPARE(property(QStringLiteral("LastError")).toString(), endedText);
        QVERIFY(m_app->isRunning());
    }

    // A minute before the end (the application's wall clock moved on by libfaketime), the warning
    // with its two buttons; the buttons pressed as the notification server reports them.
    void theWarningBeforeTheEndExtendsOrEndsTheSession()
    {
        if (!QFileInfo::exists(libfaketime))
            QSKIP("libfaketime is not installed");
        QTemporaryDir clockDir;
        QVERIFY(clockDir.isValid());
        const QString offsetFile = clockDir.filePath(QStringLiteral("offset"));
        // Writes a relative offset, such as "+870" and a newline, for libfaketime. The file is
        // closed when the lambda returns, so the application can read the new value from then on.
        auto setOffset = [&offsetFile](qint64 seconds) {
            QFile file(offsetFile);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write("+" + QByteArray::number(seconds) + '\n') > 0;
        };
        QVERIFY(setOffset(0));
        // Without the cache libfaketime reads the offset file again while the application runs, so
        // later offsets take effect. The monotonic clock stays real, so only the wall clock jumps.
        QVERIFY(startApplication({Service::Logind, Service::Notifications}, {},
                                 {{QStringLiteral("LD_PRELOAD"), libfaketime},
                                  {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile},
                                  {QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1")},
                                  {QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1")}}));
        QCOMPARE(orvane({QStringLiteral("on"), QStringLiteral("15")}).exitCode, 0);
        const qint64 end = property(QStringLiteral("EndTime")).toLongLong();
        QVERIFY(end > 0);
        QVERIFY(!lastWarning());

        // 870 seconds into a session of 900: at most 30 seconds are left, inside the last minute.
        QVERIFY(setOffset(15 * 60 - 30));
        QTRY_VERIFY_WITH_TIMEOUT(lastWarning().has_value(), longWait);
        const auto warning = *lastWarning();
        // The list alternates between the key sent back on a press and the label the user sees.
        QCOMPARE(warning.actions, QStringList({"extend", "Extend 30 minutes", "end", "End now"}));
        QVERIFY(m_env->invokeNotificationAction(warning.id, QStringLiteral("extend")));
        // Thirty minutes from the end it had, not from now.
        QTRY_COMPARE_WITH_TIMEOUT(property(QStringLiteral("EndTime")).toLongLong(), end + 30 * 60, longWait);
        QTRY_VERIFY_WITH_TIMEOUT(m_env->closedNotifications().contains(warning.id), longWait);
        QCOMPARE(m_env->logindInhibitors().size(), 1);

        // The extended session ends 2700 seconds after its start (900 + 1800); at 2680 at most 20
        // seconds are left, so a second warning is due. Counted from the press, the end would have
        // been near 2670.
        QVERIFY(setOffset(45 * 60 - 20));
        QTRY_COMPARE_WITH_TIMEOUT(notificationsSaying(warningText), 2, longWait);
        QVERIFY(m_env->invokeNotificationAction(lastWarning()->id, QStringLiteral("end")));
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), longWait);
        QCOMPARE(property(QStringLiteral("Active")), QVariant(false));
        // The user's own end: nothing more to say.
        QCOMPARE(property(QStringLiteral("LastError")).toString(), QString());
        // Just the two warnings: an end the user asked for adds no notification of its own.
        QCOMPARE(m_env->notifications().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPowerRulesEndToEnd)
#include "tst_powerrules_e2e.moc"
