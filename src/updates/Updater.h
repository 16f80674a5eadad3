// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"
#include "updates/UpdateError.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class UpdatePresenter;

/// What the application hands the update engine when it starts updates: the engine's windows (the
/// core has none of its own) and the application's quit path, through which an installation ends
/// the application. Without them nothing is shown and quitting goes straight to the event loop.
struct UpdateHost
{
    std::function<std::unique_ptr<UpdatePresenter>()> makePresenter;
    std::function<void()> requestQuit;
};

/// What the update engine asks of the one who drives it. Called on the main thread.
class UpdaterDelegate
{
public:
    using Handler = std::function<void()>;

    virtual ~UpdaterDelegate() = default;

    /// The user chose to install and relaunch. Answer true to postpone: the engine then waits
    /// until `installHandler` is called. Answer false and the engine relaunches at once.
    virtual bool updaterShouldPostponeRelaunchForUpdate(Handler installHandler) = 0;

    /// An automatically downloaded update is ready to be installed when the application quits.
    /// Answer true to take the installation over: calling `immediateInstallHandler` installs and
    /// relaunches at once. Answer false and the engine installs it when the application quits.
    virtual bool updaterWillInstallUpdateOnQuit(Handler immediateInstallHandler) = 0;

    /// An update cycle ended with an error; code 1001 means that no update was found.
    virtual void updaterDidAbortWithError(const UpdateError &error) = 0;

    /// Which keys of the system profile may be sent with update checks.
    virtual QStringList allowedSystemProfileKeys() = 0;
};

/// The update engine's updater: its three observable settings, start, and background checks.
/// Each setting emits its change signal when it changes.
class Updater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates WRITE
                   setAutomaticallyDownloadsUpdates NOTIFY automaticallyDownloadsUpdatesChanged)

public:
    using QObject::QObject;

    /// A user-initiated check may start now.
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;

    /// Starts the updater; fails with the reason when it cannot.
    virtual Result<void, UpdateError> start() = 0;
    /// Checks without a window unless an update is found.
    virtual void checkForUpdatesInBackground() = 0;
    /// The application is about to end without installing: a downloaded update is kept for the
    /// next start instead of being installed on the way out.
    virtual void keepUpdateForNextStart() {}

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
    void automaticallyDownloadsUpdatesChanged(bool value);
};

/// The engine's controller: made without starting; gives access to its updater and starts
/// user-initiated checks, which show the engine's own windows.
class UpdaterController : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual Updater &updater() = 0;
    /// A user-initiated check with the engine's windows.
    virtual void checkForUpdates() = 0;
};

} // namespace orvane
