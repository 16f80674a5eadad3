// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <optional>

class QProcess;

namespace orvane::test {

/// A private system bus and session bus with mocked power services, for tests that run real
/// processes (the application, `orvane --mcp`, the awake keeper) against the real D-Bus protocol.
///
/// Usage (link `orvane_test_support`, label the test `integration` or `e2e`):
///
///     DBusTestEnvironment env;                       // one per test function (or per init())
///     QVERIFY2(env.start({DBusTestEnvironment::Service::Logind,
///                         DBusTestEnvironment::Service::GnomeSessionManager}),
///              qPrintable(env.errorString()));
///     env.writeSettings({{"activateAtLaunch", true}, {"durationMinutes", 30}});
///     QProcess app;
///     env.prepare(app);                              // environment + dies with the test
///     app.start(ORVANE_BINARY_DIR "/bin/orvane", {});
///     QTRY_COMPARE_WITH_TIMEOUT(env.logindInhibitors().size(), 1, 10000);
///     QCOMPARE(env.logindInhibitors().first().who, "Orvane: keep computer awake");
///
/// What it provides:
/// - two `dbus-daemon`s (system and session) on sockets in a private temporary directory, and a
///   temporary HOME with XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and
///   XDG_RUNTIME_DIR inside it; `processEnvironment()` carries all of that for child processes,
///   without DISPLAY and WAYLAND_DISPLAY (add DISPLAY yourself for tests under Xvfb);
/// - python3-dbusmock processes for the services in `Service`: logind on the system bus (the stock
///   template with an Inhibit that records the caller's uid and pid and lives as long as its file
///   descriptor), and our own templates for the session-bus services (tests/support/dbusmock/).
///   Every session mock drops a caller's inhibitors when the caller leaves the bus, as the real
///   services do;
/// - `inhibitors()` and friends: the inhibitors each service currently holds, with the holder's pid;
///   `heldCountHistory()`: the count after every change, to prove there was never a gap;
/// - `emitPrepareForSleep(false)`: logind's wake notification;
/// - `setRefuse()`: the service answers Inhibit with AccessDenied.
///
/// Every process it starts is stopped by `stop()` or the destructor, and is killed by the kernel if
/// the test process dies first (PR_SET_PDEATHSIG), so a failing or crashing test leaves nothing
/// behind. Processes that `prepare()` was applied to get the same guarantee.
class DBusTestEnvironment
{
public:
    enum class Service
    {
        Logind,                     ///< org.freedesktop.login1 (system bus)
        GnomeSessionManager,        ///< org.gnome.SessionManager
        FreedesktopScreenSaver,     ///< org.freedesktop.ScreenSaver
        FreedesktopPowerManagement, ///< org.freedesktop.PowerManagement
        XfceScreenSaver,            ///< org.xfce.ScreenSaver
        DesktopPortal,              ///< org.freedesktop.portal.Desktop (Inhibit)
        // Services that hold no inhibitors: python3-dbusmock's own templates.
        UPower,        ///< org.freedesktop.UPower (system bus), no battery until `setBattery`
        Notifications, ///< org.freedesktop.Notifications, recording every call
    };

    /// One inhibitor as a service holds it.
    struct Inhibitor
    {
        Service service = Service::Logind;
        QString who;       ///< logind: who; session services: the application id they were given
        QString why;       ///< the reason
        QString what;      ///< logind only, e.g. "idle" or "sleep"
        QString mode;      ///< logind only: "block" or "delay"
        quint32 flags = 0; ///< GNOME session manager and portal: the Inhibit flags
        quint32 pid = 0;   ///< process that holds it
    };

    DBusTestEnvironment();
    ~DBusTestEnvironment();

    DBusTestEnvironment(const DBusTestEnvironment &) = delete;
    DBusTestEnvironment &operator=(const DBusTestEnvironment &) = delete;

    /// Starts both buses and the given services; false (see `errorString`) when anything failed.
    bool start(const QList<Service> &services = {Service::Logind});
    /// Starts one more service (parameters go to the dbusmock template, e.g. {"refuse", true}) and
    /// waits until it owns its bus name.
    bool startService(Service service, const QVariantMap &parameters = {});
    /// Stops one service (its bus name disappears).
    void stopService(Service service);
    bool isRunning(Service service) const;
    /// Stops every service and both buses. Also done by the destructor.
    void stop();

