// SPDX-License-Identifier: MIT
#include "platform/PowerService.h"

namespace orvane {

void PowerService::retime(quint32 /*assertionId*/, double /*timeoutSeconds*/, Completion done)
{
    done(Failure(retimeUnsupported));
}

} // namespace orvane
