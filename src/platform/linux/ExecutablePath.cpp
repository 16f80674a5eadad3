// SPDX-License-Identifier: MIT
#include "platform/ExecutablePath.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace orvane {

QString applicationExecutablePath()
{
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        return appImage;
    const QString running = QCoreApplication::applicationFilePath();
    if (running.isEmpty())
        return {};
    const QString canonical = QFileInfo(running).canonicalFilePath();
    return canonical.isEmpty() ? running : canonical;
}

} // namespace orvane
