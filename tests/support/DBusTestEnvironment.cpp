// SPDX-License-Identifier: MIT
#include "DBusTestEnvironment.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#ifndef ORVANE_DBUSMOCK_TEMPLATE_DIR
#error "ORVANE_DBUSMOCK_TEMPLATE_DIR must name tests/support/dbusmock"
#endif

namespace orvane::test {
namespace {

// Generous: python3-dbusmock needs a few hundred milliseconds to start, much more on a loaded CI machine.
constexpr int startTimeoutMs = 30000;
// Limit for one blocking call to a mock; a timeout comes back as an error message, which the
// callers treat like a refused call.
constexpr int callTimeoutMs = 10000;
constexpr const char *mockInterface = "org.freedesktop.DBus.Mock";
// An absolute path, so a different python3 found first on PATH, such as one in a virtual
// environment, is not picked up.
constexpr const char *python = "/usr/bin/python3";

// Where a service lives on the bus and which template mocks it. The pointers refer to string
// literals, so copies stay valid for the whole run.
struct ServiceInfo
{
    const char *busName;
    const char *path;
    const char *templateFile; // in ORVANE_DBUSMOCK_TEMPLATE_DIR, or the name of a stock template
    bool systemBus;
    bool stockTemplate = false;
};

// The single table that ties a Service to its names; starting, stopping and querying all go
// through it, so a new enumerator needs a case here.
ServiceInfo info(DBusTestEnvironment::Service service)
{
    using S = DBusTestEnvironment::Service;
    switch (service) {
    case S::Logind:
        return {"org.freedesktop.login1", "/org/freedesktop/login1", "logind.py", true};
    case S::GnomeSessionManager:
        return {"org.gnome.SessionManager", "/org/gnome/SessionManager", "gnome_session_manager.py", false};
    case S::FreedesktopScreenSaver:
        return {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "freedesktop_screensaver.py",
                false};
    case S::FreedesktopPowerManagement:
        return {"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                "freedesktop_power_management.py", false};
    case S::XfceScreenSaver:
        return {"org.xfce.ScreenSaver", "/org/xfce/ScreenSaver", "xfce_screensaver.py", false};
    case S::DesktopPortal:
        return {"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "desktop_portal.py",
                false};
    case S::UPower:
        return {"org.freedesktop.UPower", "/org/freedesktop/UPower", "upower", true, true};
    case S::Notifications:
        return {"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "notification_daemon",
                false, true};
    }
    // Reached only with a value outside the enumerators. Leaving out a default label lets
    // compilers warn when an enumerator has no case.
    return {};
}

// Children die with the test process, even when it crashes or is killed.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Gives pending events up to ms milliseconds, then sleeps for ms. The sleep keeps a polling loop
// from spinning, since processEvents returns early when nothing is pending; with 20, one round
// takes from about 20 to 40 ms.
void pumpEvents(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QThread::msleep(static_cast<unsigned long>(ms));
}

// The policy lets every client own any name and send to any destination, so a mock run by an
// ordinary user can claim names such as org.freedesktop.login1. Both placeholders are filled by
// one arg call, so a percent sign in the path is not taken for a placeholder.
QString busConfig(const QString &type, const QString &socketPath)
{
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%1</type>
  <listen>unix:path=%2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
)")
        .arg(type, socketPath);
}

} // namespace

DBusTestEnvironment::DBusTestEnvironment() = default;

DBusTestEnvironment::~DBusTestEnvironment()
{
    stop();
}

// Returns false so that a caller can record the message and give up in one return statement.
bool DBusTestEnvironment::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool DBusTestEnvironment::start(const QList<Service> &services)
{
    // Starting again on a used object first tears down the old buses and mocks. After a failure
    // further down, whatever already runs stays up until the next stop, start or destruction.
    stop();
    m_error.clear();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvane-dbus-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot create a temporary directory: %1").arg(m_dir->errorString()));
    QDir root(m_dir->path());
    // These directories match the variables set in processEnvironment, apart from logs, which
    // receives the output of daemons and mocks.
    for (const char *sub : {"home", "home/.config", "home/.local/share", "home/.cache", "home/.local/state",
                            "runtime", "logs"}) {
        if (!root.mkpath(QString::fromLatin1(sub)))
            return fail(QStringLiteral("cannot create %1").arg(QString::fromLatin1(sub)));
    }
    // The base directory specification asks for a runtime directory that only its owner can
    // access, and programs may reject one with wider permissions.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Both buses come before any service because processEnvironment hands each mock both
    // addresses, whichever bus it uses.
    if (!startBus(true) || !startBus(false))
        return false;
    for (const Service service : services) {
        if (!startService(service))
            return false;
    }
    return true;
}

// Writes a configuration, launches dbus-daemon with it, reads the address the daemon prints and
// opens the test's own connection. Address and connection name are stored only at the end, so a
// non-empty address means the bus came up and was connected.
bool DBusTestEnvironment::startBus(bool system)
{
    const QString type = system ? QStringLiteral("system") : QStringLiteral("session");
    const QString configPath = m_dir->filePath(type + QStringLiteral("-bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(busConfig(type, m_dir->filePath(type + QStringLiteral("-bus-socket"))).toUtf8()) < 0)
        return fail(QStringLiteral("cannot write %1").arg(configPath));
    config.close();

    auto *daemon = new QProcess;
    daemon->setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the direct child, so QProcess can watch and stop it;
    // --print-address makes it write its address to standard output once it listens.
    daemon->setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                          QStringLiteral("--print-address")});
    daemon->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    daemon->setStandardErrorFile(
        m_dir->filePath(QStringLiteral("logs/dbus-daemon-") + type + QStringLiteral(".log")));
    // The modifier runs in the child between fork and exec, and the death signal it requests stays
    // in force across the exec. Only async-signal-safe calls belong in such a function.
    daemon->setChildProcessModifier(dieWithParent);
    (system ? m_systemDaemon : m_sessionDaemon) = daemon;
    daemon->start(QIODevice::ReadOnly);
    if (!daemon->waitForStarted(startTimeoutMs))
        return fail(QStringLiteral("cannot start dbus-daemon: %1").arg(daemon->errorString()));

    QByteArray output;
    const QDeadlineTimer deadline(startTimeoutMs);
    // The address can arrive in pieces, so output is gathered until a newline completes it.
    // Waiting in slices of 200 ms lets a daemon that has exited fail at once instead of using up
    // the 30 seconds.
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || (!daemon->waitForReadyRead(200) && daemon->state() != QProcess::Running))
            return fail(QStringLiteral("the %1 dbus-daemon printed no address").arg(type));
        output += daemon->readAllStandardOutput();
    }
    const QString address = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
    // Qt keeps connections in a process-wide table by name, and connecting under a name in use
    // returns the existing connection. The UUID keeps several environments, or one started
    // repeatedly, apart.
    const QString connectionName =
        QStringLiteral("orvane-test-%1-%2").arg(type, QUuid::createUuid().toString());
    QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
    if (!connection.isConnected())
        return fail(
            QStringLiteral("cannot connect to the %1 bus: %2").arg(type, connection.lastError().message()));
    if (system) {
        m_systemAddress = address;
        m_systemConnectionName = connectionName;
    } else {
        m_sessionAddress = address;
        m_sessionConnectionName = connectionName;
    }
    return true;
}

