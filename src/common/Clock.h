// SPDX-License-Identifier: MIT
#pragma once

namespace orvane {

/// Source of wall-clock time: seconds since 1970-01-01 UTC as a double.
/// Models take their "now" from a Clock so that tests can replace it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

/// The real system clock.
class SystemClock final : public Clock
{
public:
    double now() const override;
};

} // namespace orvane
