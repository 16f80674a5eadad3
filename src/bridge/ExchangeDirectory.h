// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QString>

namespace orvane {

/// The per-user directory through which `orvane --mcp` and the application exchange request and
/// reply files: <GenericDataLocation>/<application id>/AgentBridge. Both processes arrive at the
/// same path from HOME alone.
QString exchangeDirectory();

/// Creates `path` with any missing parents, each with mode 0700, and makes sure that it is safe to
/// use: a real directory (not a symbolic link) owned by this user, with no access for group or
/// others (tightened to 0700 when needed). Fails with the failure's text.
Result<void, QString> prepareExchangeDirectory(const QString &path);

} // namespace orvane
