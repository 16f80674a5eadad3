// SPDX-License-Identifier: MIT
#include "platform/PlatformServices.h"

#include "platform/linux/KeeperPowerService.h"

namespace orvane {

std::shared_ptr<PowerService> createPlatformPowerService()
{
    return std::make_shared<KeeperPowerService>(KeeperPowerService::locateKeeper());
}

} // namespace orvane