    QString errorString() const { return m_error; }

    QString systemBusAddress() const { return m_systemAddress; }
    QString sessionBusAddress() const { return m_sessionAddress; }
    /// Connections of the test itself to the private buses.
    QDBusConnection systemBus() const;
    QDBusConnection sessionBus() const;

    /// The environment for child processes (see the class comment).
    QProcessEnvironment processEnvironment() const;
    /// Gives `process` that environment and makes it die with the test process. Call before start.
    void prepare(QProcess &process) const;

    QString homePath() const;
    QString configHome() const;   ///< $XDG_CONFIG_HOME
    QString dataHome() const;     ///< $XDG_DATA_HOME
    QString runtimeDir() const;   ///< $XDG_RUNTIME_DIR
    QString settingsPath() const; ///< $XDG_CONFIG_HOME/orvane/orvane.conf
    /// Writes the given keys into the [General] section of the settings file (replacing the file);
    /// booleans as true/false, everything else as its text.
    bool writeSettings(const QVariantMap &values) const;
    /// Directory with the log files of the buses and mocks (read them when a test fails).
    QString logDirectory() const;

    /// logind's ListInhibitors.
    QList<Inhibitor> logindInhibitors() const;
    /// The inhibitors one service holds now (empty when it is not running).
    QList<Inhibitor> inhibitors(Service service) const;
    /// The inhibitors of every running service.
    QList<Inhibitor> allInhibitors() const;
    /// Waits, running the event loop, until `service` holds exactly one inhibitor, and returns it
    /// as one listing showed it (two listings may differ); nothing when `timeoutMs` ran out.
    std::optional<Inhibitor> waitForSingleInhibitor(Service service, int timeoutMs) const;
    /// How many inhibitors the service held after each change (take or drop), oldest first. A 0
    /// between two non-zero entries is a moment without an inhibitor that polling could miss.
    QList<int> heldCountHistory(Service service) const;
    /// Makes a running service refuse (or accept again) new inhibitors.
    bool setRefuse(Service service, bool refuse);
    /// logind's PrepareForSleep signal (false: the machine has woken up).
    bool emitPrepareForSleep(bool start);

    /// Sets what the UPower mock reports, each with its PropertiesChanged: the daemon's
    /// `OnBattery`, and the display device's `IsPresent`, `Percentage` and `State` (UPower's
    /// numbers: 1 charging, 2 discharging, 4 fully charged).
    bool setBattery(bool onBattery, double percentage, quint32 state, bool present = true);

    /// One `Notify` the notification mock received, with the id it answered.
    struct Notification
    {
        quint32 id = 0;
        quint32 replacesId = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions; ///< key, label, key, label, ...
    };
    /// Every notification shown so far, oldest first.
    QList<Notification> notifications() const;
    /// The ids passed to `CloseNotification` so far.
    QList<quint32> closedNotifications() const;
    /// The server's `ActionInvoked(id, key)`: the user pressed a button of a notification.
    bool invokeNotificationAction(quint32 id, const QString &key);

    static QString serviceName(Service service);
    /// One line per inhibitor, sorted, what a table row can state: "logind <what> <mode>" or
    /// "<bus name> <flags>".
    static QStringList describe(const QList<Inhibitor> &inhibitors);
    /// Whether a process exists and has not ended (a zombie that nobody reaped counts as ended:
    /// in containers PID 1 often reaps nothing).
    static bool isProcessAlive(qint64 pid);

private:
    bool startBus(bool system);
    QProcess *startProcess(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment, const QString &logName);
    void stopProcess(QProcess *process);
    bool fail(const QString &message);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
    QString m_systemAddress;
    QString m_sessionAddress;
    QString m_systemConnectionName;
    QString m_sessionConnectionName;
    QProcess *m_systemDaemon = nullptr;
    QProcess *m_sessionDaemon = nullptr;
    QMap<Service, QProcess *> m_mocks;
};

} // namespace orvane::test
