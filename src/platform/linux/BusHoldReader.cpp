// SPDX-License-Identifier: MIT
#include "platform/linux/BusHoldReader.h"

#include "common/AppIdentity.h"
#include "common/PlatformWording.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>

#include <unistd.h>

namespace orvane {
namespace {

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString gnomeService = QStringLiteral("org.gnome.SessionManager");
const QString gnomeInhibitor = QStringLiteral("org.gnome.SessionManager.Inhibitor");

// /proc files report a size of 0; read what there is, up to a bound no stat line reaches.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(qint64(64) * 1024);
}

std::optional<double> bootTime(const QString &procRoot)
{
    for (const QByteArray &line : readSmallFile(procRoot + QStringLiteral("/stat")).split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qlonglong seconds = line.mid(6).trimmed().toLongLong(&ok);
            if (ok && seconds > 0)
                return double(seconds);
        }
    }
    return std::nullopt;
}

QDBusMessage callSync(const QDBusConnection &bus, const QDBusMessage &message)
{
    return bus.call(message, QDBus::Block, BusHoldReader::callTimeoutMs);
}

QString stringReply(const QDBusConnection &bus, const QString &path, const QString &method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(gnomeService, path, gnomeInhibitor, method);
    message.setAutoStartService(false);
    const QDBusMessage reply = callSync(bus, message);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

} // namespace

std::optional<ProcessFacts> readProcessFacts(quint32 pid, const QString &procRoot)
{
    if (pid == 0)
        return std::nullopt;
    const QByteArray stat =
        readSmallFile(procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/stat"));
    // "PID (NAME) STATE PPID ...": the name may itself hold spaces and parentheses, so it ends at
    // the last ')'; the start time is field 22, the 20th after the name.
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields.at(19).toULongLong(&ok);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::optional<double> boot = bootTime(procRoot);
    if (!ok || ticksPerSecond <= 0 || !boot)
        return std::nullopt;
    return ProcessFacts{QString::fromUtf8(stat.mid(open + 1, close - open - 1)),
                        *boot + double(ticks) / double(ticksPerSecond)};
}

BusHoldReader::BusHoldReader(QDBusConnection systemBus, QDBusConnection sessionBus, QString procRoot)
    : m_system(std::move(systemBus)), m_session(std::move(sessionBus)), m_procRoot(std::move(procRoot))
{}

HoldList BusHoldReader::read()
{
    HoldList list;
    list.systemBusReachable = m_system.isConnected();
    list.logindListed = list.systemBusReachable && readLogind(list.holds);
    if (m_session.isConnected())
        readGnome(list.holds);
    return list;
}

void BusHoldReader::addProcessFacts(Hold &hold) const
{
    if (const std::optional<ProcessFacts> facts = readProcessFacts(hold.pid, m_procRoot)) {
        hold.program = facts->name;
        hold.heldSince = facts->startTime;
    }
}

bool BusHoldReader::readLogind(QList<Hold> &holds) const
{
    const QDBusMessage reply = callSync(
        m_system, QDBusMessage::createMethodCall(logindService, QStringLiteral("/org/freedesktop/login1"),
                                                 QStringLiteral("org.freedesktop.login1.Manager"),
                                                 QStringLiteral("ListInhibitors")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        reply.signature() != QLatin1String("a(ssssuu)"))
        return false;
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Hold hold;
        argument.beginStructure();
        argument >> hold.what >> hold.who >> hold.why >> hold.mode >> hold.uid >> hold.pid;
        argument.endStructure();
        addProcessFacts(hold);
        // The keeper names its lock so; a lock of that name held by anything but a keeper of this
        // user is not ours. A keeper whose process cannot be looked at (another pid namespace)
        // is taken at its name.
        hold.orvane = hold.who == QLatin1String(PlatformWording::assertionName) && hold.uid == ::geteuid() &&
                      (hold.program.isEmpty() || hold.program == QLatin1String("orvane-keeper"));
        holds.append(hold);
    }
    argument.endArray();
    return true;
}

void BusHoldReader::readGnome(QList<Hold> &holds) const
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(gnomeService, QStringLiteral("/org/gnome/SessionManager"),
                                       gnomeService, QStringLiteral("GetInhibitors"));
    // Not a service to start for a look: where it does not run, it has no holds.
    message.setAutoStartService(false);
    const QDBusMessage reply = callSync(m_session, message);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("ao"))
        return;
    const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
    for (const QDBusObjectPath &path : std::as_const(paths)) {
        QDBusMessage flagsCall = QDBusMessage::createMethodCall(gnomeService, path.path(), gnomeInhibitor,
                                                                QStringLiteral("GetFlags"));
        flagsCall.setAutoStartService(false);
        const QDBusMessage flags = callSync(m_session, flagsCall);
        // An inhibitor released between the list and this look is no hold any more.
        if (flags.type() != QDBusMessage::ReplyMessage)
            continue;
        Hold hold;
        hold.source = Hold::Source::GnomeSession;
        hold.flags = flags.arguments().value(0).toUInt();
        hold.what = Holds::gnomeFlagsText(hold.flags);
        hold.who = stringReply(m_session, path.path(), QStringLiteral("GetAppId"));
        hold.why = stringReply(m_session, path.path(), QStringLiteral("GetReason"));
        hold.orvane = hold.who == AppIdentity::applicationId();
        holds.append(hold);
    }
}

} // namespace orvane
