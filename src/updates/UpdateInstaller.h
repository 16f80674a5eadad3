// SPDX-License-Identifier: MIT
#pragma once

#include "updates/UpdateError.h"
#include "updates/UpdateFeed.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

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

    /// `$APPIMAGE` when set, else the folder of the running executable (the parent of a `bin`
    /// folder).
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

/// Why `target` must not be replaced by this program: owned by a package manager (under /usr, in
/// a Flatpak or Snap), not writable, or not a kind we can replace. None when it can be.
std::optional<UpdateError> checkInstallable(const InstallTarget &target,
                                            const QProcessEnvironment &environment);

/// Puts the verified package at `packagePath` in place of `target`.
std::optional<UpdateError> install(const InstallTarget &target, const QString &packagePath);

} // namespace UpdateInstaller

} // namespace orvane
