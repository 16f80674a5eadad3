// SPDX-License-Identifier: MIT
#include "updates/UpdateInstaller.h"

#include "common/AppIdentity.h"
#include "common/AppStrings.h"
#include "platform/ExecutablePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

// Works out what the running copy was started from, decides whether it may be replaced, swaps the
// new version in and starts it again. InstallTarget::current names the target, checkInstallable
// asks checkOwnership and, for folders, checkReleaseFolder, and install then stages the package
// beside the target and renames it into place. Folders hinge on the release marker: releaseMarker
// writes the list that checkMarkedContent later compares with the disk, so both must walk and name
// entries alike. No state is kept between calls. The checks return an error or success and change
// nothing on disk.
Q_LOGGING_CATEGORY(updateLog, "orvane.update")

// A marker larger than this is not one the publisher wrote.
constexpr qint64 maximumMarkerSize = qint64{4} * 1024 * 1024;

// The detail ends up in the message shown to the user, so callers pass translated text, a system
// error or the output of tar.
Failure<UpdateError> failed(const QString &detail)
{
    return Failure(UpdateError{
        UpdateErrorCode::InstallationFailed,
        AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "The update could not be installed: %@"),
                           {detail})});
}

// The added slash keeps "/usr" from matching "/usrdata". With "/" as root only "/" itself matches,
// since the prefix becomes "//".
bool isUnder(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

QString resolved(const QString &path)
{
    // canonicalFilePath follows links but is empty for a path that does not exist. The fallback
    // still gives a clean absolute path, so folders that have not been created yet can be compared
    // too.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool syncPath(const QString &path)
{
    // A read-only descriptor is enough for fsync and is the only way to open a folder. Syncing the
    // parent folder makes a rename in it last through a power cut. Callers ignore the result,
    // because the swap has already happened by then.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

Failure<UpdateError> notReleaseArchive(const QString &folder, const QString &why)
{
    // The exact reason goes to the log only; the user gets one fixed message whatever the cause.
    qCWarning(updateLog, "Not replacing %s: %s", qPrintable(folder), qPrintable(why));
    return Failure(UpdateError{
        UpdateErrorCode::NotReleaseArchive,
        AppStrings::text(QT_TRANSLATE_NOOP("Localizable",
                                           "This copy of Orvane was not installed from a release archive; "
                                           "update it the way you installed it."))});
}

// Folders that hold the user's own files or other programs': never replaced, nor any folder that
// contains one of them.
QStringList protectedFolders(const QProcessEnvironment &environment)
{
    QString home = environment.value(QStringLiteral("HOME"));
    if (home.isEmpty())
        home = QDir::homePath();
    // An XDG variable counts only when it holds an absolute path; an unset, empty or relative
    // value gives the default under the home folder.
    auto fromEnvironment = [&](const char *name, const QString &fallback) {
        const QString value = environment.value(QString::fromLatin1(name));
        return value.startsWith(QLatin1Char('/')) ? value : fallback;
    };
    QStringList folders{QStringLiteral("/"),
                        home,
                        home + QStringLiteral("/.local"),
                        home + QStringLiteral("/.local/bin"),
                        fromEnvironment("XDG_DATA_HOME", home + QStringLiteral("/.local/share")),
                        fromEnvironment("XDG_CONFIG_HOME", home + QStringLiteral("/.config")),
                        fromEnvironment("XDG_CACHE_HOME", home + QStringLiteral("/.cache")),
                        fromEnvironment("XDG_STATE_HOME", home + QStringLiteral("/.local/state")),
                        environment.value(QStringLiteral("XDG_RUNTIME_DIR"))};
    // These variables hold colon-separated lists, so each part is guarded by itself. The usual
    // defaults are added below even when the variables are set.
    for (const char *list : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
        const QString value = environment.value(QString::fromLatin1(list));
        folders += value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    }
    folders += {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share"), QStringLiteral("/etc/xdg")};
    QStringList resolvedFolders;
    // The folder under test is compared in resolved form, so the guarded ones must be resolved as
    // well, or a home reached through a link would not match. The test for a leading slash also
    // drops the empty entry left by an unset XDG_RUNTIME_DIR, which would otherwise resolve to the
    // working directory.
    for (const QString &folder : std::as_const(folders)) {
        if (folder.startsWith(QLatin1Char('/')))
            resolvedFolders << resolved(folder);
    }
    return resolvedFolders;
}

Result<QSet<QString>, QString> readMarker(const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(UpdateInstaller::releaseMarkerName);
    const QFileInfo info(path);
    // exists and isFile look through links, so a marker that is itself a link needs its own test
    // to be refused.
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return Failure(QStringLiteral("it carries no release marker"));
    QFile file(path);
    if (info.size() > maximumMarkerSize || !file.open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("its release marker cannot be read"));
    // Text that is not valid JSON gives an empty object, which has no "files" array and so fails
    // the next test; parse errors need no branch of their own.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maximumMarkerSize));
    const QJsonObject marker = document.object();
    if (marker.value(QStringLiteral("identifier")).toString() != AppIdentity::applicationId() ||
        !marker.value(QStringLiteral("files")).isArray())
        return Failure(QStringLiteral("its release marker is not Orvane's"));
    QSet<QString> files;
    for (const QJsonValue entry : marker.value(QStringLiteral("files")).toArray()) {
        const QString name = entry.toString();
        // An entry that is not a string reads as empty and is refused. Cleaning comes first so
        // that "a/../../b" is seen as "../b". One bad entry rejects the whole marker.
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) ||
            QDir::cleanPath(name).startsWith(QLatin1String("..")))
            return Failure(QStringLiteral("its release marker lists an entry outside the folder"));
        // Names are kept as written, not cleaned, and must equal the relative path found on disk:
        // "./bin/" would be accepted here but match nothing later.
        files.insert(name);
    }
    return files;
}

// Whether `folder` carries the marker and holds only what it lists, `relativeExecutable` among it;
// the failure says in words what is wrong.
Result<void, QString> checkMarkedContent(const QString &folder, const QString &relativeExecutable)
{
    const Result<QSet<QString>, QString> listed = readMarker(folder);
    if (!listed.ok())
        return Failure(listed.error());
    // The executable must be listed by name. If it lies outside the folder its relative path
    // starts with "..", which readMarker never lets into the set, so that case fails here too.
    if (!listed->contains(relativeExecutable))
        return Failure(QStringLiteral("its release marker does not list %1").arg(relativeExecutable));
    const QString marker = QString::fromLatin1(UpdateInstaller::releaseMarkerName);
    const QDir root(folder);
    // Links are entries like any other and are never followed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Only extra entries count: a listed file that is missing passes, while one unlisted file
    // stops the update, because replacing the folder would delete it.
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        QString name = root.relativeFilePath(entry.filePath());
        // The slash marks real folders, as in releaseMarker; a link to a folder gets none. Listing
        // "lib/" does not cover what is inside, so "lib/notes.txt" needs its own entry.
        if (entry.isDir() && !entry.isSymLink())
            name += QLatin1Char('/');
        // The marker does not list itself, so it is let through by name, and only at the root.
        if (name != marker && !listed->contains(name))
            return Failure(QStringLiteral("it holds %1, which the release marker does not list").arg(name));
    }
    return {};
}

Result<void, UpdateError> installAppImage(const InstallTarget &target, const QString &packagePath)
{
    const QFileInfo info(target.path);
    // Staged in the target's own folder because rename works only within one file system. For
    // /home/u/Apps/Orvane.AppImage the name begins /home/u/Apps/.Orvane.AppImage.update-. Until
    // the rename, each early return lets QTemporaryFile delete it.
    QTemporaryFile staged(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                          QStringLiteral(".update-XXXXXX"));
    QFile package(packagePath);
    if (!staged.open() || !package.open(QIODevice::ReadOnly))
        return failed(staged.errorString());
    while (!package.atEnd()) {
        const QByteArray chunk = package.read(1 << 20);
        // An empty chunk before the end means a read error; without this test the loop would never
        // finish.
        if (chunk.isEmpty() || staged.write(chunk) != chunk.size())
            return failed(staged.errorString());
    }
    // flush hands Qt's buffer to the system and fsync puts it on disk. Both must come before the
    // rename, or a crash could leave the final name on an incomplete file.
    if (!staged.flush() || ::fsync(staged.handle()) != 0)
        return failed(staged.errorString());
    // Temporary files are created for their owner alone. This sets rwxr-xr-x, without which the
    // new AppImage could not be started.
    staged.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther);
    staged.close();
    // The rename replaces the old file in one step; a process still running from it keeps the old
    // contents.
    if (::rename(QFile::encodeName(staged.fileName()).constData(),
                 QFile::encodeName(target.path).constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    staged.setAutoRemove(false);
    syncPath(info.absolutePath());
    return {};
}

// The archive holds the folder's contents, either at its top or inside one top folder.
QString unpackedRoot(const QString &directory, const QString &relativeExecutable)
{
    // With "bin/orvane" as the executable, an archive with bin/ at its top gives the directory
    // itself, and one holding only "Orvane-1.2/bin/orvane" gives the inner folder. A second entry
    // beside that folder, even a hidden one, gives an empty result, which the caller reports as a
    // package without the application.
    if (QFileInfo(directory + QLatin1Char('/') + relativeExecutable).isFile())
        return directory;
    const QStringList entries =
        QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (entries.size() == 1) {
        QString inner = directory + QLatin1Char('/') + entries.first();
        if (QFileInfo(inner).isDir() && !QFileInfo(inner).isSymLink() &&
            QFileInfo(inner + QLatin1Char('/') + relativeExecutable).isFile())
            return inner;
    }
    return {};
}

// Swaps the two paths in one step where the file system can; else two renames, undone on failure.
Result<void, QString> exchange(const QString &staged, const QString &target)
{
    const auto systemError = [] { return Failure(QString::fromLocal8Bit(std::strerror(errno))); };
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return {};
    // These three codes mean that the kernel or file system cannot exchange paths, so the slower
    // way is tried. Any other error, such as missing permission, would hit plain renames too and
    // is returned at once.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return systemError();
    // The old folder has to step aside first, since rename does not replace a folder that has
    // contents.
    const QByteArray aside = QFile::encodeName(staged + QStringLiteral(".old"));
    if (::rename(to.constData(), aside.constData()) != 0)
        return systemError();
    if (::rename(from.constData(), to.constData()) != 0) {
        // The error text is taken before the old folder is moved back, because that rename may
        // overwrite errno.
        const auto failure = systemError();
        ::rename(aside.constData(), to.constData());
        return failure;
    }
    // Leave the old folder where the caller removes it: at the staged name.
    ::rename(aside.constData(), from.constData());
    return {};
}

Result<void, UpdateError> installFolder(const InstallTarget &target, const QString &packagePath)
{
    const QFileInfo info(target.path);
    // For /opt/orvane and /opt/orvane/bin/orvane this is "bin/orvane". The new package must have
    // its executable at the same place, as the relaunch uses the old path.
    const QString relativeExecutable = QDir(target.path).relativeFilePath(target.executable);
    // Beside the target, so that the final exchange stays on one file system. The folder and what
    // is left in it go away when this object is destroyed.
    QTemporaryDir staged(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                         QStringLiteral(".update-XXXXXX"));
    if (!staged.isValid())
        return failed(staged.errorString());

    QProcess tar;
    tar.setProgram(QStringLiteral("tar"));
    // Arguments are passed as a list without a shell, so spaces in paths do no harm. With
    // --no-same-owner the files belong to the user running the update, even for root. No
    // compression option is given: tar recognises the format when it reads from a file.
    tar.setArguments({QStringLiteral("-x"), QStringLiteral("--no-same-owner"), QStringLiteral("-f"),
                      packagePath, QStringLiteral("-C"), staged.path()});
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start();
    // The limit is 600,000 ms, ten minutes. waitForFinished also returns false on a timeout, with
    // tar still running.
    if (!tar.waitForStarted() || !tar.waitForFinished(10 * 60 * 1000) ||
        tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        // tar must have ended before the staging folder is removed, or it could go on writing
        // there. If it never started there is nothing to kill.
        if (tar.state() != QProcess::NotRunning) {
            tar.kill();
            tar.waitForFinished();
        }
        return failed(QString::fromLocal8Bit(tar.readAll()).trimmed());
    }
    const QString root = unpackedRoot(staged.path(), relativeExecutable);
    if (root.isEmpty())
        return failed(AppStrings::text(
            QT_TRANSLATE_NOOP("Localizable", "the package does not contain the application")));
    // Checked before the swap, while the old version is still in place and nothing needs undoing.
    if (!QFileInfo(root + QLatin1Char('/') + relativeExecutable).isExecutable())
        return failed(AppStrings::text(
            QT_TRANSLATE_NOOP("Localizable", "the application in the package is not executable")));
    // What is put in place must be replaceable by the next update in turn.
    if (const Result<void, QString> listed = checkMarkedContent(root, relativeExecutable); !listed.ok()) {
        qCWarning(updateLog, "The package is not a release archive: %s", qPrintable(listed.error()));
        return failed(
            AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "the package is not a release archive")));
    }

    QString incoming = root;
    // Once moved to the ".new" name, the folder is outside the QTemporaryDir and no longer removed
    // with it; that is why the failure branch below deletes it by hand.
    if (root != staged.path()) {
        // Lift the inner folder next to the target so that it can be exchanged in one step.
        incoming = staged.path() + QStringLiteral(".new");
        if (::rename(QFile::encodeName(root).constData(), QFile::encodeName(incoming).constData()) != 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // A QTemporaryDir is open to its owner only, so without this other users could lose access to
    // the application. The new folder takes over the old one's permissions.
    QFile::setPermissions(incoming, QFile::permissions(target.path));
    if (const Result<void, QString> exchanged = exchange(incoming, target.path); !exchanged.ok()) {
        if (incoming != staged.path())
            QDir(incoming).removeRecursively();
        return failed(exchanged.error());
    }
    // `incoming` now holds the old folder.
    QDir(incoming).removeRecursively();
    syncPath(info.absolutePath());
    return {};
}

} // namespace

// The kind is AppImage or Archive here, never Unknown. Being named as a target grants nothing:
// /usr/bin/orvane gives the folder /usr, which checkOwnership then refuses.
InstallTarget InstallTarget::current(const QProcessEnvironment &environment, const QString &executablePath)
{
    InstallTarget target;
    const QString running = resolved(executablePath);
    const QString appImage = trustedAppImage(environment, running);
    if (!appImage.isEmpty()) {
        target.kind = UpdatePackageKind::AppImage;
        target.path = QDir::cleanPath(QFileInfo(appImage).absoluteFilePath());
        target.executable = target.path;
        return target;
    }
    // A folder only by its place here; whether it is ours to replace is `checkReleaseFolder`'s call.
    QString folder = QFileInfo(running).path();
    // /opt/orvane/bin/orvane and /opt/orvane/orvane both give /opt/orvane.
    if (QFileInfo(folder).fileName() == QLatin1String("bin"))
        folder = QFileInfo(folder).path();
    target.kind = UpdatePackageKind::Archive;
    target.path = folder;
    target.executable = running;
    return target;
}

bool ProcessRelauncher::relaunch(const QString &program)
{
    // Waits up to 60 s for this process to end: the new instance must not meet the old one.
    static const QString script = QStringLiteral(
        "pid=$1; shift; i=0; while kill -0 \"$pid\" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); "
        "done; exec \"$@\"");
    // After -c and the script, the next argument becomes $0, so the process id is $1 and the
    // program is what remains after the shift. The loop makes 600 rounds of 0.1 s, then starts the
    // program even if this process is still alive. The result tells only whether the shell was
    // started.
    return QProcess::startDetached(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), script, QStringLiteral("orvane-relaunch"),
                                    QString::number(QCoreApplication::applicationPid()), program});
}

