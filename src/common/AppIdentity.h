// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace orvane::AppIdentity {

/// The application identifier: desktop-entry id, folder of the exchange directory, instance lock.
QString applicationId();

/// The short version string compiled in from the project version.
QString shortVersion();

} // namespace orvane::AppIdentity
