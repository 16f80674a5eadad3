// SPDX-License-Identifier: MIT
#include "bridge/SessionBusClient.h"

#include "bridge/BusProtocol.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

namespace orvane::SessionBusClient {

// Sends blocking method calls to the running application over a bus connection and turns each
// outcome into a value or a CallError. The request functions build a message, append its arguments
// and hand it to call, the one place that talks to the bus. An error answer is sorted by its name
// alone: the application's own prefix means Refused, NoReply or Timeout means NoAnswer, and other
// names stay NotServed. Nothing is remembered between calls.
CallError callError(const QString &errorName, const QString &errorMessage)
{
    CallError error{CallError::Kind::NotServed, errorName, errorMessage};
    if (errorName.startsWith(bus::errorPrefix))
        error.kind = CallError::Kind::Refused;
    else if (errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
             errorName == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        error.kind = CallError::Kind::NoAnswer;
    return error;
}

namespace {

CallError callError(const QDBusMessage &reply)
{
    // The qualified name is needed: an unqualified callError would find only this overload, which
    // hides the one outside the unnamed namespace.
    return SessionBusClient::callError(reply.errorName(), reply.errorMessage());
}

Result<QDBusMessage, CallError> call(const QDBusConnection &connection, QDBusMessage message)
{
    // Nothing is sent without a connection. The error name stays empty, as no answer carried one;
    // only the connection's text is passed on.
    if (!connection.isConnected())
        return Failure(CallError{CallError::Kind::NotServed, {}, connection.lastError().message()});
    // Nobody is started for the call: an application that does not run is not running.
    message.setAutoStartService(false);
    // Holds up the calling thread until the answer comes or timeoutMs has passed, without running
    // the event loop meanwhile.
    const QDBusMessage reply = connection.call(message, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return Failure(callError(reply));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Failure(CallError{CallError::Kind::NoAnswer, {}, QStringLiteral("no answer")});
    return reply;
}

QDBusMessage methodCall(QLatin1StringView interface, QLatin1StringView member)
{
    return QDBusMessage::createMethodCall(bus::serviceName, bus::objectPath, interface, member);
}

} // namespace

Result<BusState, CallError> readState(const QDBusConnection &connection)
{
    QDBusMessage message = methodCall(bus::propertiesInterface, QLatin1StringView("GetAll"));
    // GetAll takes the name of the interface whose properties are wanted as its one argument.
    message << QString(bus::interfaceName);
    const auto reply = call(connection, message);
    if (!reply.ok())
        return Failure(reply.error());
    const QList<QVariant> arguments = reply->arguments();
    // A map of properties arrives as a QDBusArgument that still has to be unpacked. An answer of
    // another shape fails here instead of being read as a state with no properties.
    if (arguments.size() != 1 || !arguments.first().canConvert<QDBusArgument>())
        return Failure(CallError{CallError::Kind::NotServed, {}, QStringLiteral("unexpected answer")});
    QVariantMap properties;
    arguments.first().value<QDBusArgument>() >> properties;
    return busStateFromProperties(properties);
}

Result<void, CallError> turnOnAsChosen(const QDBusConnection &connection)
{
    if (const auto reply = call(connection, methodCall(bus::interfaceName, bus::turnOnAsChosenMethod));
        !reply.ok())
        return Failure(reply.error());
    return {};
}

Result<void, CallError> turnOn(const QDBusConnection &connection, quint32 minutes, bool keepDisplayAwake)
{
    QDBusMessage message = methodCall(bus::interfaceName, bus::turnOnMethod);
    // The C++ types decide the signature on the bus: quint32 and bool go out as "ub", so a change
    // of type or order here changes the call.
    message << minutes << keepDisplayAwake;
    if (const auto reply = call(connection, message); !reply.ok())
        return Failure(reply.error());
    return {};
}

Result<void, CallError> turnOff(const QDBusConnection &connection)
{
    if (const auto reply = call(connection, methodCall(bus::interfaceName, bus::turnOffMethod)); !reply.ok())
        return Failure(reply.error());
    return {};
}

Result<void, CallError> turnOnUntil(const QDBusConnection &connection, qint64 endTime, bool keepDisplayAwake)
{
    QDBusMessage message = methodCall(bus::interfaceName, bus::turnOnUntilMethod);
    // The signature is "xb": the end time travels as a signed 64-bit number.
    message << endTime << keepDisplayAwake;
    if (const auto reply = call(connection, message); !reply.ok())
        return Failure(reply.error());
    return {};
}

Result<void, CallError> holdWhileProcess(const QDBusConnection &connection, quint32 pid, qint64 endTime,
                                         bool keepDisplayAwake)
{
    QDBusMessage message = methodCall(bus::interfaceName, bus::holdWhileProcessMethod);
    // The signature is "uxb": process id, end time, display choice, in this order.
    message << pid << endTime << keepDisplayAwake;
    if (const auto reply = call(connection, message); !reply.ok())
        return Failure(reply.error());
    return {};
}

} // namespace orvane::SessionBusClient
