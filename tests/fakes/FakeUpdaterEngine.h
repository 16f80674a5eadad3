// SPDX-License-Identifier: MIT
#pragma once

#include "updates/AppUpdater.h"
#include "updates/Updater.h"

#include <memory>

namespace orvane::test {

/// The engine's updater: settings that report their changes, a start that may fail, counted
/// checks.
class FakeUpdaterEngine final : public Updater
{
public:
    bool canCheck = false;
    bool checks = true;
    bool downloads = true;
    std::optional<UpdateError> startError;
    int starts = 0;
    int backgroundChecks = 0;

    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool value) override
    {
        checks = value;
        Q_EMIT automaticallyChecksForUpdatesChanged(value);
    }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool value) override
    {
        downloads = value;
        Q_EMIT automaticallyDownloadsUpdatesChanged(value);
    }
    void setCanCheck(bool value)
    {
        canCheck = value;
        Q_EMIT canCheckForUpdatesChanged(value);
    }
    Result<void, UpdateError> start() override
    {
        ++starts;
        if (startError)
            return Failure(*startError);
        return {};
    }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
};

class FakeUpdaterController final : public UpdaterController
{
public:
    FakeUpdaterEngine engine;
    int userChecks = 0;
    Updater &updater() override { return engine; }
    void checkForUpdates() override { ++userChecks; }
};

/// An application updater over a fake engine; `controller` is set once `startUpdates` made it.
struct UpdaterFixture
{
    FakeUpdaterController *controller = nullptr;
    /// What the engine's start answers.
    std::optional<UpdateError> startError;
    std::unique_ptr<AppUpdater> updater =
        std::make_unique<AppUpdater>([this](UpdaterDelegate &, const UpdateHost &) {
            auto made = std::make_unique<FakeUpdaterController>();
            made->engine.canCheck = true; // the panels start with checking allowed
            made->engine.startError = startError;
            controller = made.get();
            return made;
        });
};

} // namespace orvane::test
