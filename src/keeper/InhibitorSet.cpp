// SPDX-License-Identifier: MIT
#include "keeper/InhibitorSet.h"

#include "common/LogCategories.h"
#include "keeper/KeeperProtocol.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <algorithm>

namespace orvane {
namespace {

const QString sessionConnectionName = QStringLiteral("orvane-keeper-session");
const QString systemConnectionName = QStringLiteral("orvane-keeper-system");

// The application waits a few seconds for READY; the keeper answers well before that even when
// every service it asks hangs, with whatever it could take by then.
constexpr qint64 takeBudgetMs = 2500;
constexpr int longestCallMs = 1000;
constexpr int releaseCallMs = 1000;

// Flags of the GNOME session manager and the portal.
constexpr quint32 inhibitSuspend = 4;
constexpr quint32 inhibitIdle = 8;

bool meansAbsent(const QString &errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

} // namespace

InhibitorSet::InhibitorSet() = default;

InhibitorSet::~InhibitorSet()
{
    releaseAll();
    if (m_sessionConnected)
        QDBusConnection::disconnectFromBus(sessionConnectionName);
    if (m_systemConnected)
        QDBusConnection::disconnectFromBus(systemConnectionName);
}

QDBusConnection InhibitorSet::bus(bool systemBus)
{
    if (systemBus) {
        m_systemConnected = true;
        return QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemConnectionName);
    }
    m_sessionConnected = true;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, sessionConnectionName);
}

int InhibitorSet::callTimeoutMs() const
{
    return static_cast<int>(std::clamp<qint64>(takeBudgetMs - m_started.elapsed(), 0, longestCallMs));
}

InhibitorSet::Outcome InhibitorSet::call(bool systemBus, QDBusMessage message, QDBusMessage *reply)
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
    const QVariant cookie = reply.arguments().value(0);
    if (cookie.typeId() != QMetaType::UInt) {
        m_anyRefused = true;
        return Outcome::Refused;
    }
    m_held.append({false, service, path, interface, releaseMethod, {cookie}});
    return Outcome::Taken;
}

InhibitorSet::Outcome InhibitorSet::takeGnome(const Request &request, quint32 flags)
{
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
                   {}});
    return Outcome::Taken;
}

InhibitorSet::Outcome InhibitorSet::takeLogind(const Request &request)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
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
    m_logindLock = lock;
    return Outcome::Taken;
}

int InhibitorSet::take(const Request &request)
{
    m_started.start();
    m_anyRefused = false;
    const QVariantList appAndReason{request.appId, request.reason};
    const auto powerManagement = [&] {
        return takeCookie(QStringLiteral("org.freedesktop.PowerManagement"),
                          QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                          QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), appAndReason,
                          QStringLiteral("UnInhibit"));
    };

    if (!request.keepDisplayAwake) {
        if (takeGnome(request, inhibitSuspend) != Outcome::Taken && powerManagement() != Outcome::Taken &&
            takePortal(request, inhibitSuspend) != Outcome::Taken)
            takeLogind(request);
    } else {
        if (takeGnome(request, inhibitSuspend | inhibitIdle) != Outcome::Taken &&
            takeCookie(QStringLiteral("org.freedesktop.ScreenSaver"),
                       QStringLiteral("/org/freedesktop/ScreenSaver"),
                       QStringLiteral("org.freedesktop.ScreenSaver"), appAndReason,
                       QStringLiteral("UnInhibit")) != Outcome::Taken) {
            const bool powerManager = powerManagement() == Outcome::Taken;
            const bool xfce =
                takeCookie(QStringLiteral("org.xfce.ScreenSaver"), QStringLiteral("/org/xfce/ScreenSaver"),
                           QStringLiteral("org.xfce.ScreenSaver"), appAndReason,
                           QStringLiteral("UnInhibit")) == Outcome::Taken;
            if (!powerManager && !xfce)
                takePortal(request, inhibitSuspend | inhibitIdle);
        }
        takeLogind(request);
    }

    for (const Held &held : std::as_const(m_held))
        qCDebug(lcKeeper).noquote() << "holding" << held.service << held.interface;
    if (!isEmpty())
        return 0;
    qCWarning(lcKeeper).noquote() << (m_anyRefused ? "every power service refused the inhibitor"
                                                   : "no power service on the session or system bus");
    return m_anyRefused ? keeper::PowerServiceRefused : keeper::NoPowerServiceReachable;
}

void InhibitorSet::releaseAll()
{
    // Newest first, the reverse of taking.
    while (!m_held.isEmpty()) {
        const Held held = m_held.takeLast();
        QDBusMessage message =
            QDBusMessage::createMethodCall(held.service, held.path, held.interface, held.method);
        message.setArguments(held.arguments);
        message.setAutoStartService(false);
        // If this fails the service still drops the inhibitor when our connection closes.
        bus(held.systemBus).call(message, QDBus::Block, releaseCallMs);
    }
    m_logindLock = QDBusUnixFileDescriptor();
}

} // namespace orvane
