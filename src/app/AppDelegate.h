// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <memory>

namespace orvane {

class AwakeSession;
class Clock;
class PowerService;
class SettingsStore;

/// Owns everything of application mode for the life of the process and answers the
/// application's lifecycle calls.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    AppDelegate(std::unique_ptr<SettingsStore> defaults, std::shared_ptr<PowerService> powerService,
                std::shared_ptr<const Clock> clock, QObject *parent = nullptr);
    ~AppDelegate() override;

    AwakeSession &session() const { return *m_session; }
    SettingsStore &defaults() const { return *m_defaults; }

    /// The launch sequence, once the event loop runs.
    void applicationDidFinishLaunching();
    /// Whether the application may quit now.
    bool applicationShouldTerminate();
    /// Last step before the process ends: the session is stopped, releasing the assertion.
    void applicationWillTerminate();

    /// The one quit path (Quit, signals, logout): asks `applicationShouldTerminate`, then quits
    /// the event loop; `applicationWillTerminate` follows when it has returned.
    void requestQuit();

private:
    std::shared_ptr<const Clock> m_clock;
    std::unique_ptr<SettingsStore> m_defaults;
    std::unique_ptr<AwakeSession> m_session;
};

} // namespace orvane
