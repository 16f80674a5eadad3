// SPDX-License-Identifier: MIT
// The test harness itself: the mocks must behave like the real services in the ways our tests rely on,
// or every test built on them proves nothing.
#include "support/DBusTestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <unistd.h>

using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

// Each test starts an environment of its own, makes the D-Bus calls a client would make, and
// compares the replies with what the harness recorded. For the session services, inhibitCall()
// supplies the address and arguments and callInhibit() sends them; the logind test builds its
// message itself because it must keep the returned descriptor. Registering Service as a metatype
// lets it be a column of the data-driven test, since QTest stores and fetches such values by
// metatype.
Q_DECLARE_METATYPE(Service)

namespace {

// The parts of an Inhibit call that differ between services. The method name is the same for all,
// and the bus name comes from serviceName().
struct InhibitCall
{
    QString path;
    QString interface;
    // In signature order. The C++ type of each value decides its D-Bus type, so a flag must stay
    // unsigned (12u): a plain 12 would go out as a signed integer.
    QVariantList arguments;
};

InhibitCall inhibitCall(Service service)
{
    const QString app = QStringLiteral("app.test.Caller");
    const QString reason = QStringLiteral("testing");
    switch (service) {
    case Service::GnomeSessionManager:
        return {QStringLiteral("/org/gnome/SessionManager"),
                QStringLiteral("org.gnome.SessionManager"),
                {app, 0u, reason, 12u}};
    case Service::FreedesktopScreenSaver:
        return {QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"),
                {app, reason}};
    case Service::FreedesktopPowerManagement:
        return {QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                QStringLiteral("org.freedesktop.PowerManagement.Inhibit"),
                {app, reason}};
    case Service::XfceScreenSaver:
        return {
            QStringLiteral("/org/xfce/ScreenSaver"), QStringLiteral("org.xfce.ScreenSaver"), {app, reason}};
    case Service::DesktopPortal:
        // This call carries no application name, and the reason travels inside the options map
        // instead of being an argument of its own.
        return {QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.Inhibit"),
                {QString(), 12u, QVariantMap{{QStringLiteral("reason"), reason}}}};
    // No call is described for these, so callInhibit() must not be used with them. Naming them
    // instead of writing a default lets the compiler warn when a new enumerator is not handled.
    case Service::Logind:
    case Service::UPower:
    case Service::Notifications:
        break;
    }
    return {};
}

// The connection passed in is the caller the mock sees, so its lifetime decides how long the
// inhibitor may live. A refusal or a timeout after 10 seconds comes back as an ErrorMessage, so
// callers check the reply's type.
QDBusMessage callInhibit(const QDBusConnection &bus, Service service)
{
    const InhibitCall c = inhibitCall(service);
    QDBusMessage call = QDBusMessage::createMethodCall(DBusTestEnvironment::serviceName(service), c.path,
                                                       c.interface, QStringLiteral("Inhibit"));
    call.setArguments(c.arguments);
    return bus.call(call, QDBus::Block, 10000);
}

} // namespace

class TestDBusTestEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionMockDropsInhibitorsOfACallerThatLeaves_data()
    {
        QTest::addColumn<Service>("service");
        // The flags the mock should record: the value sent where the call has such an argument, 0
        // where it has none.
        QTest::addColumn<quint32>("flags");
        QTest::newRow("GNOME session manager") << Service::GnomeSessionManager << 12u;
        QTest::newRow("freedesktop ScreenSaver") << Service::FreedesktopScreenSaver << 0u;
        QTest::newRow("freedesktop PowerManagement") << Service::FreedesktopPowerManagement << 0u;
        QTest::newRow("Xfce ScreenSaver") << Service::XfceScreenSaver << 0u;
        QTest::newRow("desktop portal") << Service::DesktopPortal << 12u;
    }
    void sessionMockDropsInhibitorsOfACallerThatLeaves()
    {
        QFETCH(Service, service);
        QFETCH(quint32, flags);
        DBusTestEnvironment env;
        QVERIFY2(env.start({service}), qPrintable(env.errorString()));

        // connectToBus() hands back an existing connection when the name is already in use. A
        // fresh name gives every row a connection that can be closed without touching the
        // harness's own.
        const QString name = QUuid::createUuid().toString();
        {
            // The block matters: a connection closes only when its last QDBusConnection handle is
            // gone, so this one must be destroyed for disconnectFromBus() to take effect.
            QDBusConnection caller = QDBusConnection::connectToBus(env.sessionBusAddress(), name);
            QVERIFY(caller.isConnected());
            const QDBusMessage reply = callInhibit(caller, service);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

            const auto held = env.inhibitors(service);
            QCOMPARE(held.size(), 1);
            QCOMPARE(held.first().why, QStringLiteral("testing"));
            QCOMPARE(held.first().flags, flags);
            // The call is made from the test process itself, so the recorded caller is this
            // process.
            QCOMPARE(held.first().pid, quint32(::getpid()));
            if (service != Service::DesktopPortal)
                QCOMPARE(held.first().who, QStringLiteral("app.test.Caller"));
        }
        QDBusConnection::disconnectFromBus(name);
        // The mock learns of the departure asynchronously, so the list is polled.
        QTRY_VERIFY_WITH_TIMEOUT(env.inhibitors(service).isEmpty(), 10000);
        // One inhibitor, then none: a second registration or a repeated change would show up as
        // extra entries.
        QCOMPARE(env.heldCountHistory(service), (QList<int>{1, 0}));
    }

    void logindLockLivesAsLongAsItsDescriptor()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start(), qPrintable(env.errorString()));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << QStringLiteral("Tester") << QStringLiteral("Because")
             << QStringLiteral("block");
        // The reply shares the descriptor: keep only our own copy.
        auto fd = std::make_unique<QDBusUnixFileDescriptor>();
        {
            const QDBusMessage reply = env.systemBus().call(call, QDBus::Block, 10000);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            *fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        }
        // A reply without a descriptor would have left a default-constructed, invalid one here.
        QVERIFY(fd->isValid());

        const auto held = env.logindInhibitors();
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.first().what, QStringLiteral("idle"));
        QCOMPARE(held.first().who, QStringLiteral("Tester"));
        QCOMPARE(held.first().why, QStringLiteral("Because"));
        QCOMPARE(held.first().mode, QStringLiteral("block"));
        QCOMPARE(held.first().pid, quint32(::getpid()));

        // logind rejects what it does not know, as the real one does.
        QDBusMessage bad = call;
        // setArguments() replaces the whole list, so all four are given again; "nap" takes the
        // place of the accepted "idle".
        bad.setArguments(
            {QStringLiteral("nap"), QStringLiteral("Tester"), QStringLiteral("x"), QStringLiteral("block")});
        QCOMPARE(env.systemBus().call(bad, QDBus::Block, 10000).type(), QDBusMessage::ErrorMessage);

        // Closes the last copy this process holds, which is what releases the lock.
        fd.reset();
        QTRY_VERIFY_WITH_TIMEOUT(env.logindInhibitors().isEmpty(), 10000);
        // Also shows that the rejected "nap" call never counted as held.
        QCOMPARE(env.heldCountHistory(Service::Logind), (QList<int>{1, 0}));
    }

    void refusingServiceAnswersAccessDenied()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::GnomeSessionManager}), qPrintable(env.errorString()));
        QVERIFY(env.setRefuse(Service::GnomeSessionManager, true));
        const QDBusMessage reply = callInhibit(env.sessionBus(), Service::GnomeSessionManager);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        QVERIFY(env.inhibitors(Service::GnomeSessionManager).isEmpty());

        // The other way to refuse: set as an option when the mock starts, rather than switched on
        // while it runs.
        QVERIFY2(env.startService(Service::FreedesktopScreenSaver, {{QStringLiteral("refuse"), true}}),
                 qPrintable(env.errorString()));
        QCOMPARE(callInhibit(env.sessionBus(), Service::FreedesktopScreenSaver).type(),
                 QDBusMessage::ErrorMessage);
    }

    void prepareForSleepReachesSubscribers()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start(), qPrintable(env.errorString()));
        // The bus signal is forwarded to this object's own signal, where the spy can count it.
        QSignalSpy spy(this, &TestDBusTestEnvironment::prepareForSleep);
        QVERIFY(env.systemBus().connect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
            SIGNAL(prepareForSleep(bool))));
        QVERIFY(env.emitPrepareForSleep(false));
        // Delivery needs the event loop, which this macro runs while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
        QCOMPARE(spy.first().first().toBool(), false);
    }

    void childProcessesSeeThePrivateEnvironment()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start(), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings(
            {{QStringLiteral("activateAtLaunch"), true}, {QStringLiteral("durationMinutes"), 30}}));
        QFile settings(env.settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), QByteArray("[General]\nactivateAtLaunch=true\ndurationMinutes=30\n"));

        QProcess child;
        // Must come before start(), because a child receives its environment when it is launched.
        env.prepare(child);
        // ${DISPLAY-unset} prints "unset" only if the variable is absent; an empty DISPLAY would
        // give an empty last field and fail the comparison.
        child.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("printf '%s|%s|%s|%s' \"$DBUS_SYSTEM_BUS_ADDRESS\" "
                                    "\"$DBUS_SESSION_BUS_ADDRESS\" \"$HOME\" \"${DISPLAY-unset}\"")});
        QVERIFY(child.waitForFinished(10000));
        const QStringList seen = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('|'));
        QCOMPARE(seen, (QStringList{env.systemBusAddress(), env.sessionBusAddress(), env.homePath(),
                                    QStringLiteral("unset")}));
    }

    void stopEndsEveryProcess()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind, Service::GnomeSessionManager}), qPrintable(env.errorString()));
        // Asks the bus daemon which process owns the name, so it works only while the environment
        // runs; both ids are therefore taken before stop().
        const auto pidOf = [&](const QString &name, const QDBusConnection &bus) {
            return qint64(bus.interface()->servicePid(name).value());
        };
        const qint64 logind = pidOf(QStringLiteral("org.freedesktop.login1"), env.systemBus());
        const qint64 gnome = pidOf(QStringLiteral("org.gnome.SessionManager"), env.sessionBus());
        QVERIFY(DBusTestEnvironment::isProcessAlive(logind) && DBusTestEnvironment::isProcessAlive(gnome));
        const QString dir = env.homePath();
        env.stop();
        // QProcess reaps its children, so a stopped process no longer exists at all.
        QVERIFY(!DBusTestEnvironment::isProcessAlive(logind));
        QVERIFY(!DBusTestEnvironment::isProcessAlive(gnome));
        QVERIFY(!QFile::exists(dir));
        QVERIFY(env.allInhibitors().isEmpty());
    }

Q_SIGNALS:
    // Emitted only through the D-Bus connection made in prepareForSleepReachesSubscribers(); its
    // bool parameter has to match the argument of the bus signal.
    void prepareForSleep(bool start);
};

// Gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(TestDBusTestEnvironment)
#include "tst_dbustestenvironment.moc"
