// SPDX-License-Identifier: MIT
#include "bridge/SessionBusApi.h"

#include "agent/AwakeService.h"
#include "agent/UuidText.h"
#include "bridge/BusInterfaceXml.h"
#include "bridge/BusProtocol.h"
#include "common/Clock.h"
#include "common/LogCategories.h"
#include "session/AwakeSession.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

// Offers the awake service on the session bus as one virtual object that answers raw messages
// itself. A call enters through `handleMessage`, which checks its signature, passes it to the
// service and replies at once or from a callback when the outcome is known. In the other
// direction, change signals from the service and its session start a timer, whose handler compares
// the present state with the last announced one and sends the difference. `create` sets this up in
// a fixed order, with the bus name as the last step.
QString errorName(QLatin1StringView name)
{
    return bus::errorPrefix + name;
}

// The switch has no default label, so a compiler that warns about unhandled enumerators points at
// a code added without a bus name.
QString errorName(ServiceErrorCode code)
{
    switch (code) {
    case ServiceErrorCode::AgentControlOff:
        return errorName(bus::agentControlOffError);
    case ServiceErrorCode::InvalidLength:
        return errorName(bus::invalidLengthError);
    case ServiceErrorCode::InvalidSchedule:
        return errorName(bus::invalidScheduleError);
    case ServiceErrorCode::ScheduleLimit:
        return errorName(bus::scheduleLimitError);
    case ServiceErrorCode::ScheduleNotFound:
        return errorName(bus::scheduleNotFoundError);
    case ServiceErrorCode::SessionFailed:
        return errorName(bus::sessionFailedError);
    case ServiceErrorCode::SessionReplaced:
        return errorName(bus::sessionReplacedError);
    case ServiceErrorCode::NotStored:
        return errorName(bus::notStoredError);
    case ServiceErrorCode::InvalidEndTime:
        return errorName(bus::invalidEndTimeError);
    case ServiceErrorCode::ProcessNotFound:
        return errorName(bus::processNotFoundError);
    case ServiceErrorCode::ProcessNotOwned:
        return errorName(bus::processNotOwnedError);
    case ServiceErrorCode::ProcessUnwatched:
        return errorName(bus::processUnwatchedError);
    }
    // Reached only by a value outside the listed codes; the caller then still gets a well-formed
    // error name.
    return errorName(bus::sessionFailedError);
}

// The interface element of the installed file, which introspection puts beside the standard ones.
QString interfaceElement()
{
    const QString xml = QString::fromUtf8(bus::interfaceXml);
    const qsizetype start = xml.indexOf(QLatin1String("<interface"));
    const QLatin1StringView end("</interface>");
    const qsizetype stop = xml.lastIndexOf(end);
    // `stop` is where the closing tag begins, so its length is added to include it: with `start`
    // 10, `stop` 50 and a tag of 12 characters, 52 characters are taken, up to position 62. If
    // either tag is absent the result is empty.
    return start >= 0 && stop > start ? xml.mid(start, stop + end.size() - start) : QString();
}

// A virtual object has no metaobject-generated description here, so the standard interfaces are
// spelled out by hand. What is declared for Properties has to agree with the signatures that
// `handleMessage` accepts.
const QString standardInterfaces = QStringLiteral(
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property_name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" "
    "direction=\"out\"/>"
    "</method>\n"
    "    <method name=\"GetAll\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/></method>\n"
    "    <method name=\"Set\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property_name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" "
    "direction=\"in\"/>"
    "</method>\n"
    "    <signal name=\"PropertiesChanged\"><arg name=\"interface_name\" type=\"s\"/>"
    "<arg name=\"changed_properties\" type=\"a{sv}\"/><arg name=\"invalidated_properties\" type=\"as\"/>"
    "</signal>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\"><arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/></method>\n"
    "  </interface>\n");

} // namespace

