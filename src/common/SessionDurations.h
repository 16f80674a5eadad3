// SPDX-License-Identifier: MIT
#pragma once

#include <array>

namespace orvane {

/// The session lengths on offer everywhere (panel, tools, command line), in minutes, in the order
/// shown; 0 lasts until turned off and is not a length a schedule can have.
inline constexpr std::array<int, 7> sessionDurationOptions{0, 15, 30, 60, 120, 240, 480};

/// The longest timed session.
inline constexpr int longestSessionMinutes = sessionDurationOptions.back();

} // namespace orvane
