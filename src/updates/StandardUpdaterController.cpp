// SPDX-License-Identifier: MIT
#include "updates/StandardUpdaterController.h"

#include "updates/UpdateUserDriver.h"

namespace orvane {

namespace {

// Lets the application supply its windows and quit path once, and builds controllers from them.
// The hooks sit in one process-wide instance that setApplicationHooks replaces as a whole; the
// short constructor reads them when it runs, so a controller that already exists keeps what it was
// made with.
struct ApplicationHooks
{
    StandardUpdaterController::UserDriverFactory userDriver;
    std::function<void()> requestQuit;
};

ApplicationHooks &hooks()
{
    static ApplicationHooks instance;
    return instance;
}

UpdaterConfiguration hookedConfiguration()
{
    UpdaterConfiguration configuration = UpdaterConfiguration::standard();
    if (hooks().requestQuit)
        configuration.requestQuit = hooks().requestQuit;
    return configuration;
}

std::unique_ptr<UpdateUserDriver> hookedUserDriver()
{
    // An absent factory and a factory that returns null both end at the silent driver, so the
    // caller gets a usable object either way.
    if (hooks().userDriver) {
        if (std::unique_ptr<UpdateUserDriver> driver = hooks().userDriver())
            return driver;
    }
    return std::make_unique<SilentUserDriver>();
}

} // namespace

void StandardUpdaterController::setApplicationHooks(UserDriverFactory userDriver,
                                                    std::function<void()> requestQuit)
{
    hooks() = {std::move(userDriver), std::move(requestQuit)};
}

StandardUpdaterController::StandardUpdaterController(UpdaterDelegate &delegate, QObject *parent)
    : StandardUpdaterController(delegate, hookedConfiguration(), hookedUserDriver(), parent)
{}

// The driver is initialised before the updater, which takes a reference to it; swapping the two
// members' declarations would pass on a reference through an unset pointer.
StandardUpdaterController::StandardUpdaterController(UpdaterDelegate &delegate,
                                                     UpdaterConfiguration configuration,
                                                     std::unique_ptr<UpdateUserDriver> userDriver,
                                                     QObject *parent)
    : UpdaterController(parent),
      m_userDriver(userDriver ? std::move(userDriver) : std::make_unique<SilentUserDriver>()),
      m_updater(std::make_unique<StandardUpdater>(delegate, *m_userDriver, std::move(configuration)))
{}

StandardUpdaterController::~StandardUpdaterController()
{
    // The updater refers to the windows: it goes first.
    m_updater.reset();
}

void StandardUpdaterController::checkForUpdates()
{
    m_updater->checkForUpdates();
}

} // namespace orvane
