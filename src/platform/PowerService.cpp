// SPDX-License-Identifier: MIT
#include "platform/PowerService.h"

#include <utility>

namespace orvane {

void PowerService::retime(quint32 /*assertionId*/, double /*timeoutSeconds*/, Completion done)
{
    const Completion finish = std::move(done);
    finish(Failure(retimeUnsupported));
}

} // namespace orvane