// Launches without waiting for the result. The caller owns the returned process, checks that it
// started, and hands it to stopProcess, which deletes it.
QProcess *DBusTestEnvironment::startProcess(const QString &program, const QStringList &arguments,
                                            const QProcessEnvironment &environment, const QString &logName)
{
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(m_dir->filePath(QStringLiteral("logs/") + logName));
    process->setStandardErrorFile(m_dir->filePath(QStringLiteral("logs/") + logName));
    process->setChildProcessModifier(dieWithParent);
    process->start();
    return process;
}

// Launches python3 -m dbusmock with the service's template and treats ownership of the bus name as
// the sign that it is ready. Calling it for a running service restarts that service with the new
// parameters.
bool DBusTestEnvironment::startService(Service service, const QVariantMap &parameters)
{
    if (!m_dir || m_systemAddress.isEmpty())
        return fail(QStringLiteral("start the buses first"));
    // The old mock must give up its name first; otherwise the loop below would find the name
    // registered and report success before the new mock is ready.
    stopService(service);
    const ServiceInfo s = info(service);
    // A stock template is passed by bare name for dbusmock to look up among its own, for example
    // upower, while the others are passed as a file path such as the template directory followed
    // by /logind.py.
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                          s.stockTemplate ? QString::fromLatin1(s.templateFile)
                                          : QStringLiteral(ORVANE_DBUSMOCK_TEMPLATE_DIR "/") +
                                                QString::fromLatin1(s.templateFile)};
    // Parameters travel as one compact JSON object: a map with refuse set to true becomes
    // {"refuse":true}.
    if (!parameters.isEmpty()) {
        arguments << QStringLiteral("--parameters")
                  << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(parameters))
                                           .toJson(QJsonDocument::Compact));
    }
    QProcess *mock = startProcess(QString::fromLatin1(python), arguments, processEnvironment(),
                                  QString::fromLatin1(s.busName) + QStringLiteral(".log"));
    // Registered before the checks, so a mock that fails to start or never takes its name is still
    // stopped and deleted by stop().
    m_mocks.insert(service, mock);
    if (!mock->waitForStarted(startTimeoutMs))
        return fail(
            QStringLiteral("cannot start %1: %2").arg(QString::fromLatin1(python), mock->errorString()));

    const QDBusConnection bus = s.systemBus ? systemBus() : sessionBus();
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!bus.interface()->isServiceRegistered(QString::fromLatin1(s.busName)).value()) {
        // A mock that dies early, for instance because a Python module is not installed, ends the
        // wait here, and the message points to the logs.
        if (mock->state() != QProcess::Running)
            return fail(QStringLiteral("the %1 mock exited (see %2)")
                            .arg(QString::fromLatin1(s.busName), logDirectory()));
        if (deadline.hasExpired())
            return fail(
                QStringLiteral("the %1 mock did not appear on the bus").arg(QString::fromLatin1(s.busName)));
        // Besides pausing, this runs the event processing through which QProcess notices that the
        // mock has exited; without it the state check above could keep seeing Running.
        pumpEvents(20);
    }
    return true;
}

