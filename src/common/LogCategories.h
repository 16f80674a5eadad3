// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

// Where Orvane's messages go: failures a user may need to diagnose are warnings (on standard error,
// which the journal keeps for programs started at login); routine events are debug messages, off
// unless switched on, e.g. QT_LOGGING_RULES='orvane.*.debug=true'. Standard output is never used:
// in MCP mode it carries the protocol alone.
namespace orvane {

Q_DECLARE_LOGGING_CATEGORY(lcSession) ///< orvane.session: awake sessions starting, ending, failing
Q_DECLARE_LOGGING_CATEGORY(lcKeeper)  ///< orvane.keeper: the keeper processes and their inhibitors
Q_DECLARE_LOGGING_CATEGORY(lcBridge)  ///< orvane.bridge: the exchange directory and agent requests
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)  ///< orvane.update: update checks, downloads, installations
Q_DECLARE_LOGGING_CATEGORY(lcLaunch)  ///< orvane.launch: start-up, instance, quitting

} // namespace orvane
