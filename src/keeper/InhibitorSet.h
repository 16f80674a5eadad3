// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>

class QDBusServiceWatcher;

namespace orvane {

/// The inhibitors of one assertion, taken on the keeper's own bus connections so that they go
/// with the keeper: the session services drop them when its connection closes, logind when the
/// lock's file descriptor closes.
///
/// Keep system awake: the GNOME session manager (flags 4; 8 with systemd 257 or later, where 4
/// would block the user's own Suspend), else org.freedesktop.PowerManagement,
/// else the desktop portal (flags 4), else a logind "idle" lock. Keep the display awake too: the
/// GNOME session manager (flags 12; 8 from systemd 257 on), else org.freedesktop.ScreenSaver, else
/// org.freedesktop.PowerManagement together with org.xfce.ScreenSaver where present, else the
/// portal (flags 12); and a logind "idle" lock in any case. Never a logind "sleep" lock: that would
/// also block the user's own Suspend.
///
/// Once taken, the services are watched: a service that goes away has dropped our inhibitor, and
/// when it comes back it is asked again. When nothing is held for `lostGraceMs` and a fresh take
/// finds nothing either, `allLost` says so; while logind, whose lock was held, is away, the set
/// waits for it up to `logindAwayMs` (systemd restarts it, slowly on a busy machine).
class InhibitorSet : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        bool keepDisplayAwake = false;
        QString name;   ///< logind's "who"
        QString reason; ///< logind's "why" and the session services' reason
        QString appId;  ///< what the session services see as the application
    };

    InhibitorSet();
    ~InhibitorSet() override;

    InhibitorSet(const InhibitorSet &) = delete;
    InhibitorSet &operator=(const InhibitorSet &) = delete;

    /// Takes the inhibitors; 0 when at least one holds, else a keeper::FailureCode.
    int take(const Request &request);
    /// Releases everything held; harmless when nothing is.
    void releaseAll();
    bool isEmpty() const { return m_held.isEmpty() && !m_logindLock.isValid(); }

    /// Opens the keeper's bus connections before anything is to be taken (a keeper in standby), so
    /// that a later take waits for no connection setup. Takes nothing.
    static void connectAhead();
    /// Forgets connections opened ahead that have closed since, so that a take opens them anew.
    static void dropClosedConnections();

    /// How long the set may be empty (a service restarting) before it takes anew or gives up.
    static constexpr int lostGraceMs = 2000;
    /// How long an empty set waits for logind to come back before it gives up.
    static constexpr int logindAwayMs = 30000;

Q_SIGNALS:
    /// Every hold is gone and none could be taken again; `code` is a keeper::FailureCode.
    void allLost(int code);
    /// Nothing is held while the set waits for a service to come back (true), or it holds again.
    void waitingChanged(bool waiting);

private:
    enum class Outcome
    {
        Absent,
        Refused,
        Taken
    };

    struct Held
    {
        bool systemBus = false;
        QString service;
        QString path;
        QString interface;
        QString method;
        QVariantList arguments;
        std::function<Outcome()> retake; ///< asks the service again
    };

    /// A hold whose service went away, to be taken again when it is back.
    struct Awaiting
    {
        QString service;
        std::function<Outcome()> retake;
    };

    Outcome takeCookie(const QString &service, const QString &path, const QString &interface,
                       const QVariantList &arguments, const QString &releaseMethod);
    int takeAll();
    void watchHeld();
    void watch(bool systemBus, const QString &service);
    void ownerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);
    void checkEmpty();
    Outcome takeGnome(const Request &request, quint32 flags);
    /// Whether GNOME's suspend flag would block the user's own Suspend here (systemd 257 or later).
    static bool suspendFlagBlocksOwnSuspend();
    Outcome takePortal(const Request &request, quint32 flags);
    Outcome takeLogind(const Request &request);
    Outcome call(bool systemBus, const QDBusMessage &message, QDBusMessage *reply);
    QDBusConnection bus(bool systemBus);
    int callTimeoutMs() const;

    QElapsedTimer m_started;
    bool m_sessionConnected = false;
    bool m_systemConnected = false;
    bool m_anyRefused = false;
    QList<Held> m_held;
    QDBusUnixFileDescriptor m_logindLock;
    Request m_request;
    std::function<Outcome()> m_lastTake; ///< set while a take records what it took
    QList<Awaiting> m_awaiting;
    QList<QDBusServiceWatcher *> m_watchers;
    QStringList m_watched;
    QTimer m_graceTimer;
    QElapsedTimer m_emptySince;
    bool m_waiting = false;
};

} // namespace orvane
