// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace orvane {

/// What the instance lock says about a running application, seen from another process.
enum class RunningInstance
{
    Running,    ///< a process holds the lock
    NotRunning, ///< nobody holds it (or there is no lock file at all)
    Unknown,    ///< the lock could not be examined; only asking the application will tell
};

/// Looks at the lock file at `lockFilePath` without taking it, so that an application starting at
/// this very moment is never made to believe it is a second copy.
RunningInstance probeInstanceLock(const QString &lockFilePath);

/// `probeInstanceLock` on the lock the application of this user takes.
RunningInstance probeRunningInstance();

} // namespace orvane
