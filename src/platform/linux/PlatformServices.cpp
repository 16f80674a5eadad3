// SPDX-License-Identifier: MIT
#include "platform/PlatformServices.h"

#include "platform/PowerService.h"

namespace orvane {
namespace {

// Placeholder until the awake keeper lands: every assertion fails with "keeper could not start".
class UnavailablePowerService final : public PowerService
{
public:
    CreateResult create(const PowerAssertionRequest &) override { return 2; }
    void release(quint32) override {}
};

} // namespace

std::shared_ptr<PowerService> createPlatformPowerService()
{
    return std::make_shared<UnavailablePowerService>();
}

} // namespace orvane
