// SPDX-License-Identifier: MIT
// The awake keeper and KeeperPowerService against private buses with mocked power services.
#include "common/BootClockTimer.h"
#include "common/KeeperProtocol.h"
#include "fakes/PowerWait.h"
#include "platform/linux/KeeperPowerService.h"
#include "session/PowerAssertion.h"
#include "support/DBusTestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace orvane;
using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

// Registers the type with Qt's meta-type system so that the data tables can carry it in typed
// columns, alone and in lists. The macro has to stand at global scope, which is why it comes
// before the unnamed namespace.
Q_DECLARE_METATYPE(Service)

namespace {

// Both programs come from the build tree named at compile time, so the tests run the binaries just
// built and not installed ones.
const QString keeperPath = QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane-keeper");
const QString clientPath = QStringLiteral(ORVANE_BINARY_DIR "/tests/integration/keeper_client");
// Expected as the owner name at the session services. logind gets a readable text instead, and for
// the portal the owner is not compared at all.
const QString appId = QStringLiteral("app.orvane.Orvane");
// An upper bound for polling, not a delay: the QTRY macros go on as soon as their condition holds.
// It is shorter than logindAwayMs, so a wait for logind's absence to run out needs a limit of its
// own.
constexpr int waitMs = 20000;
// How long the keeper waits for logind to come back (its InhibitorSet::logindAwayMs).
constexpr int logindAwayMs = 30000;

// Takes the texts from PowerAssertion's constants, while the inhibitor checks further down spell
// out the wording they expect. A changed constant that reaches the services therefore shows up as
// a failed comparison.
PowerAssertionRequest request(bool display, double timeout)
{
    PowerAssertionRequest r;
    r.keepDisplayAwake = display;
    r.timeoutSeconds = timeout;
    r.name = QString::fromUtf8(PowerAssertion::assertionName);
    r.details = QString::fromUtf8(PowerAssertion::assertionDetails);
    r.reason = QString::fromUtf8(PowerAssertion::assertionReason);
    return r;
}

// Turns a failure into 0, which no keeper can have as its id because the id is the keeper's
// process id. Callers test for 0 before they use the id, above all before they hand it to kill(),
// where 0 would mean the test's own process group.
quint32 heldId(const PowerService::CreateResult &result)
{
    return result.ok() ? *result : 0;
}

// The reverse of heldId: 0 stands for success, so one comparison checks both that the call failed
// and with which code.
int failureCode(const PowerService::CreateResult &result)
{
    return result.ok() ? 0 : result.error();
}

} // namespace

// Runs the real keeper program against mocked services and looks at it from two sides: the results
// and signals that KeeperPowerService gives the application, and the inhibitors the mocks have
// recorded. A test first starts its buses, then creates the service, because the keeper takes the
// bus addresses from the environment. The id of a hold is the keeper's process id, which lets
// tests match it with an inhibitor's owner, signal the process and check that it is gone.
class TestKeeper : public QObject
{
    Q_OBJECT

private:
    // Null until a test calls startEnvironment, and dropped again after each test. Tests that
    // never start an environment must not touch it.
    std::unique_ptr<DBusTestEnvironment> m_env;
    QByteArray m_savedSystem;
    QByteArray m_savedSession;

