// SPDX-License-Identifier: MIT
#include "bridge/BusState.h"

#include "bridge/BusProtocol.h"

#include <QDBusMetaType>

namespace orvane {

// Converts the application's state to the bus's property map and back. The sending side registers
// the types, then packs a state into a map, whole or as the difference from an earlier state; the
// reading side starts from a default state and fills in what the map holds in the expected type.
// The two stream operators must stay mirror images, since a structure on the bus carries its
// fields by position, without names.
QDBusArgument &operator<<(QDBusArgument &argument, const BusSchedule &schedule)
{
    argument.beginStructure();
    argument << schedule.id << schedule.time << schedule.action << schedule.minutes
             << schedule.keepDisplayAwake;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, BusSchedule &schedule)
{
    argument.beginStructure();
    argument >> schedule.id >> schedule.time >> schedule.action >> schedule.minutes >>
        schedule.keepDisplayAwake;
    argument.endStructure();
    return argument;
}

// Without `other` the map is complete, defaults included; with it, a state that differs only in
// `active` gives a map of one entry.
QVariantMap BusState::properties(const BusState *other) const
{
    QVariantMap map;
    // The `previous` values given when `other` is null are mere fillers to make the call compile:
    // the test below short-circuits before it looks at them.
    const auto put = [&map, other](QLatin1StringView name, const auto &value, const auto &previous) {
        if (!other || !(value == previous))
            map.insert(name, QVariant::fromValue(value));
    };
    put(bus::activeProperty, active, other ? other->active : false);
    put(bus::endTimeProperty, endTime, other ? other->endTime : 0);
    put(bus::keepDisplayAwakeProperty, keepDisplayAwake, other ? other->keepDisplayAwake : false);
    put(bus::durationMinutesProperty, durationMinutes, other ? other->durationMinutes : 0u);
    put(bus::agentControlProperty, agentControl, other ? other->agentControl : false);
    put(bus::schedulesProperty, schedules, other ? other->schedules : QList<BusSchedule>());
    put(bus::lastErrorProperty, lastError, other ? other->lastError : QString());
    return map;
}

BusState busStateFromProperties(const QVariantMap &properties)
{
    BusState state;
    const auto take = [&properties](QLatin1StringView name, auto &field) {
        using Field = std::remove_reference_t<decltype(field)>;
        // A missing key gives an invalid QVariant, whose type matches no field, so the default
        // survives. The match is exact: an `int` is not taken for a `quint32`.
        const QVariant value = properties.value(name);
        if (value.metaType() == QMetaType::fromType<Field>())
            field = value.value<Field>();
    };
    take(bus::activeProperty, state.active);
    take(bus::endTimeProperty, state.endTime);
    take(bus::keepDisplayAwakeProperty, state.keepDisplayAwake);
    take(bus::durationMinutesProperty, state.durationMinutes);
    take(bus::agentControlProperty, state.agentControl);
    take(bus::lastErrorProperty, state.lastError);
    // Arrays of structures come as the bus's own argument, to be taken apart here.
    const QVariant schedules = properties.value(bus::schedulesProperty);
    if (schedules.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = schedules.value<QDBusArgument>();
        // Streaming out of an argument of another shape would misread it, so the signature is
        // compared first; an array of any other structure leaves the list empty.
        if (argument.currentSignature() == QLatin1String("a(sxsub)"))
            argument >> state.schedules;
    } else if (schedules.metaType() == QMetaType::fromType<QList<BusSchedule>>()) {
        // A map that never crossed the bus, straight from `properties`, still holds the list
        // itself.
        state.schedules = schedules.value<QList<BusSchedule>>();
    }
    return state;
}

void registerBusTypes()
{
    qDBusRegisterMetaType<BusSchedule>();
    qDBusRegisterMetaType<QList<BusSchedule>>();
}

} // namespace orvane
