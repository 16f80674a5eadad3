// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

namespace orvane {

class PowerService;

/// The power service of this platform: the awake keeper, one helper process per assertion.
std::shared_ptr<PowerService> createPlatformPowerService();

} // namespace orvane