Result<std::unique_ptr<SessionBusApi>, QString> SessionBusApi::create(AwakeService &service,
                                                                      QDBusConnection connection)
{
    // Has to precede the first message that carries schedules, because QtDBus can marshal a custom
    // type only once it is registered.
    registerBusTypes();
    if (!connection.isConnected())
        return Failure(QStringLiteral("no session bus: %1").arg(connection.lastError().message()));
    // From here on each early return destroys the object, and its destructor undoes the
    // registration of the path.
    std::unique_ptr<SessionBusApi> api(new SessionBusApi(service, connection));
    if (!connection.registerVirtualObject(bus::objectPath, api.get(), QDBusConnection::SingleNode))
        return Failure(QStringLiteral("the object path %1 is taken").arg(bus::objectPath));
    // The name last: a client that sees it finds the object in place.
    if (!connection.registerService(bus::serviceName)) {
        const QString error = connection.lastError().isValid() ? connection.lastError().message()
                                                               : QStringLiteral("the name is taken");
        return Failure(QStringLiteral("could not own %1: %2").arg(bus::serviceName, error));
    }
    // Set only after the name was really obtained, so that destroying an instance that failed to
    // get it does not try to release it.
    api->m_ownsName = true;
    return api;
}

SessionBusApi::SessionBusApi(AwakeService &service, QDBusConnection connection)
    : m_service(service), m_connection(std::move(connection)), m_announce(new QTimer(this))
{
    // The baseline for the first comparison: only what differs from the state at construction is
    // announced. Clients get the starting values by reading the properties.
    m_announced = state();
    // Changes come in bursts (a start assigns several properties): one signal for each burst.
    m_announce->setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, after the code that is
    // assigning the properties has finished. Three changes in a row therefore start the timer once
    // and lead to one comparison.
    m_announce->setInterval(0);
    connect(m_announce, &QTimer::timeout, this, &SessionBusApi::announceChanges);
    const auto soon = [this] {
        if (!m_announce->isActive())
            m_announce->start();
    };
    connect(&m_service, &AwakeService::changed, this, soon);
    connect(&m_service.session(), &AwakeSession::changed, this, soon);
}

SessionBusApi::~SessionBusApi()
{
    // The name goes before the object, the reverse of the setup, so that clients do not find the
    // name owned with nothing behind it.
    if (m_ownsName)
        m_connection.unregisterService(bus::serviceName);
    m_connection.unregisterObject(bus::objectPath);
}

// Builds a fresh snapshot on each call, used both for answering reads and for finding changes, so
// the two cannot disagree about how a value is rounded or clamped.
BusState SessionBusApi::state() const
{
    const AwakeSession &session = m_service.session();
    BusState state;
    state.active = session.isActive();
    const auto deadline = session.deadline();
    // Rounded down to whole seconds: a deadline of 1000.9 is shown as 1000. An inactive session
    // shows 0 even if it still has a deadline.
    state.endTime = state.active && deadline ? static_cast<qint64>(std::floor(*deadline)) : 0;
    state.keepDisplayAwake = session.keepDisplayAwake();
    // A negative length is raised to 0 before the cast; -1 would otherwise come out as 4294967295.
    state.durationMinutes = static_cast<quint32>(std::max(session.durationMinutes(), 0));
    state.agentControl = m_service.enabled();
    state.schedules.reserve(m_service.schedules().size());
    for (const AwakeSchedule &schedule : m_service.schedules()) {
        // The fields are given by position and must follow the declaration order of `BusSchedule`.
        // The length is clamped into 0 to the longest turn-on before it is narrowed to 32 bits.
        state.schedules.append(BusSchedule{
            uuidText(schedule.id), static_cast<qint64>(std::floor(schedule.date)), schedule.action,
            static_cast<quint32>(
                std::clamp<qint64>(schedule.durationMinutes, 0, AwakeService::longestTurnOnMinutes)),
            schedule.keepDisplayAwake});
    }
    // No error is shown as an empty string, since D-Bus has no null value.
    state.lastError = session.error().value_or(QString());
    return state;
}

