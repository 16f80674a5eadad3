// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1StringView>

/// The names of the session-bus API, shared by the application and its clients.
namespace orvane::bus {

// Fixes the spelling of the session-bus API as compile-time Latin-1 views, so that both ends of a
// message compare against the same text. The property names are the keys both when a state is
// packed into a map and when it is unpacked, the method names are matched against a message's
// member, and an error name is sent only with its prefix in front. Callers outside the program
// depend on these strings, so changing one breaks them.
inline constexpr QLatin1StringView serviceName{"app.orvane.Orvane"};
inline constexpr QLatin1StringView objectPath{"/app/orvane/Orvane"};
inline constexpr QLatin1StringView interfaceName{"app.orvane.Orvane1"};

inline constexpr QLatin1StringView propertiesInterface{"org.freedesktop.DBus.Properties"};
inline constexpr QLatin1StringView introspectableInterface{"org.freedesktop.DBus.Introspectable"};
inline constexpr QLatin1StringView peerInterface{"org.freedesktop.DBus.Peer"};

// Properties.
inline constexpr QLatin1StringView activeProperty{"Active"};
// Whole seconds; 0 stands for no end, either because no session is active or because the active
// one has no deadline.
inline constexpr QLatin1StringView endTimeProperty{"EndTime"};
inline constexpr QLatin1StringView keepDisplayAwakeProperty{"KeepDisplayAwake"};
inline constexpr QLatin1StringView durationMinutesProperty{"DurationMinutes"};
inline constexpr QLatin1StringView agentControlProperty{"AgentControl"};
// Carries an array of structures, which the reader has to take apart separately from the plain
// values beside it.
inline constexpr QLatin1StringView schedulesProperty{"Schedules"};
inline constexpr QLatin1StringView lastErrorProperty{"LastError"};

// Methods.
inline constexpr QLatin1StringView turnOnMethod{"TurnOn"};
inline constexpr QLatin1StringView turnOnAsChosenMethod{"TurnOnAsChosen"};
inline constexpr QLatin1StringView turnOffMethod{"TurnOff"};
inline constexpr QLatin1StringView turnOnUntilMethod{"TurnOnUntil"};
inline constexpr QLatin1StringView holdWhileProcessMethod{"HoldWhileProcess"};

// Errors: the prefix and the names after it.
inline constexpr QLatin1StringView errorPrefix{"app.orvane.Orvane1.Error."};
// Joined to the prefix this gives "app.orvane.Orvane1.Error.AgentControlOff", the full error name
// a caller receives.
inline constexpr QLatin1StringView agentControlOffError{"AgentControlOff"};
inline constexpr QLatin1StringView invalidLengthError{"InvalidLength"};
inline constexpr QLatin1StringView invalidArgumentsError{"InvalidArguments"};
inline constexpr QLatin1StringView sessionFailedError{"SessionFailed"};
inline constexpr QLatin1StringView sessionReplacedError{"SessionReplaced"};
inline constexpr QLatin1StringView invalidScheduleError{"InvalidSchedule"};
inline constexpr QLatin1StringView scheduleLimitError{"ScheduleLimit"};
inline constexpr QLatin1StringView scheduleNotFoundError{"ScheduleNotFound"};
inline constexpr QLatin1StringView notStoredError{"NotStored"};
inline constexpr QLatin1StringView invalidEndTimeError{"InvalidEndTime"};
inline constexpr QLatin1StringView processNotFoundError{"ProcessNotFound"};
inline constexpr QLatin1StringView processNotOwnedError{"ProcessNotOwned"};
inline constexpr QLatin1StringView processUnwatchedError{"ProcessUnwatched"};

} // namespace orvane::bus
