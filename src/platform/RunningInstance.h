// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

/// What the instance lock says about a running application, seen from another process.
enum class RunningInstance
{
    Running,    ///< a process holds the lock
    NotRunning, ///< nobody holds it (or there is no lock file at all)
    Unknown,    ///< the lock could not be examined; only asking the application will tell
    Blocked,    ///< something other than a lock file of this user stands there: nothing can run
};

/// Looks at the lock file at `lockFilePath` without taking it, so that an application starting at
/// this very moment is never made to believe it is a second copy.
RunningInstance probeInstanceLock(const QString &lockFilePath);

/// `probeInstanceLock` on each path: Running when any lock is held; else Blocked when the first
/// path (where the application locks) is blocked; else Unknown when one could not be examined.
RunningInstance probeInstanceLocks(const QStringList &lockFilePaths);

/// Where an application of this user may hold its lock in the runtime folder (or the fallback
/// for none), as this process's environment and the usual defaults suggest.
QStringList runtimeInstanceLockPaths();

} // namespace orvane
