// SPDX-License-Identifier: MIT
#include "keeper/InhibitorSet.h"

#include "common/KeeperProtocol.h"
#include "common/LogCategories.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace orvane {
namespace {

// Takes power inhibitors over D-Bus by trying services in order of preference, and keeps them
// alive while those services restart. `takeAll` runs the chain; each success leaves either an
// entry in `m_held`, with what is needed to release and to repeat it, or the logind descriptor.
// Owner changes move lost holds to `m_awaiting` and ask again when the service returns. If the set
// stays empty, a grace timer runs the whole chain once more before reporting the loss. Both
// connections have private names, so that closing them affects nothing else in the process.
const QString sessionConnectionName = QStringLiteral("orvane-keeper-session");
const QString systemConnectionName = QStringLiteral("orvane-keeper-system");

// The application waits a few seconds for READY; the keeper answers well before that even when
// every service it asks hangs, with whatever it could take by then.
constexpr qint64 takeBudgetMs = 2500;
// Caps a single call, so that one hanging service cannot use up the whole budget.
constexpr int longestCallMs = 1000;
constexpr int releaseCallMs = 1000;

// Flags of the GNOME session manager and the portal.
constexpr quint32 inhibitSuspend = 4;
constexpr quint32 inhibitIdle = 8;
// The first systemd whose logind obeys a "block" lock also for the user who holds it.
constexpr int firstLogindObeyingOwnLocks = 257;

// Tells a service that is not there from one that said no, which decides the failure code. The
// last test is a prefix because failed activation has a family of error names. A timeout is not
// listed, so it counts as a refusal.
bool meansAbsent(const QString &errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

} // namespace

InhibitorSet::InhibitorSet()
{
    m_graceTimer.setSingleShot(true);
    m_graceTimer.setInterval(lostGraceMs);
    connect(&m_graceTimer, &QTimer::timeout, this, [this] {
        if (!isEmpty())
            return;
        const int failure = takeAll();
        if (failure == 0) {
            watchHeld();
            checkEmpty();
            return;
        }
        // logind comes back under a new owner and is asked again at once; until then the session
        // goes on, and every grace period looks whether anything else can hold meanwhile.
        const bool logindAwaited =
            std::any_of(m_awaiting.cbegin(), m_awaiting.cend(), [](const Awaiting &awaiting) {
                return awaiting.service == QLatin1String("org.freedesktop.login1");
            });
        const qint64 waited = m_emptySince.isValid() ? m_emptySince.elapsed() : logindAwayMs;
        if (logindAwaited && waited < logindAwayMs) {
            if (!m_waiting) {
                qCWarning(lcKeeper) << "logind is away; waiting for it to come back";
                m_waiting = true;
                Q_EMIT waitingChanged(true);
            }
            m_graceTimer.start(int(std::min<qint64>(lostGraceMs, logindAwayMs - waited)));
            return;
        }
        Q_EMIT allLost(failure);
    });
}

InhibitorSet::~InhibitorSet()
{
    // The watchers have no parent, so this list owns them. They go first so that no owner change
    // arrives during the release.
    qDeleteAll(m_watchers);
    m_watchers.clear();
    // Must come before the disconnects: releasing goes through `bus`, which would otherwise open
    // the connections anew.
    releaseAll();
    if (m_sessionConnected)
        QDBusConnection::disconnectFromBus(sessionConnectionName);
    if (m_systemConnected)
        QDBusConnection::disconnectFromBus(systemConnectionName);
}

// Opens the connection on first use; later calls with the same name get the existing one. The
// flags tell the destructor which names to disconnect.
QDBusConnection InhibitorSet::bus(bool systemBus)
{
    if (systemBus) {
        m_systemConnected = true;
        return QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemConnectionName);
    }
    m_sessionConnected = true;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, sessionConnectionName);
}

void InhibitorSet::connectAhead()
{
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, sessionConnectionName);
    QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemConnectionName);
    suspendFlagBlocksOwnSuspend();
}

void InhibitorSet::dropClosedConnections()
{
    for (const QString &name : {sessionConnectionName, systemConnectionName}) {
        if (!QDBusConnection(name).isConnected())
            QDBusConnection::disconnectFromBus(name);
    }
}

