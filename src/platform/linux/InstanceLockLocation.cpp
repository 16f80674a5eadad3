// SPDX-License-Identifier: MIT
#include "platform/linux/FileInstanceLock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

// A folder we may put the lock in: a real directory (no link) of this user that nobody else can use.
bool isPrivateDirectory(const QString &path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path) ||
        ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

// Apart from the lock itself, so that a program that only looks for a running instance (the
// command line) links none of the lock's local-socket code and starts without the network library.
std::pair<QString, QString> FileInstanceLock::defaultLocation(const QString &applicationId)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateDirectory(runtime))
        return {runtime, applicationId};
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QLatin1Char('/') + applicationId;
    QDir().mkpath(cache);
    ::chmod(QFile::encodeName(cache).constData(), 0700);
    return {cache, applicationId + QLatin1Char('-') + QSysInfo::machineHostName()};
}

} // namespace orvane
