// SPDX-License-Identifier: MIT
#include "platform/ExecutablePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orvane {

QString trustedAppImage(const QProcessEnvironment &environment, const QString &runningExecutable)
{
    const QString appImage = environment.value(QStringLiteral("APPIMAGE"));
    const QString appDir = environment.value(QStringLiteral("APPDIR"));
    if (appImage.isEmpty() || appDir.isEmpty() || runningExecutable.isEmpty())
        return {};
    QString mount = QFileInfo(appDir).canonicalFilePath();
    if (mount.isEmpty())
        mount = QDir::cleanPath(appDir);
    if (mount == QLatin1String("/") || !runningExecutable.startsWith(mount + QLatin1Char('/')))
        return {};
    return appImage;
}

QString applicationExecutablePath()
{
    // On Linux this is /proc/self/exe, resolved.
    const QString running = QCoreApplication::applicationFilePath();
    if (running.isEmpty())
        return {};
    QString canonical = QFileInfo(running).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = running;
    const QString appImage = trustedAppImage(QProcessEnvironment::systemEnvironment(), canonical);
    return appImage.isEmpty() ? canonical : appImage;
}

} // namespace orvane
