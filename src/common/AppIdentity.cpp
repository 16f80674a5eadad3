// SPDX-License-Identifier: MIT
#include "common/AppIdentity.h"

namespace orvane::AppIdentity {

// Wraps the ORVANE_APP_ID and ORVANE_VERSION macros, which must be string literals, as QStrings.
QString applicationId()
{
    return QStringLiteral(ORVANE_APP_ID);
}

QString shortVersion()
{
    return QStringLiteral(ORVANE_VERSION);
}

} // namespace orvane::AppIdentity