namespace UpdateInstaller {

Result<void, UpdateError> checkOwnership(const InstallTarget &target, const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("FLATPAK_ID")) ||
        QFileInfo::exists(QStringLiteral("/.flatpak-info")))
        return Failure(UpdateError{UpdateErrorCode::PackageManaged,
                                   AppStrings::text(QT_TRANSLATE_NOOP(
                                       "Localizable", "Orvane was installed as a Flatpak. Update it with "
                                                      "Flatpak or your software center."))});
    // Resolved first, so that a link elsewhere pointing into /usr or /snap is judged by where it
    // leads.
    const QString path = resolved(target.path);
    if (environment.contains(QStringLiteral("SNAP")) || isUnder(path, QStringLiteral("/snap")))
        return Failure(UpdateError{UpdateErrorCode::PackageManaged,
                                   AppStrings::text(QT_TRANSLATE_NOOP(
                                       "Localizable", "Orvane was installed as a Snap. Update it with "
                                                      "snap or your software center."))});
    // /usr/local is the administrator's, not a package manager's: a folder there is judged like
    // any other folder.
    const bool administrators =
        target.kind == UpdatePackageKind::Archive && isUnder(path, QStringLiteral("/usr/local"));
    // The exception for /usr/local holds for folders only; an AppImage there counts as
    // package-managed.
    if (isUnder(path, QStringLiteral("/usr")) && !administrators)
        return Failure(UpdateError{UpdateErrorCode::PackageManaged,
                                   AppStrings::text(QT_TRANSLATE_NOOP(
                                       "Localizable", "Orvane was installed by your system’s package "
                                                      "manager. Update it with the package manager."))});
    if (target.kind == UpdatePackageKind::Archive)
        return checkReleaseFolder(target.path, target.executable, environment);
    return {};
}