// Asks politely with SIGTERM, then uses SIGKILL after 5 seconds, so it can block for about 10
// seconds at worst. It deletes the object, so callers must drop their pointer; null is accepted.
void DBusTestEnvironment::stopProcess(QProcess *process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    delete process;
}

void DBusTestEnvironment::stopService(Service service)
{
    // Taking the entry out first means the map never holds a pointer that stopProcess has deleted.
    // For an unknown service take yields null and the call does nothing.
    QProcess *mock = m_mocks.take(service);
    if (!mock)
        return;
    stopProcess(mock);
    // Wait until the name is gone, so that a test sees the service as absent right away.
    if (m_sessionAddress.isEmpty())
        return;
    const ServiceInfo s = info(service);
    const QDBusConnection bus = s.systemBus ? systemBus() : sessionBus();
    const QDeadlineTimer deadline(startTimeoutMs);
    // Polls until the bus has dropped the name, but gives up quietly at the deadline or when the
    // bus itself is gone, so returning is no proof that the name was released.
    while (bus.isConnected() &&
           bus.interface()->isServiceRegistered(QString::fromLatin1(s.busName)).value() &&
           !deadline.hasExpired())
        pumpEvents(10);
}

// Reports the state of the child process, not ownership of the bus name. The query methods use it
// as a guard, so they return empty or false without calling a service that was not started.
bool DBusTestEnvironment::isRunning(Service service) const
{
    const QProcess *mock = m_mocks.value(service);
    return mock && mock->state() == QProcess::Running;
}

