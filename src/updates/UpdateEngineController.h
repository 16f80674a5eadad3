// SPDX-License-Identifier: MIT
#pragma once

#include "updates/UpdateEngine.h"
#include "updates/Updater.h"

#include <functional>
#include <memory>

namespace orvane {

class UpdatePresenter;

/// The engine's controller: the engine with its windows, made without starting.
class UpdateEngineController final : public UpdaterController
{
    Q_OBJECT

public:
    /// The real engine with the standard configuration, the host's windows and quit path.
    UpdateEngineController(UpdaterDelegate &delegate, const UpdateHost &host, QObject *parent = nullptr);
    /// An engine with the given configuration and windows (tests).
    UpdateEngineController(UpdaterDelegate &delegate, UpdateEngineConfiguration configuration,
                           std::unique_ptr<UpdatePresenter> presenter, QObject *parent = nullptr);
    ~UpdateEngineController() override;

    Updater &updater() override { return *m_updater; }
    UpdateEngine &engine() { return *m_updater; }
    void checkForUpdates() override;

private:
    std::unique_ptr<UpdatePresenter> m_presenter;
    std::unique_ptr<UpdateEngine> m_updater;
};

} // namespace orvane
