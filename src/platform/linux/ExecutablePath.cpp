// SPDX-License-Identifier: MIT
#include "platform/ExecutablePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orvane {

// Works out which file starts this application: the AppImage, the launcher or the running binary
// itself. applicationExecutablePath first resolves the running binary to its launcher, then hands
// that path to trustedAppImage, which returns the APPIMAGE value only when the path lies below the
// directory APPDIR names. An empty string stands for "no answer" in all three functions.
QString trustedAppImage(const QProcessEnvironment &environment, const QString &runningExecutable)
{
    QString appImage = environment.value(QStringLiteral("APPIMAGE"));
    const QString appDir = environment.value(QStringLiteral("APPDIR"));
    if (appImage.isEmpty() || appDir.isEmpty() || runningExecutable.isEmpty())
        return {};
    // The caller passes a canonical path, so a symbolic link in APPDIR has to be resolved too or
    // the prefix test below would fail.
    QString mount = QFileInfo(appDir).canonicalFilePath();
    if (mount.isEmpty())
        mount = QDir::cleanPath(appDir);
    // The added slash keeps siblings out: mount /tmp/app does not match /tmp/app2/bin/orvane.
    if (mount == QLatin1String("/") || !runningExecutable.startsWith(mount + QLatin1Char('/')))
        return {};
    return appImage;
}

QString launchedProgramPath()
{
    // On Linux this is /proc/self/exe, resolved.
    const QString running = QCoreApplication::applicationFilePath();
    if (running.isEmpty())
        return {};
    QString canonical = QFileInfo(running).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = running;
    const QFileInfo program(canonical);
    if (program.fileName() != QLatin1String("orvane-application"))
        return canonical;
    // Beside it in the build tree, in bin/ next to libexec/ when installed or unpacked.
    for (const QString &candidate :
         {program.path() + QStringLiteral("/orvane"),
          program.path() + QStringLiteral("/" ORVANE_LAUNCHER_RELATIVE_DIR "/orvane")}) {
        const QFileInfo launcher(candidate);
        if (launcher.isFile() && launcher.isExecutable())
            return launcher.canonicalFilePath();
    }
    // Without an executable launcher, the inner program's own path is the answer.
    return canonical;
}

QString applicationExecutablePath()
{
    const QString canonical = launchedProgramPath();
    if (canonical.isEmpty())
        return {};
    const QString appImage = trustedAppImage(QProcessEnvironment::systemEnvironment(), canonical);
    return appImage.isEmpty() ? canonical : appImage;
}

} // namespace orvane
