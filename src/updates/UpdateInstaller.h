// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"
#include "updates/UpdateError.h"
#include "updates/UpdateFeed.h"

#include <QProcessEnvironment>
#include <QString>

namespace orvane {

/// What an update replaces: the AppImage the application runs from, or the self-contained folder
/// that holds its executable.
struct InstallTarget
{
    UpdatePackageKind kind = UpdatePackageKind::Unknown;
    /// The AppImage file, or the folder.
    QString path;
    /// What to start after the update: the AppImage, or the executable inside the folder.
    QString executable;

    /// Our own AppImage (see `trustedAppImage`), else the folder of the running executable (the
    /// parent of a `bin` folder), which is replaced only if it is an unpacked release archive.
    static InstallTarget current(const QProcessEnvironment &environment, const QString &executablePath);
};

/// Starts the updated application once this process has ended.
class Relauncher
{
public:
    virtual ~Relauncher() = default;
    virtual bool relaunch(const QString &program) = 0;
};

/// The real one: a detached shell waits for this process to end (bounded), then starts the program.
class ProcessRelauncher final : public Relauncher
{
public:
    bool relaunch(const QString &program) override;
};

/// Replaces an installation with a verified package, atomically: the new AppImage or folder is
/// prepared beside the old one and renamed into its place, so that a failure at any point leaves
/// the old one as it was.
namespace UpdateInstaller {

/// The file at the root of a release archive that makes the folder it is unpacked into Orvane's
/// own: JSON with "identifier" (the application id), "version" and "files", the archive's entries
/// relative to its root, folders ending in "/". Only a folder that carries it, and holds nothing it
/// does not list, is ever replaced.
inline constexpr char releaseMarkerName[] = "orvane-bundle.json";

/// Why this copy is not this program's to replace at all: owned by a package manager (under /usr,
/// in a Flatpak or Snap; code PackageManaged), or a folder that is not an unpacked release archive
/// (code NotReleaseArchive). A success when it is ours.
Result<void, UpdateError> checkOwnership(const InstallTarget &target, const QProcessEnvironment &environment);

/// Why `target` must not be replaced by this program: owned by a package manager (under /usr, in
/// a Flatpak or Snap), a folder that is not an unpacked release archive (see `checkReleaseFolder`),
/// not writable, or not a kind we can replace. A success when it can be.
Result<void, UpdateError> checkInstallable(const InstallTarget &target,
                                           const QProcessEnvironment &environment);

/// Whether `folder` is an unpacked release archive and nothing else: not the home directory, an
/// XDG base directory, the root or a folder that holds one of them; it carries the release marker
/// naming this application, and every entry in it is listed there (`executable` among them).
/// `environment` gives HOME and the XDG variables. Error code NotReleaseArchive otherwise.
Result<void, UpdateError> checkReleaseFolder(const QString &folder, const QString &executable,
                                             const QProcessEnvironment &environment);

/// The release marker that lists every entry of `folder` (links not followed), for `version`: what
/// the publisher writes into the root of each release archive.
QByteArray releaseMarker(const QString &folder, const QString &version);

/// Puts the verified package at `packagePath` in place of `target`.
Result<void, UpdateError> install(const InstallTarget &target, const QString &packagePath);

} // namespace UpdateInstaller

} // namespace orvane