// Gives each call what is left of the budget, at most one second. After 300 ms a call may take
// 1000 ms, after 1800 ms it gets 700, and after 2500 ms it gets 0, which `call` treats as no time
// left.
int InhibitorSet::callTimeoutMs() const
{
    return static_cast<int>(std::clamp<qint64>(takeBudgetMs - m_started.elapsed(), 0, longestCallMs));
}

// Sends one blocking call and sorts the result. `reply` is not filled when time has run out or the
// bus is not connected, so callers read it only after Taken.
InhibitorSet::Outcome InhibitorSet::call(bool systemBus, const QDBusMessage &message, QDBusMessage *reply)
{
    const int timeout = callTimeoutMs();
    if (timeout <= 0)
        return Outcome::Absent;
    QDBusConnection connection = bus(systemBus);
    if (!connection.isConnected())
        return Outcome::Absent;
    *reply = connection.call(message, QDBus::Block, timeout);
    if (reply->type() == QDBusMessage::ReplyMessage)
        return Outcome::Taken;
    qCDebug(lcKeeper).noquote() << message.service() << message.member() << "failed:" << reply->errorName()
                                << reply->errorMessage();
    if (meansAbsent(reply->errorName()))
        return Outcome::Absent;
    // Remembered across the chain: one refusal is enough for `takeAll` to report a refusal instead
    // of an absence.
    m_anyRefused = true;
    return Outcome::Refused;
}

InhibitorSet::Outcome InhibitorSet::takeCookie(const QString &service, const QString &path,
                                               const QString &interface, const QVariantList &arguments,
                                               const QString &releaseMethod)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    message.setArguments(arguments);
    // Only a service that runs now counts; starting one the desktop does not run would not help.
    message.setAutoStartService(false);
    QDBusMessage reply;
    const Outcome outcome = call(false, message, &reply);
    if (outcome != Outcome::Taken)
        return outcome;
    // `value(0)` gives an invalid QVariant for a reply without arguments, so the type check covers
    // that case too.
    const QVariant cookie = reply.arguments().value(0);
    if (cookie.typeId() != QMetaType::UInt) {
        m_anyRefused = true;
        return Outcome::Refused;
    }
    // The cookie is the only argument the release method needs. `m_lastTake` is copied in, so the
    // entry can repeat itself after the chain has finished.
    m_held.append({false, service, path, interface, releaseMethod, {cookie}, m_lastTake});
    return Outcome::Taken;
}

bool InhibitorSet::suspendFlagBlocksOwnSuspend()
{
    // Once per keeper: the answer does not change while it runs.
    static std::optional<bool> blocks;
    if (blocks)
        return *blocks;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.freedesktop.systemd1.Manager") << QStringLiteral("Version");
    message.setAutoStartService(false);
    const QDBusMessage reply = QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemConnectionName)
                                   .call(message, QDBus::Block, longestCallMs);
    // "257.4-1", "systemd 257 (257.4)": the first number is the release. Without systemd (or an
    // answer) nothing is known, and the flags stay as they are.
    static const QRegularExpression release(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match =
        release.match(reply.arguments().value(0).value<QDBusVariant>().variant().toString());
    blocks = reply.type() == QDBusMessage::ReplyMessage && match.hasMatch() &&
             match.captured(1).toInt() >= firstLogindObeyingOwnLocks;
    qCDebug(lcKeeper) << "GNOME's suspend flag blocks the user's own Suspend:" << *blocks;
    return *blocks;
}

InhibitorSet::Outcome InhibitorSet::takeGnome(const Request &request, quint32 flags)
{
    // gnome-session turns the suspend flag into one logind "sleep" lock of its own. From systemd
    // 257 on, logind obeys such a "block" lock also for the user who holds it, so the user's own
    // Suspend would fail for as long as we hold; gnome-session releases that take it as
    // "block-weak" are not affected, but cannot be told apart from here. The idle flag alone keeps
    // the machine awake there (GNOME suspends an idle session only), and the display with it.
    if ((flags & inhibitSuspend) != 0 && suspendFlagBlocksOwnSuspend())
        flags = (flags & ~inhibitSuspend) | inhibitIdle;
    return takeCookie(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                      QStringLiteral("org.gnome.SessionManager"),
                      {request.appId, quint32(0), request.reason, flags}, QStringLiteral("Uninhibit"));
}