Result<void, UpdateError> checkInstallable(const InstallTarget &target,
                                           const QProcessEnvironment &environment)
{
    // Ownership comes first so that a packaged copy gets the advice to use its package manager
    // instead of a message about write access.
    if (auto owned = checkOwnership(target, environment); !owned.ok())
        return owned;
    if (target.kind == UpdatePackageKind::Unknown || target.path.isEmpty())
        return Failure(UpdateError{
            UpdateErrorCode::InstallationFailed,
            AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "This copy of Orvane cannot update itself."))});
    const QFileInfo info(target.path);
    const bool exists = target.kind == UpdatePackageKind::AppImage ? info.isFile() : info.isDir();
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    const QByteArray self = QFile::encodeName(target.path);
    // Both are needed for a folder: write access to the parent for staging and renaming, and to
    // the folder itself for deleting its contents afterwards. An AppImage is held to the same
    // test.
    if (!exists || ::access(parent.constData(), W_OK) != 0 || ::access(self.constData(), W_OK) != 0)
        return Failure(UpdateError{
            UpdateErrorCode::TargetNotWritable,
            AppStrings::format(QT_TRANSLATE_NOOP("Localizable",
                                                 "Orvane cannot replace itself at %@: the location "
                                                 "is not writable."),
                               {target.path})});
    return {};
}