// Sends one PropertiesChanged signal with the new values of the properties that differ from the
// last announcement, and makes the present state the new baseline.
void SessionBusApi::announceChanges()
{
    BusState now = state();
    const QVariantMap changed = now.properties(&m_announced);
    m_announced = std::move(now);
    // A value that changed and changed back within one burst leaves no difference, and no signal
    // goes out.
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(bus::objectPath, bus::propertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without their value being given; it is empty
    // because every changed one comes with its value. It still has to be sent, as the signal's
    // signature is `sa{sv}as`.
    signal << QString(bus::interfaceName) << changed << QStringList();
    m_connection.send(signal);
}

QString SessionBusApi::introspect(const QString &) const
{
    return interfaceElement();
}

// Dispatches by interface, then member, and checks the signature before touching an argument, so
// the conversions below work on values of the expected type. True means that the message was dealt
// with here, which includes error replies and calls whose reply follows later.
bool SessionBusApi::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = message.interface();
    const QString member = message.member();
    const QString signature = message.signature();
    const auto reply = [&connection](const QDBusMessage &answer) { connection.send(answer); };
    // A process that held the session and has just ended is seen before anything is answered.
    m_service.checkProcesses();
    // Returns true so that a branch can send the error and leave in one statement; the signature
    // received is quoted back to the caller.
    const auto invalidArguments = [&](const QString &expected) {
        reply(message.createErrorReply(
            errorName(bus::invalidArgumentsError),
            QStringLiteral("%1 takes (%2), not (%3).").arg(member, expected, signature)));
        return true;
    };

    if (interface == bus::introspectableInterface && member == QLatin1String("Introspect")) {
        reply(message.createReply(QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object "
                                                 "Introspection 1.0//EN\"\n"
                                                 " \"http://www.freedesktop.org/standards/dbus/1.0/"
                                                 "introspect.dtd\">\n<node>\n") +
                                  standardInterfaces + QStringLiteral("  ") + interfaceElement() +
                                  QStringLiteral("\n</node>\n")));
        return true;
    }

    if (interface == bus::propertiesInterface) {
        const QList<QVariant> arguments = message.arguments();
        const auto unknownInterface = [&](const QString &name) {
            reply(message.createErrorReply(QDBusError::UnknownInterface,
                                           QStringLiteral("No interface %1 here.").arg(name)));
            return true;
        };
        if (member == QLatin1String("GetAll")) {
            if (signature != QLatin1String("s"))
                return invalidArguments(QStringLiteral("s"));
            const QString name = arguments.value(0).toString();
            // An empty interface name is accepted as well: the D-Bus specification allows it for
            // property calls, and only one interface here has properties.
            if (name != bus::interfaceName && !name.isEmpty())
                return unknownInterface(name);
            reply(message.createReply(QVariant::fromValue(state().properties())));
            return true;
        }
        if (member == QLatin1String("Get")) {
            if (signature != QLatin1String("ss"))
                return invalidArguments(QStringLiteral("ss"));
            const QString name = arguments.value(0).toString();
            if (name != bus::interfaceName && !name.isEmpty())
                return unknownInterface(name);
            // Looking the name up in the full map keeps Get and GetAll in agreement, at the price
            // of building all the values for one.
            const QVariantMap properties = state().properties();
            const auto found = properties.constFind(arguments.value(1).toString());
            if (found == properties.constEnd()) {
                reply(message.createErrorReply(QDBusError::UnknownProperty,
                                               QStringLiteral("No property %1 in %2.")
                                                   .arg(arguments.value(1).toString(), bus::interfaceName)));
                return true;
            }
            // Get is declared to return a variant (`v`). Without the wrapper the value would go
            // out under its own type, such as `b` for a bool, and not match the declared
            // signature.
            reply(message.createReply(QVariant::fromValue(QDBusVariant(*found))));
            return true;
        }
        if (member == QLatin1String("Set")) {
            // Refused whatever the arguments are, so neither the signature nor the property name
            // is looked at.
            reply(
                message.createErrorReply(QDBusError::PropertyReadOnly,
                                         QStringLiteral("The properties of %1 are read-only; use TurnOn and "
                                                        "TurnOff.")
                                             .arg(bus::interfaceName)));
            return true;
        }
    }

    // D-Bus lets a caller leave the interface out of a method call; the member name alone then
    // selects the method. The Properties and Introspect branches above do require theirs.
    if (interface.isEmpty() || interface == bus::interfaceName) {
        if (member == bus::turnOnMethod) {
            if (signature != QLatin1String("ub"))
                return invalidArguments(QStringLiteral("minutes: u, keep_display_awake: b"));
            const QList<QVariant> arguments = message.arguments();
            turnOn(message, connection, arguments.value(0).toUInt(), arguments.value(1).toBool());
            return true;
        }
        if (member == bus::turnOnAsChosenMethod) {
            if (!signature.isEmpty())
                return invalidArguments(QString());
            // What the panel shows at the moment the call arrives, so that a caller needs no read
            // before it (and no read can be overtaken by a change in the panel).
            const AwakeSession &session = m_service.session();
            // The lower bound of 0 matters for the cast: a negative length would turn into a huge
            // unsigned one.
            turnOn(message, connection, static_cast<quint32>(std::max(session.durationMinutes(), 0)),
                   session.keepDisplayAwake());
            return true;
        }
        if (member == bus::turnOnUntilMethod) {
            if (signature != QLatin1String("xb"))
                return invalidArguments(QStringLiteral("end_time: x, keep_display_awake: b"));
            const QList<QVariant> arguments = message.arguments();
            // The seconds become a double for the service, which is exact up to 2^53 and so for
            // any realistic time. The range of the end time is not checked here; a refusal comes
            // back through the callback as an error.
            m_service.turnOnUntil(static_cast<double>(arguments.value(0).toLongLong()),
                                  arguments.value(1).toBool(), m_service.clock().now(),
                                  settledReply(message, connection));
            return true;
        }
        if (member == bus::holdWhileProcessMethod) {
            if (signature != QLatin1String("uxb"))
                return invalidArguments(QStringLiteral("pid: u, end_time: x, keep_display_awake: b"));
            const QList<QVariant> arguments = message.arguments();
            const qint64 end = arguments.value(1).toLongLong();
            // An end time of 0 means no end and becomes an empty optional; any other value,
            // negative ones included, is passed on as a time for the service to judge.
            m_service.holdWhile(HoldCommand{arguments.value(0).toUInt(),
                                            end == 0 ? std::nullopt : std::optional<double>(double(end)),
                                            arguments.value(2).toBool()},
                                m_service.clock().now(), settledReply(message, connection));
            return true;
        }
        if (member == bus::turnOffMethod) {
            if (!signature.isEmpty())
                return invalidArguments(QString());
            // Unlike the calls that start a session, this one returns its outcome directly, so the
            // reply goes out before `handleMessage` returns.
            const auto off = m_service.turnOff(m_service.clock().now());
            reply(off.ok() ? message.createReply()
                           : message.createErrorReply(errorName(off.error().code), off.error().message));
            return true;
        }
    }

    // Everything unmatched ends here, also an unknown member of the Properties interface, so that
    // the caller gets an error at once and does not wait for its own time-out.
    reply(message.createErrorReply(
        QDBusError::UnknownMethod,
        QStringLiteral("No method %1.%2 (%3) at %4.").arg(interface, member, signature, bus::objectPath)));
    return true;
}

