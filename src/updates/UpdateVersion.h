// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace orvane::UpdateVersion {

/// Orders machine versions: negative when `a` is older than `b`, 0 when equal, positive when newer.
///
/// Numbers compare as numbers (1.10 is newer than 1.9), missing trailing components count as
/// zero (1.0 equals 1.0.0), and a word after the numbers marks a pre-release that is older than
/// the release (1.0-beta.2 < 1.0-rc.1 < 1.0 < 1.0.1). Known pre-release words rank dev < alpha <
/// beta < pre/preview < rc; others compare alphabetically, ignoring case. Build metadata after
/// `+` is ignored.
int compare(const QString &a, const QString &b);

/// Whether `compare` orders `version` as meant: numbers separated by dots, optionally one known
/// pre-release word (dev, alpha/a, beta/b, pre/preview, rc/c) with optional numbers after it, and
/// optional build metadata after `+`. "1.2.0", "1.2", "1.2.0-rc.1", "1.2b3", "1.2.0+build.5" are;
/// "v1.2" (a leading word would count as a pre-release of 0) and "1.0.0.post1" (an unknown word
/// would count as a pre-release of 1.0.0) are not.
bool isValid(const QString &version);

} // namespace orvane::UpdateVersion
