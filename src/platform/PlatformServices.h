// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

namespace orvane {

class InstanceLock;
class PowerService;
class WakeObserver;

/// The power service of this platform: the awake keeper, one helper process per assertion.
std::shared_ptr<PowerService> createPlatformPowerService();

/// The per-user instance lock named after the application identifier.
std::unique_ptr<InstanceLock> createPlatformInstanceLock();

/// A new observer of the machine waking from sleep, observing until it is destroyed.
std::unique_ptr<WakeObserver> createPlatformWakeObserver();

} // namespace orvane
