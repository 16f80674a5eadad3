// SPDX-License-Identifier: MIT
#pragma once

#include "updates/StandardUpdater.h"
#include "updates/Updater.h"

#include <functional>
#include <memory>

namespace orvane {

class UpdateUserDriver;

/// The engine's standard controller: its updater with the standard windows. Made without starting.
class StandardUpdaterController final : public UpdaterController
{
    Q_OBJECT

public:
    using UserDriverFactory = std::function<std::unique_ptr<UpdateUserDriver>()>;

    /// How the application plugs in: the windows (the core has none of its own) and its quit
    /// path. Set before the first controller is made; without them no windows are shown and quitting
    /// goes straight to the event loop.
    static void setApplicationHooks(UserDriverFactory userDriver, std::function<void()> requestQuit);

    /// The real engine with the standard configuration.
    explicit StandardUpdaterController(UpdaterDelegate &delegate, QObject *parent = nullptr);
    /// An engine with the given configuration and windows (tests).
    StandardUpdaterController(UpdaterDelegate &delegate, UpdaterConfiguration configuration,
                              std::unique_ptr<UpdateUserDriver> userDriver, QObject *parent = nullptr);
    ~StandardUpdaterController() override;

    Updater &updater() override { return *m_updater; }
    StandardUpdater &standardUpdater() { return *m_updater; }
    void checkForUpdates() override;

private:
    std::unique_ptr<UpdateUserDriver> m_userDriver;
    std::unique_ptr<StandardUpdater> m_updater;
};

} // namespace orvane
