// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace orvane {

/// One pending schedule as the session-bus API shows it: `(sxsub)`.
struct BusSchedule
{
    QString id;
    qint64 time = 0; ///< seconds since 1970-01-01 UTC
    QString action;
    quint32 minutes = 0;
    bool keepDisplayAwake = false;

    friend bool operator==(const BusSchedule &, const BusSchedule &) = default;
};

QDBusArgument &operator<<(QDBusArgument &argument, const BusSchedule &schedule);
const QDBusArgument &operator>>(const QDBusArgument &argument, BusSchedule &schedule);

/// The state as the session-bus API shows it.
struct BusState
{
    bool active = false;
    qint64 endTime = 0;
    bool keepDisplayAwake = false;
    quint32 durationMinutes = 0;
    bool agentControl = false;
    QList<BusSchedule> schedules;
    QString lastError;

    /// Every property by its bus name; only those that differ from `other`, when given.
    QVariantMap properties(const BusState *other = nullptr) const;
};

/// The state from the properties as the bus gives them (`GetAll`); what is missing or of another
/// type keeps its default.
BusState busStateFromProperties(const QVariantMap &properties);

/// Makes the types known to the bus, for the side that sends them. A client that only reads them
/// does not: reading takes them apart by hand, and a process that ends soon after a call could
/// otherwise have QtDBus's thread use the registration while the process takes it down.
void registerBusTypes();

} // namespace orvane

Q_DECLARE_METATYPE(orvane::BusSchedule)
