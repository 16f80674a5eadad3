// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

namespace orvane {

class InstanceLock;
class PowerService;
class WakeObserver;

/// The power service of this platform: the awake keeper, one helper process per assertion.
std::shared_ptr<PowerService> createPlatformPowerService();

/// The instance lock named after the application identifier, held in `sharedDirectory`: the
/// folder every instance that would serve the same exchange directory arrives at.
std::unique_ptr<InstanceLock> createPlatformInstanceLock(const QString &sharedDirectory);

/// A new observer of the machine waking from sleep, observing until it is destroyed.
std::unique_ptr<WakeObserver> createPlatformWakeObserver();

} // namespace orvane
