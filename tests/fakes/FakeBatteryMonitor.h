// SPDX-License-Identifier: MIT
#pragma once

#include "platform/BatteryMonitor.h"

namespace orvane::test {

/// A battery the test sets by hand.
class FakeBatteryMonitor final : public BatteryMonitor
{
public:
    using BatteryMonitor::BatteryMonitor;

    void set(const BatteryReading &reading) { setReading(reading); }
    void set(bool discharging, double percentage)
    {
        setReading({BatteryReading::Source::Battery, discharging, percentage});
    }
};

} // namespace orvane::test
