// SPDX-License-Identifier: MIT
#include "updates/UpdateEngineController.h"

#include "updates/UpdatePresenter.h"

namespace orvane {

namespace {

// Builds the update engine together with its windows and passes user-initiated checks on to it.
// The host constructor turns the host's callbacks into a configuration and a presenter, then
// delegates to the second constructor, which creates both objects; neither calls start().
UpdateEngineConfiguration hostedConfiguration(const UpdateHost &host)
{
    UpdateEngineConfiguration configuration = UpdateEngineConfiguration::standard();
    if (host.requestQuit)
        configuration.requestQuit = host.requestQuit;
    return configuration;
}

std::unique_ptr<UpdatePresenter> hostedPresenter(const UpdateHost &host)
{
    return host.makePresenter ? host.makePresenter() : nullptr;
}

} // namespace

UpdateEngineController::UpdateEngineController(UpdaterDelegate &delegate, const UpdateHost &host,
                                               QObject *parent)
    : UpdateEngineController(delegate, hostedConfiguration(host), hostedPresenter(host), parent)
{}

// The engine keeps a reference to the presenter, so m_presenter must stay declared before
// m_updater: members are initialised in declaration order. A null presenter becomes a silent one,
// so the dereference is valid.
UpdateEngineController::UpdateEngineController(UpdaterDelegate &delegate,
                                               UpdateEngineConfiguration configuration,
                                               std::unique_ptr<UpdatePresenter> presenter, QObject *parent)
    : UpdaterController(parent),
      m_presenter(presenter ? std::move(presenter) : std::make_unique<SilentUpdatePresenter>()),
      m_updater(std::make_unique<UpdateEngine>(delegate, *m_presenter, std::move(configuration)))
{}

UpdateEngineController::~UpdateEngineController()
{
    // The updater refers to the windows: it goes first.
    m_updater.reset();
}

void UpdateEngineController::checkForUpdates()
{
    m_updater->checkForUpdates();
}

} // namespace orvane
