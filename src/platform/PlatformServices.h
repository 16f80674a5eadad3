// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace orvane {

class BatteryMonitor;
class HoldReader;
class InstanceLock;
class LoginItemService;
class Notifier;
class PowerService;
class ProcessWatch;
class WakeObserver;

/// What the application uses of the system. The program entry builds it once, for Linux, and
/// hands it to the application; tests build their own.
struct PlatformServices
{
    /// The awake keeper: one helper process per assertion.
    std::shared_ptr<PowerService> power;
    /// The per-user instance lock, named after the application identifier.
    std::unique_ptr<InstanceLock> instanceLock;
    /// A new observer of the machine waking from sleep, observing until it is destroyed.
    std::function<std::unique_ptr<WakeObserver>()> makeWakeObserver;
    /// The login item of the running application; made only where there is a panel to show it.
    std::function<std::unique_ptr<LoginItemService>()> makeLoginItemService;
    /// A new follower of the computer's battery.
    std::function<std::unique_ptr<BatteryMonitor>()> makeBatteryMonitor = {};
    /// A new sender of desktop notifications.
    std::function<std::unique_ptr<Notifier>()> makeNotifier = {};
    /// The ends of processes that hold the computer awake (pidfds).
    std::shared_ptr<ProcessWatch> processWatch = nullptr;
    /// A reader of who else holds the computer awake; made only where there is a panel to show it.
    std::function<std::unique_ptr<HoldReader>()> makeHoldReader = {};
};

/// The Linux services: the keeper, a lock file with a local socket held in `lockDirectory` (the
/// folder every instance that would serve the same exchange directory arrives at), logind's sleep
/// signal, an XDG autostart entry, UPower's battery on the system bus, notifications through
/// org.freedesktop.Notifications on the session bus, and the system's inhibitor lists.
PlatformServices createPlatformServices(const QString &lockDirectory);

} // namespace orvane
