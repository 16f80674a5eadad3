// SPDX-License-Identifier: MIT
#pragma once

#include "common/Clock.h"

namespace orvane::test {

/// A clock that moves only when the test says so.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(double start = 1'750'000'000.0) : m_now(start) {}
    double now() const override { return m_now; }
    void set(double value) { m_now = value; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now;
};

} // namespace orvane::test
