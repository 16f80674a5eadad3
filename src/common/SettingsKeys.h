// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1StringView>

/// Every key of the settings file, spelled once. The names are those earlier versions stored and
/// must not change: a renamed key would lose the user's setting.
namespace orvane::SettingsKey {

// The awake session.
inline constexpr QLatin1StringView durationMinutes{"durationMinutes"};
inline constexpr QLatin1StringView keepDisplayAwake{"keepDisplayAwake"};
inline constexpr QLatin1StringView activateAtLaunch{"activateAtLaunch"};
// Rules beside the session.
inline constexpr QLatin1StringView batteryFloorEnabled{"batteryFloorEnabled"};
inline constexpr QLatin1StringView batteryFloorPercent{"batteryFloorPercent"};
inline constexpr QLatin1StringView notifyBeforeEnd{"notifyBeforeEnd"};
// The application.
inline constexpr QLatin1StringView hasLaunched{"hasLaunched"};
// Agent control.
inline constexpr QLatin1StringView agentControlEnabled{"agentControlEnabled"};
inline constexpr QLatin1StringView agentSchedules{"agentSchedules"};
// The updater.
inline constexpr QLatin1StringView updateAutomaticallyChecks{"updateAutomaticallyChecks"};
inline constexpr QLatin1StringView updateAutomaticallyDownloads{"updateAutomaticallyDownloads"};
inline constexpr QLatin1StringView updateSkippedVersion{"updateSkippedVersion"};
inline constexpr QLatin1StringView updateLastCheckTime{"updateLastCheckTime"};
inline constexpr QLatin1StringView updateFeedUrl{"updateFeedURL"};
inline constexpr QLatin1StringView updatePublicKey{"updatePublicKey"};
inline constexpr QLatin1StringView updateInstallErrorCode{"updateInstallErrorCode"};
inline constexpr QLatin1StringView updateInstallErrorText{"updateInstallErrorText"};

} // namespace orvane::SettingsKey