InhibitorSet::Outcome InhibitorSet::takePortal(const Request &request, quint32 flags)
{
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // The portal is started on demand on most desktops, so activation is allowed here.
    message << QString() << flags << QVariantMap{{QStringLiteral("reason"), request.reason}};
    QDBusMessage reply;
    const Outcome outcome = call(false, message, &reply);
    if (outcome != Outcome::Taken)
        return outcome;
    // The portal answers with the path of a request object instead of a cookie. Calling `Close` on
    // that object ends the inhibitor, so the handle is stored as the path and there are no
    // arguments.
    const QDBusObjectPath handle = reply.arguments().value(0).value<QDBusObjectPath>();
    if (handle.path().isEmpty()) {
        m_anyRefused = true;
        return Outcome::Refused;
    }
    m_held.append({false,
                   service,
                   handle.path(),
                   QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Close"),
                   {},
                   m_lastTake});
    return Outcome::Taken;
}

InhibitorSet::Outcome InhibitorSet::takeLogind(const Request &request)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // `block` holds idle actions off for as long as the lock exists, where `delay` would only
    // postpone them.
    message << QStringLiteral("idle") << request.name << request.reason << QStringLiteral("block");
    QDBusMessage reply;
    const Outcome outcome = call(true, message, &reply);
    if (outcome != Outcome::Taken)
        return outcome;
    const QDBusUnixFileDescriptor lock = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (!lock.isValid()) {
        m_anyRefused = true;
        return Outcome::Refused;
    }
    // Keeping the descriptor open is what holds the lock, so it has its own member instead of an
    // entry in `m_held`: there is no release method to call.
    m_logindLock = lock;
    return Outcome::Taken;
}

int InhibitorSet::take(const Request &request)
{
    // Kept for the grace timer and the logind retake, which run long after the caller's object may
    // be gone.
    m_request = request;
    const int failure = takeAll();
    if (failure == 0)
        watchHeld();
    return failure;
}

// Watches only services that granted something. It runs after each successful chain, because a
// later one may hold at a service not watched before.
void InhibitorSet::watchHeld()
{
    for (const Held &held : std::as_const(m_held))
        watch(held.systemBus, held.service);
    if (m_logindLock.isValid())
        watch(true, QStringLiteral("org.freedesktop.login1"));
}

int InhibitorSet::takeAll()
{
    m_started.start();
    m_anyRefused = false;
    const Request &request = m_request;
    const QVariantList appAndReason{request.appId, request.reason};
    // Each take is remembered with what it took, so that exactly it can be asked again later.
    const auto attempt = [this](const std::function<Outcome()> &take) {
        m_lastTake = take;
        const Outcome outcome = take();
        m_lastTake = nullptr;
        return outcome;
    };
    const auto gnome = [this, request](quint32 flags) {
        return [this, request, flags] { return takeGnome(request, flags); };
    };
    const auto cookie = [this, appAndReason](const QString &name, const QString &path) {
        return [this, name, path, appAndReason] {
            return takeCookie(name, path, name, appAndReason, QStringLiteral("UnInhibit"));
        };
    };
    const auto powerManagement = [this, appAndReason] {
        return takeCookie(QStringLiteral("org.freedesktop.PowerManagement"),
                          QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                          QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), appAndReason,
                          QStringLiteral("UnInhibit"));
    };
    const auto portal = [this, request](quint32 flags) {
        return [this, request, flags] { return takePortal(request, flags); };
    };
    const auto logind = [this, request] { return takeLogind(request); };

    if (!request.keepDisplayAwake) {
        if (attempt(gnome(inhibitSuspend)) != Outcome::Taken && attempt(powerManagement) != Outcome::Taken &&
            attempt(portal(inhibitSuspend)) != Outcome::Taken)
            attempt(logind);
    } else {
        if (attempt(gnome(inhibitSuspend | inhibitIdle)) != Outcome::Taken &&
            attempt(cookie(QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("/org/freedesktop/ScreenSaver"))) != Outcome::Taken) {
            const bool powerManager = attempt(powerManagement) == Outcome::Taken;
            const bool xfce = attempt(cookie(QStringLiteral("org.xfce.ScreenSaver"),
                                             QStringLiteral("/org/xfce/ScreenSaver"))) == Outcome::Taken;
            if (!powerManager && !xfce)
                attempt(portal(inhibitSuspend | inhibitIdle));
        }
        attempt(logind);
    }

    for (const Held &held : std::as_const(m_held))
        qCDebug(lcKeeper).noquote() << "holding" << held.service << held.interface;
    if (!isEmpty())
        return 0;
    // Said once, not at every look while waiting for logind.
    if (!m_waiting)
        qCWarning(lcKeeper).noquote() << (m_anyRefused ? "every power service refused the inhibitor"
                                                       : "no power service on the session or system bus");
    return m_anyRefused ? keeper::PowerServiceRefused : keeper::NoPowerServiceReachable;
}

