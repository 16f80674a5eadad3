// SPDX-License-Identifier: MIT
#include "common/LogCategories.h"

namespace orvane {

// Debug output is off by default, warnings on.
Q_LOGGING_CATEGORY(lcSession, "orvane.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcKeeper, "orvane.keeper", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBridge, "orvane.bridge", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "orvane.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLaunch, "orvane.launch", QtInfoMsg)

} // namespace orvane
