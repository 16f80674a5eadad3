// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/BusState.h"
#include "common/Result.h"

#include <QDBusConnection>
#include <QString>

namespace orvane {

/// A client of the running application's session-bus API (`app.orvane.Orvane1`). Blocking calls,
/// for the command line.
namespace SessionBusClient {

/// How long one call waits for its answer.
inline constexpr int timeoutMs = 5000;

/// Why a call over the bus did not succeed.
struct CallError
{
    enum class Kind
    {
        NotServed, ///< no bus, nobody owns the name, or it serves no such interface
        Refused,   ///< the application refused; `name` is one of `app.orvane.Orvane1.Error.*`
        NoAnswer,  ///< the application did not answer in time
    };
    Kind kind = Kind::NotServed;
    QString name;
    QString message;
};

/// What an error answer of the application (or of the bus on its behalf) means for the caller.
CallError callError(const QString &errorName, const QString &errorMessage);

Result<BusState, CallError> readState(const QDBusConnection &connection);
/// `TurnOnAsChosen`: the panel's length and display choice, with no read before.
Result<void, CallError> turnOnAsChosen(const QDBusConnection &connection);
Result<void, CallError> turnOn(const QDBusConnection &connection, quint32 minutes, bool keepDisplayAwake);
Result<void, CallError> turnOff(const QDBusConnection &connection);
/// `TurnOnUntil`: ends at `endTime` (seconds since 1970-01-01 UTC).
Result<void, CallError> turnOnUntil(const QDBusConnection &connection, qint64 endTime, bool keepDisplayAwake);
/// `HoldWhileProcess`: `endTime` 0 for no end but the process's.
Result<void, CallError> holdWhileProcess(const QDBusConnection &connection, quint32 pid, qint64 endTime,
                                         bool keepDisplayAwake);

} // namespace SessionBusClient
} // namespace orvane