void InhibitorSet::watch(bool systemBus, const QString &service)
{
    // The bus is part of the key, as the same name could exist on both. The check keeps a repeated
    // `watchHeld` from adding a second watcher, which would deliver each owner change twice.
    const QString key = (systemBus ? QStringLiteral("system:") : QStringLiteral("session:")) + service;
    if (m_watched.contains(key))
        return;
    m_watched.append(key);
    auto *watcher =
        new QDBusServiceWatcher(service, bus(systemBus), QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &InhibitorSet::ownerChanged);
    m_watchers.append(watcher);
}

// A restart usually arrives as two changes: old owner to none parks the holds, then none to new
// owner takes them again. A direct handover has both names set and runs both halves in one call.
void InhibitorSet::ownerChanged(const QString &service, const QString &oldOwner, const QString &newOwner)
{
    // Goes backwards, so that removing an entry does not shift those still to be visited.
    if (!oldOwner.isEmpty()) {
        // The service (or its old owner) is gone, and every inhibitor it kept for us with it.
        for (qsizetype i = m_held.size() - 1; i >= 0; --i) {
            if (m_held[i].service != service)
                continue;
            if (m_held[i].retake)
                m_awaiting.append({service, m_held[i].retake});
            m_held.removeAt(i);
        }
        // The logind lock is not in `m_held`, so the loop above misses it. Its retake is built
        // here from a copy of the request.
        if (service == QLatin1String("org.freedesktop.login1") && m_logindLock.isValid()) {
            m_logindLock = QDBusUnixFileDescriptor();
            const Request request = m_request;
            m_awaiting.append({service, [this, request] { return takeLogind(request); }});
        }
    }
    if (!newOwner.isEmpty()) {
        QList<Awaiting> again;
        // Walking backwards and prepending keeps the entries in their order. They leave
        // `m_awaiting` before being tried, so each gets one attempt; if that fails and nothing
        // else is held, the grace timer takes over.
        for (qsizetype i = m_awaiting.size() - 1; i >= 0; --i) {
            if (m_awaiting[i].service == service)
                again.prepend(m_awaiting.takeAt(i));
        }
        for (const Awaiting &awaiting : std::as_const(again)) {
            // Restarts the budget for each retake. The clock still runs from an earlier take, and
            // without this the timeout would come out as 0 and nothing would be sent.
            m_started.start();
            // Lets the new entry carry the same retake, so it survives the next restart of the
            // service as well.
            m_lastTake = awaiting.retake;
            awaiting.retake();
            m_lastTake = nullptr;
        }
    }
    checkEmpty();
}

void InhibitorSet::checkEmpty()
{
    if (isEmpty()) {
        if (!m_graceTimer.isActive()) {
            m_emptySince.start();
            m_graceTimer.start(lostGraceMs);
        }
    } else {
        m_graceTimer.stop();
        m_emptySince.invalidate();
        if (m_waiting) {
            m_waiting = false;
            Q_EMIT waitingChanged(false);
        }
    }
}

void InhibitorSet::releaseAll()
{
    // Newest first, the reverse of taking.
    while (!m_held.isEmpty()) {
        // The entry leaves the list before the call, so the loop moves on even if the service does
        // not answer.
        const Held held = m_held.takeLast();
        QDBusMessage message =
            QDBusMessage::createMethodCall(held.service, held.path, held.interface, held.method);
        message.setArguments(held.arguments);
        // A service that is not running holds nothing for us, so it is not started just to be told
        // to release.
        message.setAutoStartService(false);
        // If this fails the service still drops the inhibitor when our connection closes.
        bus(held.systemBus).call(message, QDBus::Block, releaseCallMs);
    }
    // Replacing the descriptor with an empty one closes our copy, and logind ends the lock when it
    // closes.
    m_logindLock = QDBusUnixFileDescriptor();
}

} // namespace orvane
