// SPDX-License-Identifier: MIT
#include "platform/RunningInstance.h"

#include "common/AppIdentity.h"
#include "platform/linux/FileInstanceLock.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

RunningInstance probeInstanceLock(const QString &lockFilePath)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(lockFilePath).constData(), &info) != 0)
        return errno == ENOENT ? RunningInstance::NotRunning : RunningInstance::Unknown;
    // The application refuses to run on such a lock, so nobody can be holding it.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return RunningInstance::Blocked;

    // The kernel lists every held flock in /proc/locks with the inode it is on. Trying the lock
    // ourselves, even shared and for a moment, could make a launch at that moment give up.
    std::FILE *locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return RunningInstance::Unknown;
    RunningInstance state = RunningInstance::NotRunning;
    char line[512];
    while (std::fgets(line, sizeof line, locks)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; waiters are marked "->" and hold nothing.
        if (std::strstr(line, "->") || !std::strstr(line, "FLOCK"))
            continue;
        char kind[16], advisory[16], mode[16], device[64];
        long pid = 0;
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %63s", kind, advisory, mode, &pid, device) != 5)
            continue;
        const char *inode = std::strrchr(device, ':');
        // Only the inode number is compared: on layered file systems the device in the list may
        // differ from the one stat reports. A stray match only costs the wait for an answer.
        if (inode && std::strtoull(inode + 1, nullptr, 10) == static_cast<unsigned long long>(info.st_ino)) {
            state = RunningInstance::Running;
            break;
        }
    }
    std::fclose(locks);
    return state;
}

QStringList runtimeInstanceLockPaths()
{
    // The application put its lock where its own environment said. A command from cron or ssh
    // often lacks XDG_RUNTIME_DIR while the application from the desktop had it, or the other way
    // round, so every place the application may have chosen is looked at.
    const QString id = AppIdentity::applicationId();
    QStringList paths;
    const auto [directory, name] = FileInstanceLock::defaultLocation(id);
    paths << directory + QLatin1Char('/') + name + QStringLiteral(".lock");
    const QString cacheLock = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                              QLatin1Char('/') + id + QLatin1Char('/') + id + QLatin1Char('-') +
                              QSysInfo::machineHostName() + QStringLiteral(".lock");
    // Without a runtime folder of our own, the desktop's usual one; with one, the fallback that
    // an application started without it used.
    if (paths.first() == cacheLock)
        paths << QStringLiteral("/run/user/%1/").arg(::geteuid()) + id + QStringLiteral(".lock");
    else
        paths << cacheLock;
    return paths;
}

RunningInstance probeInstanceLocks(const QStringList &lockFilePaths)
{
    RunningInstance state = RunningInstance::NotRunning;
    bool first = true;
    for (const QString &path : lockFilePaths) {
        const RunningInstance found = probeInstanceLock(path);
        if (found == RunningInstance::Running)
            return found;
        if (found == RunningInstance::Unknown || (first && found == RunningInstance::Blocked))
            state = found;
        first = false;
    }
    return state;
}

} // namespace orvane
