// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

/// The texts that name the platform. The product was first written for the Mac, and its texts say
/// "Mac", "macOS" and "System Settings"; on every other desktop they say "computer" and "the
/// system". Both forms of each text sit side by side here so that a change reaches both, and this
/// is the one place where the build picks a form. Texts a user reads are marked for lupdate in the
/// "Localizable" context (both forms, so that a Mac build keeps its translations); texts only
/// agents and the system read are never translated.
namespace orvane::PlatformWording {

struct Forms
{
    const char *mac;
    const char *desktop;
};

#if defined(Q_OS_MACOS)
inline constexpr bool isMac = true;
#else
inline constexpr bool isMac = false;
#endif

constexpr const char *pick(Forms forms)
{
    return isMac ? forms.mac : forms.desktop;
}

// Session controls.
inline constexpr const char *statusAwake = pick({QT_TRANSLATE_NOOP("Localizable", "Your Mac is awake"),
                                                 QT_TRANSLATE_NOOP("Localizable", "Your computer is awake")});
inline constexpr const char *keepAwakeButton =
    pick({QT_TRANSLATE_NOOP("Localizable", "Keep Mac awake"),
          QT_TRANSLATE_NOOP("Localizable", "Keep computer awake")});
inline constexpr const char *displayAwakeHelp =
    pick({QT_TRANSLATE_NOOP("Localizable", "Mac and display stay awake."),
          QT_TRANSLATE_NOOP("Localizable", "Computer and display stay awake.")});
inline constexpr const char *displayRestsHelp =
    pick({QT_TRANSLATE_NOOP("Localizable", "Mac stays awake. Display can rest."),
          QT_TRANSLATE_NOOP("Localizable", "Computer stays awake. Display can rest.")});

// Status item.
inline constexpr const char *activeToolTip =
    pick({QT_TRANSLATE_NOOP("Localizable", "Mac awake · %@. Click to stop. Right-click for controls."),
          QT_TRANSLATE_NOOP("Localizable", "Computer awake · %@. Click to stop. Right-click for controls.")});
// Where a right click shows the item's menu (most StatusNotifierItem hosts).
inline constexpr const char *activeToolTipMenuHost =
    pick({QT_TRANSLATE_NOOP("Localizable",
                            "Mac awake · %@. Click to stop. Middle-click or Ctrl+click for controls."),
          QT_TRANSLATE_NOOP("Localizable",
                            "Computer awake · %@. Click to stop. Middle-click or Ctrl+click for controls.")});

// Agent setup.
inline constexpr const char *agentSetupNote = pick(
    {QT_TRANSLATE_NOOP("Localizable", "Keep this app open. Schedules cannot wake your Mac. Turning access "
                                      "off clears pending schedules."),
     QT_TRANSLATE_NOOP("Localizable", "Keep this app open. Schedules cannot wake your computer. Turning "
                                      "access off clears pending schedules.")});

// About.
inline constexpr const char *aboutTagline =
    pick({QT_TRANSLATE_NOOP("Localizable", "A little coffee for your Mac."),
          QT_TRANSLATE_NOOP("Localizable", "A little coffee for your computer.")});
inline constexpr const char *aboutSummary =
    pick({QT_TRANSLATE_NOOP(
              "Localizable",
              "Keeps your Mac from idle sleep so local tasks can keep working. Closing the lid, choosing "
              "Sleep, low battery, or thermal protection can still put it to sleep. AI services may have "
              "their own timeouts and limits."),
          QT_TRANSLATE_NOOP(
              "Localizable",
              "Keeps your computer from idle sleep so local tasks can keep working. Closing the lid, "
              "choosing Sleep, low battery, or thermal protection can still put it to sleep. AI services "
              "may have their own timeouts and limits.")});
inline constexpr const char *aboutPrivacy =
    pick({QT_TRANSLATE_NOOP(
              "Localizable",
              "No accounts, ads, or analytics. Preferences stay on this Mac. The updater connects to our "
              "update server to check for and download signed releases. Standard server request logs may "
              "include your IP address. The app does not read your files, prompts, or AI conversations."),
          QT_TRANSLATE_NOOP(
              "Localizable",
              "No accounts, ads, or analytics. Preferences stay on this computer. The updater connects to "
              "our update server to check for and download signed releases. Standard server request logs "
              "may include your IP address. The app does not read your files, prompts, or AI "
              "conversations.")});

// Preferences: the login item.
inline constexpr const char *loginItemApproval =
    pick({QT_TRANSLATE_NOOP("Localizable", "Allow Orvane in System Settings → Login Items."),
          QT_TRANSLATE_NOOP("Localizable",
                            "Orvane's autostart entry is turned off in your desktop's startup settings.")});
inline constexpr const char *openLoginItems =
    pick({QT_TRANSLATE_NOOP("Localizable", "Open Login Items"),
          QT_TRANSLATE_NOOP("Localizable", "Open Autostart Folder")});

// The power assertion: the failure a user reads, and what the system's inhibitor lists show.
inline constexpr const char *assertionFailed =
    pick({QT_TRANSLATE_NOOP("Localizable", "macOS could not start the awake session (%d)."),
          QT_TRANSLATE_NOOP("Localizable", "The system could not start the awake session (%d).")});
/// A session that was running and lost its hold for good.
inline constexpr const char *assertionLost =
    pick({QT_TRANSLATE_NOOP("Localizable", "macOS could not keep the awake session (%d)."),
          QT_TRANSLATE_NOOP("Localizable", "The system could not keep the awake session (%d).")});
inline constexpr const char *assertionName = pick({"Orvane: keep Mac awake", "Orvane: keep computer awake"});
inline constexpr const char *assertionReason = pick(
    {"Keeping your Mac awake for your current task", "Keeping your computer awake for your current task"});

// What agents read: the server's instructions and the schedule tool's description.
inline constexpr const char *mcpInstructions = pick(
    {"Local Mac control only. Ask the user before starting or scheduling. App must remain open. Does not "
     "wake a sleeping Mac.",
     "Local computer control only. Ask the user before starting or scheduling. App must remain open. Does "
     "not wake a sleeping computer."});
inline constexpr const char *scheduleToolDescription = pick(
    {"Schedule one on/off action at an ISO 8601 timestamp with timezone. App must stay open; does not wake "
     "the Mac. Missed off actions older than 60 seconds are skipped; expired on windows are skipped.",
     "Schedule one on/off action at an ISO 8601 timestamp with timezone. App must stay open; does not wake "
     "the computer. Missed off actions older than 60 seconds are skipped; expired on windows are skipped."});

} // namespace orvane::PlatformWording