Result<void, UpdateError> checkReleaseFolder(const QString &folder, const QString &executable,
                                             const QProcessEnvironment &environment)
{
    const QString path = resolved(folder);
    // The folder is refused when a guarded one is equal to it or inside it, not the other way
    // round. With HOME=/home/u, the folders /home and /home/u/.local are refused, while
    // /home/u/apps/orvane goes on to the marker test. Running this first also avoids walking a
    // whole home folder.
    for (const QString &guarded : protectedFolders(environment)) {
        if (isUnder(guarded, path))
            return notReleaseArchive(path, QStringLiteral("it is or holds %1").arg(guarded));
    }
    // Both sides are resolved, since a link in just one of them would give a relative path full of
    // ".." that no marker lists.
    const QString relativeExecutable = QDir(path).relativeFilePath(resolved(executable));
    if (const Result<void, QString> listed = checkMarkedContent(path, relativeExecutable); !listed.ok())
        return notReleaseArchive(path, listed.error());
    return {};
}

QByteArray releaseMarker(const QString &folder, const QString &version)
{
    QStringList files;
    const QDir root(folder);
    const QString marker = QString::fromLatin1(UpdateInstaller::releaseMarkerName);
    // The same filters as in checkMarkedContent, hidden and system entries included; an entry left
    // out here would make every unpacked copy fail that check.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString name = root.relativeFilePath(entry.filePath());
        // Leaving out the marker gives the same list whether or not one was written before. A
        // folder with only bin/orvane gives "bin/" and "bin/orvane".
        if (name != marker)
            files << name + (entry.isDir() && !entry.isSymLink() ? QStringLiteral("/") : QString());
    }
    // The iterator promises no order; sorting makes the same content give the same bytes.
    files.sort();
    const QJsonObject object{{QStringLiteral("identifier"), AppIdentity::applicationId()},
                             {QStringLiteral("version"), version},
                             {QStringLiteral("files"), QJsonArray::fromStringList(files)}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Write access and package managers are not looked at here, so checkInstallable belongs before
// this call. An Unknown kind ends in the failure at the bottom with nothing touched.
Result<void, UpdateError> install(const InstallTarget &target, const QString &packagePath)
{
    if (target.kind == UpdatePackageKind::AppImage)
        return installAppImage(target, packagePath);
    if (target.kind == UpdatePackageKind::Archive) {
        // Asked again right here: the folder and everything in it is about to be deleted.
        if (auto released =
                checkReleaseFolder(target.path, target.executable, QProcessEnvironment::systemEnvironment());
            !released.ok())
            return released;
        return installFolder(target, packagePath);
    }
    return failed(
        AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "This copy of Orvane cannot update itself.")));
}

} // namespace UpdateInstaller

} // namespace orvane
