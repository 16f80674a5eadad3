// SPDX-License-Identifier: MIT
#include "bridge/ExchangeDirectory.h"

#include "common/AppIdentity.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

QString exchangeDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QLatin1Char('/') + AppIdentity::applicationId() + QStringLiteral("/AgentBridge");
}

std::optional<QString> prepareExchangeDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);

    // Create each missing component from the top down with mode 0700.
    qsizetype slash = 0;
    while (slash >= 0) {
        slash = native.indexOf('/', slash + 1);
        const QByteArray component = slash < 0 ? native : native.left(slash);
        if (component.isEmpty())
            continue;
        if (::mkdir(component.constData(), 0700) != 0 && errno != EEXIST) {
            return QStringLiteral("Could not create the folder %1: %2")
                .arg(QFile::decodeName(component), QString::fromLocal8Bit(std::strerror(errno)));
        }
    }

    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return QStringLiteral("Could not open the folder %1: %2")
            .arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("The folder %1 is a symbolic link; refusing to use it.").arg(clean);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 exists but is not a folder.").arg(clean);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("The folder %1 belongs to another user; refusing to use it.").arg(clean);
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return QStringLiteral("Could not restrict the folder %1 to its owner: %2")
            .arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return std::nullopt;
}

} // namespace orvane