// Tears down in reverse order of start: mocks, the test's connections, the daemons, then the
// directory. Each step tolerates what was never set up, so it can run after a partial start or
// twice in a row.
void DBusTestEnvironment::stop()
{
    // keys() returns a separate list, which is why entries can be taken out of the map during the
    // loop.
    for (const Service service : m_mocks.keys())
        stopProcess(m_mocks.take(service));
    // The test leaves the buses before the daemons end, so that their shutdown does not reach it
    // as a lost connection.
    if (!m_systemConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_systemConnectionName);
    if (!m_sessionConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_sessionConnectionName);
    m_systemConnectionName.clear();
    m_sessionConnectionName.clear();
    stopProcess(m_systemDaemon);
    stopProcess(m_sessionDaemon);
    // stopProcess has deleted both objects; without the reset, a second stop(), such as the one in
    // the destructor, would delete them again.
    m_systemDaemon = nullptr;
    m_sessionDaemon = nullptr;
    m_systemAddress.clear();
    m_sessionAddress.clear();
    // Last, because the daemons and mocks have their sockets and logs in there. Removing the
    // directory also removes the logs, so read them before stopping.
    m_dir.reset();
}

// Looks up the connection that startBus opened instead of making a new one, so repeated calls
// share it. After stop() the name is no longer registered, and a connection fetched then is not
// connected.
QDBusConnection DBusTestEnvironment::systemBus() const
{
    return QDBusConnection(m_systemConnectionName);
}

QDBusConnection DBusTestEnvironment::sessionBus() const
{
    return QDBusConnection(m_sessionConnectionName);
}

// Starts from the test's own environment, so PATH and the like carry over, then removes the links
// to the real desktop and overrides the bus addresses and base directories.
QProcessEnvironment DBusTestEnvironment::processEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These would tie a child to the session the tests run in: its display, its session manager,
    // its desktop type, or the bus that launched it.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
                             "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "SESSION_MANAGER"})
        environment.remove(QString::fromLatin1(name));
    // D-Bus client libraries read these two variables to find the buses, which is what sends a
    // child to the private ones without changes to its code.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemAddress);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    // Until start() has created the directory, HOME and the XDG variables keep the values
    // inherited from the test process.
    if (m_dir) {
        environment.insert(QStringLiteral("HOME"), homePath());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), homePath() + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), homePath() + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    }
    return environment;
}

// Replaces any environment and child modifier the process already had, so extra variables such as
// DISPLAY have to be added after this call, on top of what it set.
void DBusTestEnvironment::prepare(QProcess &process) const
{
    process.setProcessEnvironment(processEnvironment());
    process.setChildProcessModifier(dieWithParent);
}

// Like the other path getters, it returns an empty string while no directory exists, that is
// before start() and after stop().
QString DBusTestEnvironment::homePath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("home")) : QString();
}

QString DBusTestEnvironment::configHome() const
{
    // Tests m_dir itself rather than relying on homePath(): appending to an empty home would give
    // /.config, a real path at the root of the file system.
    return m_dir ? homePath() + QStringLiteral("/.config") : QString();
}

QString DBusTestEnvironment::dataHome() const
{
    return m_dir ? homePath() + QStringLiteral("/.local/share") : QString();
}

QString DBusTestEnvironment::runtimeDir() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("runtime")) : QString();
}

QString DBusTestEnvironment::settingsPath() const
{
    return m_dir ? configHome() + QStringLiteral("/orvane/orvane.conf") : QString();
}

QString DBusTestEnvironment::logDirectory() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("logs")) : QString();
}

// Builds the whole file in memory and then replaces the old one. Keys come out in map order:
// activateAtLaunch true and durationMinutes 30 give the [General] line, then activateAtLaunch=true
// and durationMinutes=30. Nothing is escaped, so keys and values should be plain text.
bool DBusTestEnvironment::writeSettings(const QVariantMap &values) const
{
    if (!m_dir || !QDir().mkpath(configHome() + QStringLiteral("/orvane")))
        return false;
    QByteArray text = "[General]\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant &value = it.value();
        const QString shown = value.typeId() == QMetaType::Bool
                                  ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                  : value.toString();
        text += it.key().toUtf8() + '=' + shown.toUtf8() + '\n';
    }
    QFile file(settingsPath());
    // A short write counts as a failure, as does a file that cannot be opened.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QString DBusTestEnvironment::serviceName(Service service)
{
    return QString::fromLatin1(info(service).busName);
}

