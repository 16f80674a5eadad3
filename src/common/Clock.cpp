// SPDX-License-Identifier: MIT
#include "common/Clock.h"

#include <chrono>

namespace orvane {

// Converts the system clock's time since its epoch to seconds, keeping the fraction.
double SystemClock::now() const
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace orvane
