// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace orvane {

class AgentBridge;
class BatteryFloor;
class BatteryMonitor;
class Notifier;
class SessionNotices;
class SessionBusApi;
class AgentControl;
class AwakeService;
class AppUpdater;
class AwakeSession;
class Clock;
class HoldReader;
class InstanceLock;
class LoginItemService;
class PowerService;
class ProcessWatch;
class SettingsStore;
class StatusItem;
class WakeObserver;

/// The platform pieces of the lifecycle, from the program entry's platform services; tests hand
/// in their own. Without a login item factory the panel offers no launch at login.
struct LifecyclePlatform
{
    std::unique_ptr<InstanceLock> instanceLock;
    std::function<std::unique_ptr<WakeObserver>()> makeWakeObserver;
    std::function<std::unique_ptr<LoginItemService>()> makeLoginItemService;
    /// Publish the session-bus API (`app.orvane.Orvane`); tests that run no bus of their own
    /// leave the user's bus alone.
    bool servesSessionBus = false;
    /// The battery for the battery floor; without it the rule is there but has nothing to read.
    std::function<std::unique_ptr<BatteryMonitor>()> makeBatteryMonitor = {};
    /// Desktop notifications about the session; without them none are sent.
    std::function<std::unique_ptr<Notifier>()> makeNotifier = {};
    /// Watches the processes that hold the computer awake; none: such holds are refused.
    std::shared_ptr<ProcessWatch> processWatch = nullptr;
    /// Who else holds the computer awake, for the panel's section; without it there is none.
    std::function<std::unique_ptr<HoldReader>()> makeHoldReader = {};
};

/// Owns everything of application mode for the life of the process and answers the
/// application's lifecycle calls.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    /// `updater`: the application's one updater; null for `AppUpdater::shared()` (tests hand in
    /// one over a fake engine).
    AppDelegate(std::unique_ptr<SettingsStore> settings, std::shared_ptr<PowerService> powerService,
                std::shared_ptr<const Clock> clock, LifecyclePlatform platform, AppUpdater *updater = nullptr,
                QObject *parent = nullptr);
    ~AppDelegate() override;

    const AwakeSession &session() const;
    /// The application's core, made with the delegate: the session, agent control, schedules.
    AwakeService &service() const { return *m_service; }
    SettingsStore &settings() const { return *m_settings; }
    AppUpdater &updater() const;
    /// The agents' door to the core, made on first use.
    AgentControl &agentControl();
    /// The bridge service; absent when it could not be created at launch.
    AgentBridge *agentBridge() const { return m_agentBridge.get(); }
    /// The session-bus API; absent when not asked for, or when the bus or the name was not had.
    SessionBusApi *sessionBusApi() const { return m_sessionBusApi.get(); }
    /// The rules beside the core, made at launch; absent before it and in a duplicate instance.
    BatteryFloor *batteryFloor() const { return m_batteryFloor.get(); }
    SessionNotices *sessionNotices() const { return m_sessionNotices.get(); }

    /// The launch sequence, once the event loop runs. A second instance of this user ends the
    /// event loop with status 0 at its first step, before anything is shown.
    void applicationDidFinishLaunching();
    /// Whether the application may quit now.
    bool applicationShouldTerminate();
    /// Last step before the process ends: the session is stopped, releasing the assertion, and
    /// the wake observer is removed.
    void applicationWillTerminate();
    /// Another launch of the application while this one runs: shows the panel. Always false:
    /// nothing further is to be done.
    bool applicationShouldHandleReopen();

    /// The one quit path (Quit, signals, logout): asks `applicationShouldTerminate`, then quits
    /// the event loop; `applicationWillTerminate` follows when it has returned. Returns whether
    /// the quit goes ahead.
    bool requestQuit();
    /// SIGTERM, SIGINT, SIGHUP: the application always quits (the system is shutting down or the
    /// user asked from outside). An update that waits for the session is not installed on the way
    /// out but stays staged for the next start; `applicationWillTerminate` releases the session.
    void quitForSignal();

    /// Whether the launch sequence stopped at its first step because another instance runs.
    bool isDuplicate() const { return m_isDuplicate; }
    /// Whether the launch sequence stopped at its first step because the instance lock could not
    /// be taken at all; the event loop then ends with status 1.
    bool isUnserved() const { return m_isUnserved; }

    /// Sizes and shows the control panel under the status item; nothing without a status item.
    void showPopover();
    /// The status item with its popover; absent before launch and in a duplicate instance.
    StatusItem *statusItem() const { return m_statusItem.get(); }

private:
    /// A launch whose instance lock cannot be taken serves nothing: it says why and ends.
    void refuseToRun(const QString &reason);

    std::shared_ptr<const Clock> m_clock;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<AwakeService> m_service;
    const AwakeSession *m_session = nullptr;
    LifecyclePlatform m_platform;
    AppUpdater *m_updater = nullptr;
    std::unique_ptr<WakeObserver> m_wakeObserver;
    // Each rule after what it reads, so that it goes first.
    std::unique_ptr<BatteryMonitor> m_batteryMonitor;
    std::unique_ptr<BatteryFloor> m_batteryFloor;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<SessionNotices> m_sessionNotices;
    bool m_isDuplicate = false;
    bool m_isUnserved = false;
    // Declared after the session: destroyed before it, the bridge first.
    std::unique_ptr<AgentControl> m_agentControl;
    std::unique_ptr<AgentBridge> m_agentBridge;
    std::unique_ptr<SessionBusApi> m_sessionBusApi;
    // Shows the session and the agent control, so it goes before them.
    std::unique_ptr<LoginItemService> m_loginItems;
    std::shared_ptr<HoldReader> m_holdReader;
    std::unique_ptr<StatusItem> m_statusItem;
};

} // namespace orvane