// Gives text that a test can compare as a list, such as "logind idle block" or
// "org.gnome.SessionManager 8". Holder, reason and pid are left out, since a pid differs between
// runs.
QStringList DBusTestEnvironment::describe(const QList<Inhibitor> &inhibitors)
{
    QStringList lines;
    for (const Inhibitor &i : inhibitors) {
        if (i.service == Service::Logind)
            lines << QStringLiteral("logind %1 %2").arg(i.what, i.mode);
        else
            lines << QStringLiteral("%1 %2").arg(serviceName(i.service)).arg(i.flags);
    }
    // Sorting makes the result independent of the order in which the inhibitors were taken or
    // listed.
    lines.sort();
    return lines;
}

bool DBusTestEnvironment::isProcessAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only probes the pid. Zero and negative values are turned away
    // first, because kill would take them as process groups.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) state ...": comm may contain anything, so look after its closing parenthesis.
    const QByteArray text = stat.readAll();
    // For "42 (a) b) Z 1" the last parenthesis closes the name, and the state letter sits two
    // characters after it: Z is a zombie and X is dead, and both count as ended.
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && text.mid(end + 2, 1) != "Z" && text.mid(end + 2, 1) != "X";
}

QList<DBusTestEnvironment::Inhibitor> DBusTestEnvironment::logindInhibitors() const
{
    return inhibitors(Service::Logind);
}

// Asks the service over a blocking call and decodes its list. An empty result can mean no
// inhibitors, a service that is not running, or a failed call; only the failed call leaves a
// warning.
QList<DBusTestEnvironment::Inhibitor> DBusTestEnvironment::inhibitors(Service service) const
{
    QList<Inhibitor> result;
    if (!isRunning(service))
        return result;
    const ServiceInfo s = info(service);
    const bool logind = service == Service::Logind;
    // logind is asked through its real Manager interface, while the project's own session
    // templates answer GetInhibitors on the mock interface.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(s.busName), QString::fromLatin1(s.path),
        logind ? QStringLiteral("org.freedesktop.login1.Manager") : QString::fromLatin1(mockInterface),
        logind ? QStringLiteral("ListInhibitors") : QStringLiteral("GetInhibitors"));
    const QDBusMessage reply =
        (s.systemBus ? systemBus() : sessionBus()).call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Reads as "none held" to the caller; say why, for the test that fails on it.
        qWarning().noquote() << "listing the inhibitors of" << s.busName << "failed:" << reply.errorName()
                             << reply.errorMessage();
        return result;
    }
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    // The begin and end calls have to mirror the nesting of the reply, an array of structures, and
    // the fields have to be read in the order and with the types they were sent.
    list.beginArray();
    while (!list.atEnd()) {
        Inhibitor entry;
        entry.service = service;
        list.beginStructure();
        if (logind) {
            // The uid is not kept, but QDBusArgument reads strictly in sequence, so it must be
            // consumed to reach the pid behind it. The cookie in the other branch is read for the
            // same reason.
            quint32 uid = 0;
            list >> entry.what >> entry.who >> entry.why >> entry.mode >> uid >> entry.pid;
        } else {
            quint32 cookie = 0;
            list >> entry.who >> entry.why >> entry.flags >> entry.pid >> cookie;
        }
        list.endStructure();
        result << entry;
    }
    list.endArray();
    return result;
}

