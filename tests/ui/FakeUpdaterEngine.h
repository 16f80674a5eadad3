// SPDX-License-Identifier: MIT
#pragma once

#include "updates/AppUpdater.h"
#include "updates/Updater.h"

#include <memory>

namespace orvane::test {

/// The update engine as the panels see it: settings that report their changes, counted checks.
class FakeUpdaterEngine final : public Updater
{
public:
    bool canCheck = true;
    bool checks = true;
    bool downloads = true;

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
    std::optional<UpdateError> start() override { return std::nullopt; }
    void checkForUpdatesInBackground() override {}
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
    std::unique_ptr<AppUpdater> updater = std::make_unique<AppUpdater>([this](UpdaterDelegate &) {
        auto made = std::make_unique<FakeUpdaterController>();
        controller = made.get();
        return made;
    });
};

} // namespace orvane::test