// Makes the callback that turns a service outcome into the reply to `message`. Both parameters are
// captured by value, because the outcome may arrive after `handleMessage` has returned and its
// references are gone.
AwakeService::Settled SessionBusApi::settledReply(const QDBusMessage &message,
                                                  const QDBusConnection &connection)
{
    return [message, connection](const ServiceResult<void> &outcome) {
        connection.send(outcome.ok() ? message.createReply()
                                     : message.createErrorReply(errorName(outcome.error().code),
                                                                outcome.error().message));
    };
}

// Shared by TurnOn and TurnOnAsChosen, which differ only in where the length and display choice
// come from. A length over the limit becomes the limit plus one: still too long for the service,
// but small enough for the cast to int, where 4294967295 would become -1.
void SessionBusApi::turnOn(const QDBusMessage &message, const QDBusConnection &connection, quint32 minutes,
                           bool keepDisplayAwake)
{
    // Any length beyond the longest is refused alike; this keeps a huge one from wrapping around.
    minutes = std::min(minutes, static_cast<quint32>(AwakeService::longestTurnOnMinutes) + 1);
    // The answer waits for the outcome of the start: a caller that got it finds the computer held.
    // Scripts, like the command line, leave the panel's saved length alone.
    m_service.turnOn(TurnOnCommand{static_cast<int>(minutes), keepDisplayAwake, true},
                     m_service.clock().now(), [message, connection](const ServiceResult<void> &outcome) {
                         connection.send(outcome.ok()
                                             ? message.createReply()
                                             : message.createErrorReply(errorName(outcome.error().code),
                                                                        outcome.error().message));
                     });
}

} // namespace orvane