// Lists repeatedly with pauses of about 50 ms. No inhibitor and two or more are treated alike: it
// goes on waiting. The deadline is checked after a listing, so a timeout of 0 still looks once.
std::optional<DBusTestEnvironment::Inhibitor> DBusTestEnvironment::waitForSingleInhibitor(Service service,
                                                                                          int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Size and entry come from this same listing; asking again for the entry could return a
        // list that has changed or become empty.
        const QList<Inhibitor> held = inhibitors(service);
        if (held.size() == 1)
            return held.constFirst();
        if (deadline.hasExpired())
            return std::nullopt;
        // A local event loop instead of a sleep keeps timers and D-Bus traffic in the test process
        // moving, so an inhibitor that the test itself is about to take can still appear.
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

QList<DBusTestEnvironment::Inhibitor> DBusTestEnvironment::allInhibitors() const
{
    QList<Inhibitor> result;
    // The map is ordered by enumerator, so logind's entries come first. Services on stock
    // templates are skipped, as they have no inhibitor list to ask for.
    for (const Service service : m_mocks.keys()) {
        if (!info(service).stockTemplate)
            result += inhibitors(service);
    }
    return result;
}

// Fetches the counts recorded inside the mock: 1, 2, 1 shows a handover without a gap, while 1, 0,
// 1 shows a gap. An empty list also stands for a service that is not running or a failed call, so
// check that it has entries before drawing a conclusion.
QList<int> DBusTestEnvironment::heldCountHistory(Service service) const
{
    QList<int> result;
    if (!isRunning(service))
        return result;
    const ServiceInfo s = info(service);
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(s.busName), QString::fromLatin1(s.path),
                                       QString::fromLatin1(mockInterface), QStringLiteral("GetHistory"));
    const QDBusMessage reply =
        (s.systemBus ? systemBus() : sessionBus()).call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    const QVariant value = reply.arguments().constFirst();
    // QtDBus leaves an array it does not convert by itself as a QDBusArgument, which has to be
    // streamed out; a value that already arrived as a list is taken directly.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> result;
    else
        result = value.value<QList<int>>();
    return result;
}