    // The keeper inherits this process's environment: point it at the private buses.
    bool startEnvironment(const QList<Service> &services)
    {
        // Assigned before the start is tried, so that callers can still read errorString() from it
        // after a false return.
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start(services))
            return false;
        // The addresses exist only once the buses run. After a failed start the variables keep
        // their former values.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_env->systemBusAddress().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_env->sessionBusAddress().toUtf8());
        return true;
    }

    // A stand-in application in its own process group holding one assertion.
    std::unique_ptr<QProcess> startClient(bool display, double timeout, quint32 *keeperId)
    {
        // Starts the client and waits for its first line, which tells whether the keeper holds.
        // Returns null when the program does not start and then leaves keeperId untouched, so
        // callers begin with an id of 0 and check the pointer and the id together.
        auto client = std::make_unique<QProcess>();
        m_env->prepare(*client);
        // Runs in the child between fork and exec, where only simple system calls are allowed. The
        // first call has the kernel kill the client if the test dies before it. The second makes
        // the client leader of a new process group whose number is its own process id, so a signal
        // to that group does not hit the test itself.
        client->setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpgid(0, 0);
        });
        // Whole seconds come out without a fraction: 600.0 is passed as "600" and 2.0 as "2".
        QStringList arguments{keeperPath, QStringLiteral("--timeout"), QString::number(timeout)};
        if (display)
            arguments << QStringLiteral("--display");
        client->start(clientPath, arguments);
        if (!client->waitForStarted(waitMs))
            return nullptr;
        // The body is empty because the condition does the work. Output may arrive in pieces, so
        // it keeps reading until a full line is there, and gives up when the client ends or stays
        // silent for waitMs.
        while (!client->canReadLine() && client->waitForReadyRead(waitMs)) {
        }
        // A line such as "HELD 4242" gives the id 4242. Splitting an empty line still yields one
        // element, so first() is valid even when nothing arrived, and value(1) gives an empty
        // text, hence 0, when the number is missing.
        const QList<QByteArray> line = client->readLine().trimmed().split(' ');
        *keeperId = line.first() == "HELD" ? line.value(1).toUInt() : 0;
        return client;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Read once, before a test has replaced the variables; cleanup() puts these values back
        // after each test.
        m_savedSystem = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        m_savedSession = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // A failure here makes Qt Test skip all the tests, so a keeper that was not built is
        // reported once, with its path.
        QVERIFY2(QFile::exists(keeperPath), qPrintable(keeperPath));
    }

    void cleanup()
    {
        // Runs after failed tests too. The test function has returned by then, so its local
        // KeeperPowerService is destroyed before the buses go away.
        m_env.reset();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_savedSystem);
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedSession);
    }

    // Each row names the services on the buses, those that refuse, the kind of request and the
    // inhibitors that must result. The number after a service's name is its flags: for GNOME and
    // the portal 4 blocks suspend and 8 blocks idle, so a display request shows 4 + 8 = 12. The
    // other session services take no flags and show 0.
    void takesTheRightInhibitorsPerKindAndDesktop_data()
    {
        QTest::addColumn<QList<Service>>("services");
        QTest::addColumn<QList<Service>>("refusing");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QStringList>("expected");

        // With all of them present the rows expect GNOME's inhibitor and none from the other
        // session services, so this list also tests which one is preferred.
        const QList<Service> everything{Service::Logind,
                                        Service::GnomeSessionManager,
                                        Service::FreedesktopScreenSaver,
                                        Service::FreedesktopPowerManagement,
                                        Service::XfceScreenSaver,
                                        Service::DesktopPortal};
        // Ends in a space because each row appends the flags it expects; the portal's text below
        // works the same way.
        const QString gnome = QStringLiteral("org.gnome.SessionManager ");
        const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver 0");
        const QString powerManagement = QStringLiteral("org.freedesktop.PowerManagement 0");
        const QString xfce = QStringLiteral("org.xfce.ScreenSaver 0");
        const QString portal = QStringLiteral("org.freedesktop.portal.Desktop ");
        const QString idleLock = QStringLiteral("logind idle block");

        // A system request that a session service has granted takes no logind lock beside it.
        QTest::newRow("GNOME, system") << everything << QList<Service>() << false << QStringList{gnome + "4"};
        // A display request adds logind's idle lock to the session service's inhibitor.
        QTest::newRow("GNOME, display")
            << everything << QList<Service>() << true << QStringList{idleLock, gnome + "12"};
        // The same two session services serve different kinds: power management alone for a system
        // request, the screen saver together with logind for a display request in the next row.
        QTest::newRow("KDE-like, system") << QList<Service>{Service::Logind, Service::FreedesktopScreenSaver,
                                                            Service::FreedesktopPowerManagement}
                                          << QList<Service>() << false << QStringList{powerManagement};
        QTest::newRow("KDE-like, display") << QList<Service>{Service::Logind, Service::FreedesktopScreenSaver,
                                                             Service::FreedesktopPowerManagement}
                                           << QList<Service>() << true << QStringList{screenSaver, idleLock};
        // Here power management is held together with the Xfce screen saver. In the KDE-like
        // display row it is left out, because there the freedesktop screen saver was taken.
        QTest::newRow("Xfce-like, display")
            << QList<Service>{Service::Logind, Service::FreedesktopPowerManagement, Service::XfceScreenSaver}
            << QList<Service>() << true << QStringList{powerManagement, xfce, idleLock};
        QTest::newRow("power management only, display")
            << QList<Service>{Service::Logind, Service::FreedesktopPowerManagement} << QList<Service>()
            << true << QStringList{powerManagement, idleLock};
        QTest::newRow("portal only, system") << QList<Service>{Service::Logind, Service::DesktopPortal}
                                             << QList<Service>() << false << QStringList{portal + "4"};
        QTest::newRow("portal only, display")
            << QList<Service>{Service::Logind, Service::DesktopPortal} << QList<Service>() << true
            << QStringList{idleLock, portal + "12"};
        // With no session service to ask, even a system request falls back to logind's idle lock,
        // so both kinds look the same in this row and the next.
        QTest::newRow("logind only, system")
            << QList<Service>{Service::Logind} << QList<Service>() << false << QStringList{idleLock};
        QTest::newRow("logind only, display")
            << QList<Service>{Service::Logind} << QList<Service>() << true << QStringList{idleLock};
        // A refusal moves the request on to the next service: the screen saver is used although
        // GNOME is on the bus.
        QTest::newRow("GNOME refuses, display")
            << QList<Service>{Service::Logind, Service::GnomeSessionManager, Service::FreedesktopScreenSaver}
            << QList<Service>{Service::GnomeSessionManager} << true << QStringList{screenSaver, idleLock};
        // Both session services say no, so a system request ends at logind, just as if they were
        // absent.
        QTest::newRow("session services refuse, system")
            << QList<Service>{Service::Logind, Service::GnomeSessionManager,
                              Service::FreedesktopPowerManagement}
            << QList<Service>{Service::GnomeSessionManager, Service::FreedesktopPowerManagement} << false
            << QStringList{idleLock};
        // Without logind a display request still succeeds on GNOME's inhibitor alone; the idle
        // lock is an addition, not a condition.
        QTest::newRow("no logind, display") << QList<Service>{Service::GnomeSessionManager}
                                            << QList<Service>() << true << QStringList{gnome + "12"};
    }
    void takesTheRightInhibitorsPerKindAndDesktop()
    {
        QFETCH(QList<Service>, services);
        QFETCH(QList<Service>, refusing);
        QFETCH(bool, display);
        QFETCH(QStringList, expected);
        // The rows list their inhibitors in no fixed order, while comparing two lists depends on
        // it, so the expected side is brought into sorted order first.
        expected.sort();
        QVERIFY2(startEnvironment(services), qPrintable(m_env->errorString()));
        for (const Service service : refusing)
            QVERIFY(m_env->setRefuse(service, true));

        // Created only after the refusals are set, so the keeper meets them on its first attempt.
        KeeperPowerService power(keeperPath);
        // 600 seconds is far longer than the test runs, so the hold cannot end by its own timeout
        // and be taken for a release.
        const auto result = orvane::test::createAndWait(power, request(display, 600));
        const quint32 id = heldId(result);
        QVERIFY2(id != 0, qPrintable(QStringLiteral("failure code %1").arg(failureCode(result))));

        const auto held = m_env->allInhibitors();
        QCOMPARE(DBusTestEnvironment::describe(held), expected);
        for (const auto &inhibitor : held) {
            // The keeper itself has to own every inhibitor. One owned by the test process would
            // not go away with the keeper.
            QCOMPARE(inhibitor.pid, id);
            // logind is given a readable name as owner, whereas the session services are given the
            // application id; the reason text is the same for both.
            if (inhibitor.service == Service::Logind) {
                QCOMPARE(inhibitor.who, QStringLiteral("Orvane: keep computer awake"));
                QCOMPARE(inhibitor.why, QStringLiteral("Keeping your computer awake for your current task"));
            } else {
                QCOMPARE(inhibitor.why, QStringLiteral("Keeping your computer awake for your current task"));
                if (inhibitor.service != Service::DesktopPortal) // the portal finds the application itself
                    QCOMPARE(inhibitor.who, appId);
            }
        }

        power.release(id);
        // Two things are awaited: the services have dropped the inhibitors, and the service object
        // has seen its keeper end. They happen in different processes, so one does not imply the
        // other yet.
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty() && power.runningKeepers() == 0, waitMs);
    }

    // gnome-session turns the suspend flag into a logind sleep lock of its own, which logind from
    // systemd 257 on obeys for its owner too: there the idle flag alone asks GNOME, so the user's
    // own Suspend keeps working. Without a systemd to ask, nothing changes.
    void gnomeFlagsFollowTheSystemdRelease_data()
    {
        // The version texts come in the forms distributions use. The release number has to be
        // found in "257.4-1-arch" as well as behind the word in "systemd 258 (258.1-2.fc43)".
        QTest::addColumn<QString>("version"); // of the mocked systemd; empty: none on the bus
        QTest::addColumn<quint32>("systemFlags");
        QTest::addColumn<quint32>("displayFlags");
        QTest::newRow("no systemd") << QString() << 4U << 12U;
        QTest::newRow("systemd 252") << QStringLiteral("252.33-1~deb12u1") << 4U << 12U;
        QTest::newRow("systemd 256") << QStringLiteral("256.7-1") << 4U << 12U;
        // From this release on both kinds ask GNOME with 8 alone. Up to 256 they differ by the
        // value 8: 4 for system and 12 for display.
        QTest::newRow("systemd 257") << QStringLiteral("257.4-1-arch") << 8U << 8U;
        QTest::newRow("systemd 258, long form") << QStringLiteral("systemd 258 (258.1-2.fc43)") << 8U << 8U;
    }
    void gnomeFlagsFollowTheSystemdRelease()
    {
        QFETCH(QString, version);
        QFETCH(quint32, systemFlags);
        QFETCH(quint32, displayFlags);
        QVERIFY2(startEnvironment({Service::Logind, Service::GnomeSessionManager}),
                 qPrintable(m_env->errorString()));
        QProcess systemd;
        // python-dbusmock puts an object under systemd's name on the private system bus. It starts
        // without a version; that is added afterwards through the mock's own interface. For the
        // row without systemd the name stays unowned.
        if (!version.isEmpty()) {
            m_env->prepare(systemd);
            systemd.setProcessChannelMode(QProcess::ForwardedChannels);
            systemd.start(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                           QStringLiteral("org.freedesktop.systemd1"),
                           QStringLiteral("/org/freedesktop/systemd1"),
                           QStringLiteral("org.freedesktop.systemd1.Manager")});
            // A started process does not own its bus name yet. Calling AddProperty before the name
            // is registered would get an error instead of a reply.
            QTRY_VERIFY_WITH_TIMEOUT(m_env->systemBus().interface()->isServiceRegistered(
                                         QStringLiteral("org.freedesktop.systemd1")),
                                     waitMs);
            QDBusMessage add = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
                QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddProperty"));
            // The value is wrapped in QDBusVariant because AddProperty expects a D-Bus variant; a
            // bare string would be sent with another type signature.
            add << QStringLiteral("org.freedesktop.systemd1.Manager") << QStringLiteral("Version")
                << QVariant::fromValue(QDBusVariant(version));
            // The call blocks until the mock has answered, so the property is in place before the
            // first keeper can ask for it.
            const QDBusMessage added = m_env->systemBus().call(add);
            QVERIFY2(added.type() == QDBusMessage::ReplyMessage, qPrintable(added.errorMessage()));
        }

        KeeperPowerService power(keeperPath);
        // Both kinds run one after the other against the same systemd. Each hold is released and
        // awaited before the next, or the count of one inhibitor would not be reliable.
        for (const bool display : {false, true}) {
            const quint32 id = heldId(orvane::test::createAndWait(power, request(display, 600)));
            QVERIFY(id != 0);
            const auto held = m_env->inhibitors(Service::GnomeSessionManager);
            QCOMPARE(held.size(), 1);
            QCOMPARE(held.first().flags, display ? displayFlags : systemFlags);
            power.release(id);
            QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty() && power.runningKeepers() == 0, waitMs);
        }
        // In the row without systemd the process was never started; both calls then return at
        // once.
        systemd.kill();
        systemd.waitForFinished();
    }

    // Code 4 is expected when there is nobody to ask, whether the buses are empty or cannot be
    // reached. Code 5 is expected when services are there and all of them refuse.
    void failsWithAClearCodeWhenNothingCanBeTaken_data()
    {
        QTest::addColumn<QList<Service>>("services");
        QTest::addColumn<QList<Service>>("refusing");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("busesReachable");
        QTest::addColumn<int>("code");
        QTest::newRow("no service on either bus")
            << QList<Service>() << QList<Service>() << true << true << 4;
        QTest::newRow("no bus at all") << QList<Service>() << QList<Service>() << true << false << 4;
        QTest::newRow("every service refuses, system")
            << QList<Service>{Service::Logind, Service::GnomeSessionManager}
            << QList<Service>{Service::Logind, Service::GnomeSessionManager} << false << true << 5;
        QTest::newRow("every service refuses, display")
            << QList<Service>{Service::Logind, Service::DesktopPortal}
            << QList<Service>{Service::Logind, Service::DesktopPortal} << true << true << 5;
    }
    void failsWithAClearCodeWhenNothingCanBeTaken()
    {
        QFETCH(QList<Service>, services);
        QFETCH(QList<Service>, refusing);
        QFETCH(bool, display);
        QFETCH(bool, busesReachable);
        QFETCH(int, code);
        QVERIFY2(startEnvironment(services), qPrintable(m_env->errorString()));
        for (const Service service : refusing)
            QVERIFY(m_env->setRefuse(service, true));
        // The address is well formed but no socket exists at its path, so connecting fails. It has
        // to be set after startEnvironment, which writes the same variables.
        if (!busesReachable) {
            const QByteArray nowhere = "unix:path=" + QFile::encodeName(m_env->runtimeDir()) + "/no-bus-here";
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
            qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere);
        }

        // Goes through PowerAssertion rather than straight to the service, so that the step from a
        // bare code to the error the application sees is covered too.
        auto power = std::make_shared<KeeperPowerService>(keeperPath);
        PowerAssertion assertion(power);
        const auto outcome = orvane::test::acquireAndWait(assertion, display, 600);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().domain, QStringLiteral("Orvane.Power"));
        QCOMPARE(outcome.error().code, code);
        // The code is part of the text: for 4 it must end in "session (4).".
        QCOMPARE(outcome.error().description,
                 QStringLiteral("The system could not start the awake session (%1).").arg(code));
        // A failed acquire must not leave an id behind that a later release could act on.
        QVERIFY(!assertion.assertionId());
        // A keeper that failed or was given up on is ended (asynchronously: nothing here waits).
        QTRY_COMPARE_WITH_TIMEOUT(power->runningKeepers(), 0, waitMs);
        QVERIFY(m_env->allInhibitors().isEmpty());
    }

    // Small shell scripts take the keeper's place. Those that run write their process id beside
    // themselves, so the test can check later that they are gone; "exec sleep" replaces the shell
    // and so keeps that id.
    void failsWithAClearCodeWhenTheKeeperCannotRun_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no file at all
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("code");
        QTest::newRow("missing") << QByteArray() << false << int(keeper::CouldNotStart);
        // The script would give a proper answer, but it has no execute permission, so the start
        // itself has to fail.
        QTest::newRow("not executable")
            << QByteArray("#!/bin/sh\necho READY $$\n") << false << int(keeper::CouldNotStart);
        QTest::newRow("ends without answering")
            << QByteArray("#!/bin/sh\necho $$ > \"$0.pid\"\nexit 0\n") << true << int(keeper::CouldNotStart);
        QTest::newRow("answers nonsense")
            << QByteArray("#!/bin/sh\necho $$ > \"$0.pid\"\necho HELLO\nexec sleep 600\n") << true
            << int(keeper::DidNotAnswer);
        // The form of the answer is right but the process id is not the script's own. READY counts
        // only when it names the process that was started.
        QTest::newRow("claims another process")
            << QByteArray("#!/bin/sh\necho $$ > \"$0.pid\"\necho READY 1\nexec sleep 600\n") << true
            << int(keeper::DidNotAnswer);
        QTest::newRow("never answers") << QByteArray("#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 600\n")
                                       << true << int(keeper::DidNotAnswer);
    }
    void failsWithAClearCodeWhenTheKeeperCannotRun()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, executable);
        QFETCH(int, code);
        // Needs no buses: the scripts never talk to one, so no environment is started here.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("orvane-keeper"));
        if (!script.isEmpty()) {
            // Closed before it is run: Linux refuses to execute a file that is still open for
            // writing.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script);
            file.close();
            QVERIFY(file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   : QFile::ReadOwner | QFile::WriteOwner));
        }

        // Three of the scripts sleep on without a valid answer, so those rows get their result
        // from the service giving up on them, not from the process ending.
        KeeperPowerService power(path, 1500);
        const auto result = orvane::test::createAndWait(power, request(true, 600));
        QCOMPARE(failureCode(result), code);
        QTRY_COMPARE_WITH_TIMEOUT(power.runningKeepers(), 0, waitMs);
        // The file exists only if the script ran. In the "missing" and "not executable" rows
        // opening it fails and there is no process to look for.
        QFile pidFile(path + QStringLiteral(".pid"));
        if (pidFile.open(QIODevice::ReadOnly)) // a keeper that did not answer must not be left running
            QVERIFY(!DBusTestEnvironment::isProcessAlive(pidFile.readAll().trimmed().toLongLong()));
    }

    // A hold that ends without a release is reported, whatever ended it: the session decides by
    // its own clock whether that was its end.
    void endWithoutReleaseIsReportedAsLost_data()
    {
        QTest::addColumn<int>("signalNumber"); // 0: the keeper's own timeout
        QTest::addColumn<double>("timeout");
        QTest::newRow("killed") << int(SIGKILL) << 600.0;
        QTest::newRow("terminated") << int(SIGTERM) << 600.0;
        QTest::newRow("own timeout") << 0 << 1.0;
    }
    void endWithoutReleaseIsReportedAsLost()
    {
        QFETCH(int, signalNumber);
        QFETCH(double, timeout);
        QVERIFY2(startEnvironment({Service::Logind}), qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        QSignalSpy lost(&power, &PowerService::assertionLost);
        const quint32 id = heldId(orvane::test::createAndWait(power, request(false, timeout)));
        QVERIFY(id != 0);
        // The 0 row sends nothing and lets the one-second timeout run out. kill() with signal 0
        // would only check that the process exists.
        if (signalNumber != 0)
            QCOMPARE(::kill(static_cast<pid_t>(id), signalNumber), 0);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, waitMs);
        QCOMPARE(lost.first().at(0).value<quint32>(), id);
        // The same code is expected for all three rows, so the application cannot tell from it
        // whether the keeper was killed or reached its own timeout.
        QCOMPARE(lost.first().at(1).toInt(), int(keeper::HoldLost));

        // A released one is not.
        const quint32 second = heldId(orvane::test::createAndWait(power, request(false, 600)));
        // The service must still be usable after a loss; a second hold on the same object shows
        // that.
        QVERIFY(second != 0);
        power.release(second);
        QTRY_VERIFY_WITH_TIMEOUT(power.runningKeepers() == 0, waitMs);
        // Still the one signal from the first hold. It is compared after the second keeper has
        // gone, when its end has already been handled.
        QCOMPARE(lost.size(), 1);
    }

    // In the first row the hold rests on the restarted service alone; in the second logind's lock
    // stays in place while the screen saver is away.
    void takesTheInhibitorAgainWhenItsServiceComesBack_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<bool>("display");
        QTest::newRow("GNOME, the only hold") << Service::GnomeSessionManager << false;
        QTest::newRow("screen saver beside logind") << Service::FreedesktopScreenSaver << true;
    }
    void takesTheInhibitorAgainWhenItsServiceComesBack()
    {
        QFETCH(Service, service);
        QFETCH(bool, display);
        QVERIFY2(startEnvironment({Service::Logind, service}), qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        QSignalSpy lost(&power, &PowerService::assertionLost);
        const quint32 id = heldId(orvane::test::createAndWait(power, request(display, 600)));
        QVERIFY(id != 0);
        QCOMPARE(m_env->inhibitors(service).size(), 1);

        m_env->stopService(service); // a restart of the desktop's service: our inhibitor is gone
        QVERIFY(m_env->startService(service));
        const auto held = m_env->waitForSingleInhibitor(service, waitMs);
        QVERIFY(held);
        // The same process id as before the restart: the running keeper took the inhibitor again,
        // and no new one was started for it.
        QCOMPARE(held->pid, id);
        QCOMPARE(power.runningKeepers(), 1);
        QCOMPARE(lost.size(), 0);

        power.release(id);
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty() && power.runningKeepers() == 0, waitMs);
    }

    // GNOME is the only service and does not come back, so the keeper has nothing to fall back on.
    void reportsTheLossWhenNothingCanBeTakenAgain()
    {
        QVERIFY2(startEnvironment({Service::GnomeSessionManager}), qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        QSignalSpy lost(&power, &PowerService::assertionLost);
        const quint32 id = heldId(orvane::test::createAndWait(power, request(false, 600)));
        QVERIFY(id != 0);

        m_env->stopService(Service::GnomeSessionManager);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, waitMs);
        QCOMPARE(lost.first().at(0).value<quint32>(), id);
        QCOMPARE(lost.first().at(1).toInt(), int(keeper::NoPowerServiceReachable));
        // Compared without waiting: when the loss is reported, the keeper must no longer be
        // counted as running.
        QCOMPARE(power.runningKeepers(), 0);
    }

    // A session held only through logind while systemd restarts it: a short absence is bridged
    // and the lock taken again at once; one of more than half a minute ends the hold with the
    // failure. The long row waits in real time (the keeper keeps its own clock).
    void waitsForLogindToComeBack_data()
    {
        // The two rows lie on either side of the 30 seconds in logindAwayMs: 3 seconds is bridged,
        // 40 is not.
        QTest::addColumn<int>("awaySeconds");
        QTest::newRow("away for 3 s") << 3;
        QTest::newRow("away for 40 s") << 40;
    }
    void waitsForLogindToComeBack()
    {
        QFETCH(int, awaySeconds);
        QVERIFY2(startEnvironment({Service::Logind}), qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        QSignalSpy lost(&power, &PowerService::assertionLost);
        QSignalSpy interrupted(&power, &PowerService::assertionInterrupted);
        const quint32 id = heldId(orvane::test::createAndWait(power, request(false, 600)));
        QVERIFY(id != 0);
        QCOMPARE(m_env->logindInhibitors().size(), 1);

        m_env->stopService(Service::Logind);
        QElapsedTimer away;
        away.start();
        // The application learns of the gap once the keeper has found nothing else to hold with.
        QTRY_COMPARE_WITH_TIMEOUT(interrupted.size(), 1, waitMs);
        // The second argument tells the direction: true when the gap begins, false when the hold
        // is back.
        QCOMPARE(interrupted.first(), (QVariantList{QVariant::fromValue(id), true}));
        if (awaySeconds < logindAwayMs / 1000) {
            // Waits only for what is left of the absence. If the interruption was seen after 400
            // ms, 3000 - 400 = 2600 ms remain; the lower bound of 0 covers an interruption seen
            // later than the whole absence.
            QTest::qWait(int(std::max<qint64>(0, awaySeconds * 1000 - away.elapsed())));
            QCOMPARE(lost.size(), 0);
            QVERIFY(m_env->startService(Service::Logind));
            const auto held = m_env->waitForSingleInhibitor(Service::Logind, waitMs);
            QVERIFY(held);
            // The lock has to belong to the same keeper, so the application's id stays valid
            // across the gap.
            QCOMPARE(held->pid, id);
            // The application hears of the recovery separately from the lock appearing at logind,
            // so this needs its own wait.
            QTRY_COMPARE_WITH_TIMEOUT(interrupted.size(), 2, waitMs);
            QCOMPARE(interrupted.last(), (QVariantList{QVariant::fromValue(id), false}));
            QCOMPARE(lost.size(), 0);
            QCOMPARE(power.runningKeepers(), 1);
            power.release(id);
            QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty() && power.runningKeepers() == 0, waitMs);
            return;
        }
        // Still held well into the wait, given up after it.
        QTest::qWait(logindAwayMs - 5000);
        // At least 25 seconds have passed by now, and the keeper must still be waiting.
        QCOMPARE(lost.size(), 0);
        QCOMPARE(power.runningKeepers(), 1);
        // The limit is what remains of the 40 seconds: with 25500 ms gone it is 14500 ms. Together
        // with the next check this places the loss between 30 and 40 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, awaySeconds * 1000 - int(away.elapsed()));
        QVERIFY(away.elapsed() >= logindAwayMs);
        QCOMPARE(lost.first().at(0).value<quint32>(), id);
        QCOMPARE(lost.first().at(1).toInt(), int(keeper::NoPowerServiceReachable));
        QCOMPARE(power.runningKeepers(), 0);
        // logind returns after the hold was given up. The short wait afterwards gives anything
        // left over a chance to take the lock, which must not happen.
        QVERIFY(m_env->startService(Service::Logind));
        QTest::qWait(500);
        QVERIFY(m_env->logindInhibitors().isEmpty());
    }

    // The application's event loop goes on while the keeper waits for a service that hangs.
    void createReturnsBeforeTheKeeperAnswers()
    {
        QVERIFY2(startEnvironment({Service::Logind}), qPrintable(m_env->errorString()));
        QVERIFY(m_env->startService(Service::GnomeSessionManager, {{QStringLiteral("hang"), 3}}));
        KeeperPowerService power(keeperPath);
        // Empty until the callback runs, which keeps "no answer yet" apart from an answer that is
        // a failure.
        std::optional<PowerService::CreateResult> result;
        bool timerFirst = false;
        // Queued before create() and run at the first turn of the event loop. It records whether
        // the result was still missing then; a create() that blocked would have set it already.
        QTimer::singleShot(0, [&] { timerFirst = !result; });
        power.create(request(false, 600), [&result](PowerService::CreateResult r) { result = r; });
        // The callback must not run from inside create(); the result may only arrive through the
        // event loop.
        QVERIFY(!result);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), waitMs);
        QVERIFY(timerFirst);
        // GNOME did not answer in time; logind held instead.
        const quint32 id = heldId(*result);
        QVERIFY(id != 0);
        // The idle lock is the fallback here; for a system request it would not be taken if GNOME
        // had answered.
        QTRY_COMPARE_WITH_TIMEOUT(m_env->logindInhibitors().size(), 1, waitMs);
        power.release(id);
        QTRY_VERIFY_WITH_TIMEOUT(power.runningKeepers() == 0, waitMs);
    }

    void keeperRunsInItsOwnSessionAndEndsOnSigterm()
    {
        QVERIFY2(startEnvironment({Service::Logind}), qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        const quint32 id = heldId(orvane::test::createAndWait(power, request(false, 600)));
        QVERIFY(id != 0);
        // A session leader's session id equals its process id. Being in a session apart from the
        // test's, the keeper is not reached by signals sent to the application's process group or
        // from its terminal.
        QCOMPARE(::getsid(static_cast<pid_t>(id)), static_cast<pid_t>(id));
        QVERIFY(::getsid(static_cast<pid_t>(id)) != ::getsid(0));
        QCOMPARE(m_env->logindInhibitors().size(), 1);

        QCOMPARE(::kill(static_cast<pid_t>(id), SIGTERM), 0);
        // SIGTERM is an orderly end: the lock must go and the process too, with no release() from
        // the application.
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty() && power.runningKeepers() == 0, waitMs);
    }

    void releasesAtItsTimeoutWithoutBeingAsked()
    {
        QVERIFY2(startEnvironment({Service::Logind, Service::GnomeSessionManager}),
                 qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        const double timeout = 1.5;
        // Read before the hold is requested, so the measured time includes the start of the keeper
        // and can only be longer than the hold, never shorter.
        const double started = BootClockTimer::now();
        QVERIFY(heldId(orvane::test::createAndWait(power, request(true, timeout))) != 0);

        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty() && power.runningKeepers() == 0, waitMs);
        // Seen gone no earlier than the timeout (a load can only make us look later).
        QVERIFY(BootClockTimer::now() - started >= timeout);
        // One taken and one dropped, nothing else: the inhibitor was neither renewed nor taken
        // again on the way to the timeout.
        QCOMPARE(m_env->heldCountHistory(Service::GnomeSessionManager), (QList<int>{1, 0}));
        QCOMPARE(m_env->heldCountHistory(Service::Logind), (QList<int>{1, 0}));
    }

    void killsAKeeperThatOverrunsItsDeadline()
    {
        QVERIFY2(startEnvironment({Service::Logind}), qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        const double timeout = 1.0;
        const double started = BootClockTimer::now();
        const quint32 id = heldId(orvane::test::createAndWait(power, request(false, timeout)));
        QVERIFY(id != 0);
        // A hung keeper: it cannot end its hold itself.
        QCOMPARE(::kill(static_cast<pid_t>(id), SIGSTOP), 0);

        QTRY_VERIFY_WITH_TIMEOUT(power.runningKeepers() == 0, waitMs);
        // The watchdog may act only after the grace period on top of the timeout; acting earlier
        // would cut off a keeper that was merely slow to finish.
        QVERIFY(BootClockTimer::now() - started >= timeout + keeper::overrunGraceSeconds);
        // The killed keeper released nothing itself, so the lock has to go because its owner
        // disappeared.
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), waitMs);
    }

    void neverUnprotectedWhileTheKindChanges_data()
    {
        // Each row watches a service that both kinds of request use there. Only for such a service
        // does a count of zero in between mean a gap.
        QTest::addColumn<QList<Service>>("services");
        QTest::addColumn<Service>("watched");
        QTest::newRow("GNOME") << QList<Service>{Service::Logind, Service::GnomeSessionManager}
                               << Service::GnomeSessionManager;
        QTest::newRow("portal") << QList<Service>{Service::Logind, Service::DesktopPortal}
                                << Service::DesktopPortal;
        QTest::newRow("logind only") << QList<Service>{Service::Logind} << Service::Logind;
    }
    void neverUnprotectedWhileTheKindChanges()
    {
        QFETCH(QList<Service>, services);
        QFETCH(Service, watched);
        QVERIFY2(startEnvironment(services), qPrintable(m_env->errorString()));
        // Shared because the assertion keeps a reference, while the test still needs the service
        // after the assertion is gone.
        auto power = std::make_shared<KeeperPowerService>(keeperPath);
        {
            // The inner scope ends the assertion after the fourth acquire. That drops the last
            // hold, with no explicit release.
            PowerAssertion assertion(power);
            QVERIFY(orvane::test::acquireAndWait(assertion, false, 600).ok());
            QVERIFY(orvane::test::acquireAndWait(assertion, true, 600).ok());
            QVERIFY(orvane::test::acquireAndWait(assertion, false, 600).ok());
            QVERIFY(orvane::test::acquireAndWait(assertion, true, std::nullopt).ok());
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty() && power->runningKeepers() == 0, waitMs);
        // Each change of kind starts a new keeper rather than altering the running one, hence one
        // start for each acquire.
        QCOMPARE(power->keeperStarts(), 4);
        // With the new hold taken before the old one is dropped, the counts run 1, 2, 1, 2, 1, 2,
        // 1, 0. Dropping first would show as 1, 0, 1.
        const QList<int> history = m_env->heldCountHistory(watched);
        QVERIFY(history.size() >= 8); // four taken, four dropped
        QCOMPARE(history.last(), 0);
        // Leaves out the last entry, which has to be 0, and demands a hold after every earlier
        // change.
        for (qsizetype i = 0; i + 1 < history.size(); ++i)
            QVERIFY2(history.at(i) > 0, qPrintable(QStringLiteral("a gap after change %1").arg(i)));
    }

    // The keeper keeps its own clock: a new timeout must become the keeper's, not only the
    // application's. Each row starts a hold, gives it a new timeout, and watches when it ends.
    void newTimeoutIsTheKeepersOwn_data()
    {
        // A second value of 0 stands for no timeout at all. The two held rows begin with 1.5
        // seconds, so a keeper that missed the new value would be gone when the test looks.
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<bool>("heldAfterFourSeconds");
        QTest::newRow("extended past its first end") << 1.5 << 600.0 << true;
        QTest::newRow("until released") << 1.5 << 0.0 << true;
        QTest::newRow("shortened") << 600.0 << 1.5 << false;
    }
    void newTimeoutIsTheKeepersOwn()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(bool, heldAfterFourSeconds);
        QVERIFY2(startEnvironment({Service::Logind, Service::GnomeSessionManager}),
                 qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        QSignalSpy lost(&power, &PowerService::assertionLost);
        const quint32 id = heldId(orvane::test::createAndWait(power, request(false, first)));
        QVERIFY(id != 0);
        const double retimed = BootClockTimer::now();
        // A retime answers with the id it was given: the hold goes on in the same process.
        QCOMPARE(heldId(orvane::test::retimeAndWait(power, id, second)), id);

        // Past the first timeout and the watchdog's grace after it.
        QTest::qWait(4000);
        if (heldAfterFourSeconds) {
            QCOMPARE(m_env->inhibitors(Service::GnomeSessionManager).size(), 1);
            QCOMPARE(m_env->inhibitors(Service::GnomeSessionManager).first().pid, id);
            QCOMPARE(power.runningKeepers(), 1);
            QCOMPARE(lost.size(), 0);
            // Only the held rows need a release; the shortened one has to end by its own new
            // timeout.
            power.release(id);
        } else {
            QVERIFY(BootClockTimer::now() - retimed >= second);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty() && power.runningKeepers() == 0, waitMs);
        // One start and the history 1, 0 show that the new timeout was applied in place, without a
        // second keeper and without dropping the inhibitor in between.
        QCOMPARE(power.keeperStarts(), 1);
        QCOMPARE(m_env->heldCountHistory(Service::GnomeSessionManager), (QList<int>{1, 0}));
    }

    void retimeOfAKeeperThatIsGoneFails()
    {
        QVERIFY2(startEnvironment({Service::Logind}), qPrintable(m_env->errorString()));
        KeeperPowerService power(keeperPath);
        const quint32 id = heldId(orvane::test::createAndWait(power, request(false, 600)));
        QVERIFY(id != 0);
        QCOMPARE(::kill(static_cast<pid_t>(id), SIGKILL), 0);
        // Waits until the service has noticed the death, so that the retime meets a hold already
        // known to be gone.
        QTRY_COMPARE_WITH_TIMEOUT(power.runningKeepers(), 0, waitMs);
        QCOMPARE(failureCode(orvane::test::retimeAndWait(power, id, 60)), int(keeper::HoldLost));
        // The failed retime must not start a replacement keeper behind the caller's back.
        QCOMPARE(power.keeperStarts(), 1);
    }

    // The keeper's control lines, spoken directly: each is answered in order, and a value it
    // cannot take changes nothing.
    void controlLinesOfAHoldingKeeper()
    {
        QVERIFY2(startEnvironment({Service::Logind}), qPrintable(m_env->errorString()));
        QProcess keeperProcess;
        m_env->prepare(keeperProcess);
        keeperProcess.start(keeperPath, {QStringLiteral("--timeout"), QStringLiteral("600"),
                                         QStringLiteral("--name"), QStringLiteral("test")});
        // Gives the next line of output, or an empty text if the keeper ends or stays silent for
        // waitMs. Further lines remain buffered, so several answers that arrive together are still
        // read one at a time and in order.
        const auto line = [&keeperProcess] {
            while (!keeperProcess.canReadLine() && keeperProcess.waitForReadyRead(waitMs)) {
            }
            return keeperProcess.readLine().trimmed();
        };
        QVERIFY(line().startsWith("READY "));
        // Six lines in one write give five answers. A negative number, "nan", a number too large
        // for a double and a missing value are refused; the HOLD line gets no answer; 1.5 is
        // accepted.
        keeperProcess.write("TIMEOUT -5\nTIMEOUT nan\nTIMEOUT 1e999\nTIMEOUT\nHOLD []\nTIMEOUT 1.5\n");
        QCOMPARE(line(), QByteArray("REFUSED"));
        QCOMPARE(line(), QByteArray("REFUSED"));
        QCOMPARE(line(), QByteArray("REFUSED"));
        QCOMPARE(line(), QByteArray("REFUSED"));
        QCOMPARE(line(), QByteArray("RETIMED")); // HOLD means nothing to a keeper that holds
        // The clock is read after the answer has arrived, when the keeper's 1.5 seconds are
        // already running. The check below therefore asks for only 1.4.
        const double retimed = BootClockTimer::now();
        QVERIFY(keeperProcess.waitForFinished(waitMs));
        // Ending at its own timeout is a normal exit for the keeper, not a failure.
        QCOMPARE(keeperProcess.exitCode(), 0);
        QVERIFY(BootClockTimer::now() - retimed >= 1.4);
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), waitMs);
    }

    void standbyKeeperHoldsNothingUntilAsked_data()
    {
        // The malformed rows each break one demand on the HOLD line: it must be JSON, it must
        // contain a name, and each element must be a text, so the bare number 60 is refused.
        QTest::addColumn<QByteArray>("hold"); // empty: through KeeperPowerService
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("a request") << QByteArray() << QByteArray("READY");
        QTest::newRow("not JSON") << QByteArray("HOLD [--timeout") << QByteArray("FAIL 2");
        QTest::newRow("no name") << QByteArray(R"(HOLD ["--timeout","60"])") << QByteArray("FAIL 2");
        QTest::newRow("not texts") << QByteArray(R"(HOLD ["--timeout",60,"--name","x"])")
                                   << QByteArray("FAIL 2");
        QTest::newRow("end of the pipe") << QByteArray("EOF") << QByteArray();
    }
    void standbyKeeperHoldsNothingUntilAsked()
    {
        QFETCH(QByteArray, hold);
        QFETCH(QByteArray, answer);
        QVERIFY2(startEnvironment({Service::Logind, Service::GnomeSessionManager}),
                 qPrintable(m_env->errorString()));
        if (hold.isEmpty()) {
            // Held by pointer so that the test can destroy the service midway and check what
            // happens to the keeper still waiting.
            auto power = std::make_unique<KeeperPowerService>(keeperPath);
            power->prepare();
            QTRY_VERIFY_WITH_TIMEOUT(power->standbyProcessId() != 0, waitMs);
            const qint64 standby = power->standbyProcessId();
            QTest::qWait(300);
            QVERIFY(m_env->allInhibitors().isEmpty());
            // A standby keeper does not count as running, since it holds nothing yet.
            QCOMPARE(power->runningKeepers(), 0);

            const quint32 id = heldId(orvane::test::createAndWait(*power, request(true, 600)));
            // The process that was waiting has become the holder; create() did not start another
            // one for this request.
            QCOMPARE(qint64(id), standby);
            QCOMPARE(m_env->inhibitors(Service::GnomeSessionManager).size(), 1);
            QCOMPARE(m_env->inhibitors(Service::GnomeSessionManager).first().pid, id);
            // The next one waits already.
            QTRY_VERIFY_WITH_TIMEOUT(power->standbyProcessId() != 0, waitMs);
            const qint64 next = power->standbyProcessId();
            QVERIFY(next != standby);
            // The count includes standbys: the keeper that now holds and the one started to wait
            // after it.
            QCOMPARE(power->keeperStarts(), 2);
            power->release(id);
            QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty() && power->runningKeepers() == 0,
                                     waitMs);
            power.reset();
            // Checked without a wait, so the service's destructor must not return while its
            // standby is still alive.
            QVERIFY(!DBusTestEnvironment::isProcessAlive(next));
            return;
        }
        QProcess standby;
        m_env->prepare(standby);
        standby.start(keeperPath, {QString::fromLatin1(keeper::standbyOption)});
        QVERIFY(standby.waitForStarted(waitMs));
        // "EOF" is a marker for the test and is never sent. Closing the channel gives the keeper
        // the end of its input, as when the application goes away; it must then exit with 0 and
        // print nothing.
        if (hold == "EOF")
            standby.closeWriteChannel();
        else
            standby.write(hold + '\n');
        QVERIFY(standby.waitForFinished(waitMs));
        QCOMPARE(standby.readAllStandardOutput().trimmed(), answer);
        QCOMPARE(standby.exitCode(), answer.isEmpty() ? 0 : int(keeper::CouldNotStart));
        QVERIFY(m_env->allInhibitors().isEmpty());
    }

    void releasedWhenTheApplicationIsKilled()
    {
        QVERIFY2(startEnvironment({Service::Logind, Service::FreedesktopScreenSaver}),
                 qPrintable(m_env->errorString()));
        quint32 id = 0;
        auto client = startClient(true, 600, &id);
        QVERIFY(client && id != 0);
        // The screen saver's inhibitor and logind's idle lock, as for any display request with
        // these services.
        QCOMPARE(m_env->allInhibitors().size(), 2);

        // This is SIGKILL, so the client gets no chance to release anything; the keeper has to
        // notice on its own.
        client->kill();
        QVERIFY(client->waitForFinished(waitMs));
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty(), waitMs);
        // The keeper is not a child of the test, so its end can only be found by polling its
        // process id.
        QTRY_VERIFY_WITH_TIMEOUT(!DBusTestEnvironment::isProcessAlive(id), waitMs);
    }

    void releasedAtTheDeadlineWhileTheApplicationIsStopped()
    {
        QVERIFY2(startEnvironment({Service::Logind, Service::GnomeSessionManager}),
                 qPrintable(m_env->errorString()));
        const double timeout = 2.0;
        const double started = BootClockTimer::now();
        quint32 id = 0;
        auto client = startClient(true, timeout, &id);
        QVERIFY(client && id != 0);
        // The client made itself leader of its group, so its process id is also the group's
        // number. The minus sign below sends the signal to the whole group.
        const auto group = static_cast<pid_t>(client->processId());
        // Stop the application's whole process group, as Ctrl+Z or kill -STOP -PGID would.
        QCOMPARE(::kill(-group, SIGSTOP), 0);

        // Works only because the keeper is outside the stopped group: inside it, the keeper would
        // be stopped too and could not let go.
        QTRY_VERIFY_WITH_TIMEOUT(m_env->allInhibitors().isEmpty(), waitMs);
        QVERIFY(BootClockTimer::now() - started >= timeout);
        QCOMPARE(m_env->heldCountHistory(Service::GnomeSessionManager), (QList<int>{1, 0}));
        QCOMPARE(m_env->heldCountHistory(Service::Logind), (QList<int>{1, 0}));
        QTRY_VERIFY_WITH_TIMEOUT(!DBusTestEnvironment::isProcessAlive(id), waitMs);
        // The application was stopped all along: the keeper let go on its own.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(group));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QByteArray text = stat.readAll();
        // The state follows the program name, which stands in parentheses and may itself contain
        // spaces or parentheses, so the search starts from the last one. In "4242 (keeper_client)
        // T 1" two characters further on is the T, meaning stopped.
        QCOMPARE(text.mid(text.lastIndexOf(')') + 2, 1), QByteArray("T"));

        ::kill(-group, SIGKILL);
        ::kill(-group, SIGCONT);
        // SIGKILL ends a stopped process too; waiting here collects the client before its QProcess
        // is destroyed.
        QVERIFY(client->waitForFinished(waitMs));
    }

    void releasedWhenTheApplicationAsks()
    {
        QVERIFY2(startEnvironment({Service::Logind}), qPrintable(m_env->errorString()));
        quint32 id = 0;
        auto client = startClient(false, 600, &id);
        QVERIFY(client && id != 0);
        QCOMPARE(m_env->logindInhibitors().size(), 1);
        client->write("release\n");
        QTRY_VERIFY_WITH_TIMEOUT(m_env->logindInhibitors().isEmpty(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!DBusTestEnvironment::isProcessAlive(id), waitMs);
        // The application is still alive, so the keeper went because of the request and not
        // because its application ended.
        QCOMPARE(client->state(), QProcess::Running);
        // The end of its input is the client's cue to leave, and it must do so with 0.
        client->closeWriteChannel();
        QVERIFY(client->waitForFinished(waitMs));
        QCOMPARE(client->exitCode(), 0);
    }
};

// A core application is enough: it provides the event loop that QProcess and the signals need and
// requires no display server.
QTEST_GUILESS_MAIN(TestKeeper)
#include "tst_keeper.moc"
