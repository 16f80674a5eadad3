// SPDX-License-Identifier: MIT
#include "updates/UpdateInstaller.h"

#include "session/AppStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

UpdateError failed(const QString &detail)
{
    return {UpdateErrorCode::InstallationFailed,
            AppStrings::format(QStringLiteral("The update could not be installed: %@"), {detail})};
}

bool isUnder(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::optional<UpdateError> installAppImage(const InstallTarget &target, const QString &packagePath)
{
    const QFileInfo info(target.path);
    QTemporaryFile staged(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                          QStringLiteral(".update-XXXXXX"));
    QFile package(packagePath);
    if (!staged.open() || !package.open(QIODevice::ReadOnly))
        return failed(staged.errorString());
    while (!package.atEnd()) {
        const QByteArray chunk = package.read(1 << 20);
        if (chunk.isEmpty() || staged.write(chunk) != chunk.size())
            return failed(staged.errorString());
    }
    if (!staged.flush() || ::fsync(staged.handle()) != 0)
        return failed(staged.errorString());
    staged.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther);
    staged.close();
    if (::rename(QFile::encodeName(staged.fileName()).constData(),
                 QFile::encodeName(target.path).constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    staged.setAutoRemove(false);
    syncPath(info.absolutePath());
    return std::nullopt;
}

// The archive holds the folder's contents, either at its top or inside one top folder.
QString unpackedRoot(const QString &directory, const QString &relativeExecutable)
{
    if (QFileInfo(directory + QLatin1Char('/') + relativeExecutable).isFile())
        return directory;
    const QStringList entries =
        QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (entries.size() == 1) {
        const QString inner = directory + QLatin1Char('/') + entries.first();
        if (QFileInfo(inner).isDir() && !QFileInfo(inner).isSymLink() &&
            QFileInfo(inner + QLatin1Char('/') + relativeExecutable).isFile())
            return inner;
    }
    return {};
}

// Swaps the two paths in one step where the file system can; else two renames, undone on failure.
bool exchange(const QString &staged, const QString &target, QString *error)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray aside = QFile::encodeName(staged + QStringLiteral(".old"));
    if (::rename(to.constData(), aside.constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::rename(aside.constData(), to.constData());
        return false;
    }
    // Leave the old folder where the caller removes it: at the staged name.
    ::rename(aside.constData(), from.constData());
    return true;
}

std::optional<UpdateError> installFolder(const InstallTarget &target, const QString &packagePath)
{
    const QFileInfo info(target.path);
    const QString relativeExecutable = QDir(target.path).relativeFilePath(target.executable);
    QTemporaryDir staged(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                         QStringLiteral(".update-XXXXXX"));
    if (!staged.isValid())
        return failed(staged.errorString());

    QProcess tar;
    tar.setProgram(QStringLiteral("tar"));
    tar.setArguments({QStringLiteral("-x"), QStringLiteral("--no-same-owner"), QStringLiteral("-f"),
                      packagePath, QStringLiteral("-C"), staged.path()});
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start();
    if (!tar.waitForStarted() || !tar.waitForFinished(10 * 60 * 1000) ||
        tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        if (tar.state() != QProcess::NotRunning) {
            tar.kill();
            tar.waitForFinished();
        }
        return failed(QString::fromLocal8Bit(tar.readAll()).trimmed());
    }
    const QString root = unpackedRoot(staged.path(), relativeExecutable);
    if (root.isEmpty())
        return failed(AppStrings::text(QStringLiteral("the package does not contain the application")));
    if (!QFileInfo(root + QLatin1Char('/') + relativeExecutable).isExecutable())
        return failed(AppStrings::text(QStringLiteral("the application in the package is not executable")));

    QString incoming = root;
    if (root != staged.path()) {
        // Lift the inner folder next to the target so that it can be exchanged in one step.
        incoming = staged.path() + QStringLiteral(".new");
        if (::rename(QFile::encodeName(root).constData(), QFile::encodeName(incoming).constData()) != 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    QFile::setPermissions(incoming, QFile::permissions(target.path));
    QString error;
    if (!exchange(incoming, target.path, &error)) {
        if (incoming != staged.path())
            QDir(incoming).removeRecursively();
        return failed(error);
    }
    // `incoming` now holds the old folder.
    QDir(incoming).removeRecursively();
    syncPath(info.absolutePath());
    return std::nullopt;
}

} // namespace

InstallTarget InstallTarget::current(const QProcessEnvironment &environment, const QString &executablePath)
{
    InstallTarget target;
    const QString appImage = environment.value(QStringLiteral("APPIMAGE"));
    if (!appImage.isEmpty()) {
        target.kind = UpdatePackageKind::AppImage;
        target.path = QDir::cleanPath(QFileInfo(appImage).absoluteFilePath());
        target.executable = target.path;
        return target;
    }
    const QFileInfo executable(executablePath);
    QString folder = QDir::cleanPath(executable.absolutePath());
    if (QFileInfo(folder).fileName() == QLatin1String("bin"))
        folder = QFileInfo(folder).path();
    target.kind = UpdatePackageKind::Archive;
    target.path = folder;
    target.executable = QDir::cleanPath(executable.absoluteFilePath());
    return target;
}

bool ProcessRelauncher::relaunch(const QString &program)
{
    // Waits up to 60 s for this process to end: the new instance must not meet the old one.
    static const QString script = QStringLiteral(
        "pid=$1; shift; i=0; while kill -0 \"$pid\" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); "
        "done; exec \"$@\"");
    return QProcess::startDetached(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), script, QStringLiteral("orvane-relaunch"),
                                    QString::number(QCoreApplication::applicationPid()), program});
}

namespace UpdateInstaller {

std::optional<UpdateError> checkInstallable(const InstallTarget &target,
                                            const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("FLATPAK_ID")) ||
        QFileInfo::exists(QStringLiteral("/.flatpak-info")))
        return UpdateError{
            UpdateErrorCode::PackageManaged,
            AppStrings::text(QStringLiteral("Orvane was installed as a Flatpak. Update it with "
                                            "Flatpak or your software center."))};
    const QString path = resolved(target.path);
    if (environment.contains(QStringLiteral("SNAP")) || isUnder(path, QStringLiteral("/snap")))
        return UpdateError{UpdateErrorCode::PackageManaged,
                           AppStrings::text(QStringLiteral("Orvane was installed as a Snap. Update it with "
                                                           "snap or your software center."))};
    if (isUnder(path, QStringLiteral("/usr")))
        return UpdateError{UpdateErrorCode::PackageManaged,
                           AppStrings::text(QStringLiteral("Orvane was installed by your system’s package "
                                                           "manager. Update it with the package manager."))};
    if (target.kind == UpdatePackageKind::Unknown || target.path.isEmpty())
        return UpdateError{UpdateErrorCode::InstallationFailed,
                           AppStrings::text(QStringLiteral("This copy of Orvane cannot update itself."))};
    const QFileInfo info(target.path);
    const bool exists = target.kind == UpdatePackageKind::AppImage ? info.isFile() : info.isDir();
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    const QByteArray self = QFile::encodeName(target.path);
    if (!exists || ::access(parent.constData(), W_OK) != 0 || ::access(self.constData(), W_OK) != 0)
        return UpdateError{
            UpdateErrorCode::TargetNotWritable,
            AppStrings::format(QStringLiteral("Orvane cannot replace itself at %@: the location "
                                              "is not writable."),
                               {target.path})};
    return std::nullopt;
}

std::optional<UpdateError> install(const InstallTarget &target, const QString &packagePath)
{
    if (target.kind == UpdatePackageKind::AppImage)
        return installAppImage(target, packagePath);
    if (target.kind == UpdatePackageKind::Archive)
        return installFolder(target, packagePath);
    return failed(AppStrings::text(QStringLiteral("This copy of Orvane cannot update itself.")));
}

} // namespace UpdateInstaller

} // namespace orvane