// Switches the behaviour inside the running mock and returns true only when the mock replied
// without an error, so the service has to be started first.
bool DBusTestEnvironment::setRefuse(Service service, bool refuse)
{
    if (!isRunning(service))
        return false;
    const ServiceInfo s = info(service);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(s.busName), QString::fromLatin1(s.path),
                                       QString::fromLatin1(mockInterface), QStringLiteral("SetRefuse"));
    call << refuse;
    const QDBusMessage reply =
        (s.systemBus ? systemBus() : sessionBus()).call(call, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool DBusTestEnvironment::emitPrepareForSleep(bool start)
{
    if (!isRunning(Service::Logind))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QString::fromLatin1(mockInterface), QStringLiteral("EmitSignal"));
    // EmitSignal takes the interface, the signal name, its D-Bus signature and the arguments as an
    // array of variants. Here "b" announces one boolean: true before sleeping, false after waking.
    call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
         << QStringLiteral("b")
         << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(start))});
    const QDBusMessage reply = systemBus().call(call, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

namespace {

// QtDBus sends a plain QVariant as the type it contains; wrapping it in QDBusVariant makes it a
// D-Bus variant, which Properties.Set and the EmitSignal argument list require.
QVariant variantArgument(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

} // namespace

// Returns true when the mock has accepted both changes. Listeners learn of them through signals,
// so a test still has to poll for the effect on its own objects.
bool DBusTestEnvironment::setBattery(bool onBattery, double percentage, quint32 state, bool present)
{
    if (!isRunning(Service::UPower))
        return false;
    const QString service = QStringLiteral("org.freedesktop.UPower");
    QDBusMessage daemon = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/UPower"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Set"));
    daemon << QStringLiteral("org.freedesktop.UPower") << QStringLiteral("OnBattery")
           << variantArgument(onBattery);
    QDBusMessage device = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/UPower"),
                                                         QString::fromLatin1(mockInterface),
                                                         QStringLiteral("SetDeviceProperties"));
    // The C++ types decide the D-Bus types on the wire: State stays an unsigned 32-bit number and
    // Percentage a double, as UPower declares them.
    const QVariantMap properties{{QStringLiteral("IsPresent"), present},
                                 {QStringLiteral("Percentage"), percentage},
                                 {QStringLiteral("State"), QVariant::fromValue(state)}};
    device << QVariant::fromValue(
                  QDBusObjectPath(QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice")))
           << properties;
    // Two separate calls, the device first, so a listener can briefly see the new battery state
    // beside the old OnBattery. If the device call fails, the daemon call is not sent; if the
    // second fails, the device has already changed.
    for (const QDBusMessage &call : {device, daemon}) {
        if (systemBus().call(call, QDBus::Block, callTimeoutMs).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

namespace {

// The mock's call log: (time, method, arguments) for every call, oldest first.
QList<std::pair<QString, QVariantList>> mockCalls(const QDBusConnection &bus, const QString &service,
                                                  const QString &path)
{
    QList<std::pair<QString, QVariantList>> calls;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(mockInterface),
                                                       QStringLiteral("GetCalls"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return calls;
    const QDBusArgument log = reply.arguments().first().value<QDBusArgument>();
    log.beginArray();
    // atEnd() refers to the innermost container that is open: here the list of calls, in the inner
    // loop the arguments of one call. Leaving out an end call would throw off the reading of
    // everything after it.
    while (!log.atEnd()) {
        // The time is read only to move on to the method name and is then dropped.
        quint64 time = 0;
        QString method;
        QVariantList arguments;
        log.beginStructure();
        log >> time >> method;
        log.beginArray();
        while (!log.atEnd()) {
            QDBusVariant value;
            log >> value;
            arguments << value.variant();
        }
        log.endArray();
        log.endStructure();
        calls.append({method, arguments});
    }
    log.endArray();
    return calls;
}

// Accepts a string array in either form in which QtDBus may deliver it, still marshalled or
// already converted.
QStringList stringList(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>()) {
        QStringList list;
        value.value<QDBusArgument>() >> list;
        return list;
    }
    return value.toStringList();
}

} // namespace

// Rebuilds the notifications from the logged Notify calls. The log holds arguments but no replies,
// so the ids are worked out by following the template's numbering from the first call on.
QList<DBusTestEnvironment::Notification> DBusTestEnvironment::notifications() const
{
    QList<Notification> result;
    if (!isRunning(Service::Notifications))
        return result;
    // The template answers a replacement with the id it replaces, and gives new ones 1, 2, ...
    quint32 nextId = 1;
    const auto calls = mockCalls(sessionBus(), QStringLiteral("org.freedesktop.Notifications"),
                                 QStringLiteral("/org/freedesktop/Notifications"));
    for (const auto &[method, arguments] : calls) {
        // Other logged methods are passed over, and the size check covers the highest index read
        // below, 5. Argument 2, the icon, is not kept.
        if (method != QLatin1String("Notify") || arguments.size() < 6)
            continue;
        Notification n;
        n.appName = arguments.at(0).toString();
        n.replacesId = arguments.at(1).toUInt();
        n.summary = arguments.at(3).toString();
        n.body = arguments.at(4).toString();
        n.actions = stringList(arguments.at(5));
        // Replacements do not use up a number: calls with replacesId 0, 0, 1, 0 get the ids 1, 2,
        // 1, 3. A replacement is a further entry in the result, not a change to the earlier one.
        n.id = n.replacesId != 0 ? n.replacesId : nextId++;
        result << n;
    }
    return result;
}

// Lists the requests in call order as they were made, so an id closed twice appears twice, and an
// id that was never shown appears too.
QList<quint32> DBusTestEnvironment::closedNotifications() const
{
    QList<quint32> result;
    if (!isRunning(Service::Notifications))
        return result;
    const auto calls = mockCalls(sessionBus(), QStringLiteral("org.freedesktop.Notifications"),
                                 QStringLiteral("/org/freedesktop/Notifications"));
    for (const auto &[method, arguments] : calls) {
        if (method == QLatin1String("CloseNotification") && !arguments.isEmpty())
            result << arguments.first().toUInt();
    }
    return result;
}

bool DBusTestEnvironment::invokeNotificationAction(quint32 id, const QString &key)
{
    if (!isRunning(Service::Notifications))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QString::fromLatin1(mockInterface), QStringLiteral("EmitSignal"));
    // The signature "us" stands for an unsigned id and a string key. The id is wrapped from its
    // quint32 so that it keeps the unsigned type the signature announces.
    call << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
         << QStringLiteral("us")
         << QVariant::fromValue(QVariantList{variantArgument(QVariant::fromValue(id)), variantArgument(key)});
    // True means that the mock took the request to emit the signal, not that the application has
    // handled it, so poll for the effect. Neither the id nor the key is checked here against what
    // was shown.
    return sessionBus().call(call, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace orvane::test
