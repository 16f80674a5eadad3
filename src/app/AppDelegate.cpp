// SPDX-License-Identifier: MIT
#include "app/AppDelegate.h"

#include "agent/AgentControl.h"
#include "agent/AwakeService.h"
#include "agent/BatteryFloor.h"
#include "agent/SessionNotices.h"
#include "app/tray/StatusItem.h"
#include "bridge/AgentBridge.h"
#include "bridge/SessionBusApi.h"
#include "common/AppStrings.h"
#include "common/Clock.h"
#include "common/LogCategories.h"
#include "common/SettingsKeys.h"
#include "common/SettingsStore.h"
#include "platform/BatteryMonitor.h"
#include "platform/HoldReader.h"
#include "platform/InstanceLock.h"
#include "platform/LoginItemService.h"
#include "platform/Notifier.h"
#include "platform/PowerService.h"
#include "platform/WakeObserver.h"
#include "session/AwakeSession.h"
#include "ui/UiStyle.h"
#include "ui/UpdateWindows.h"
#include "updates/AppUpdater.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace orvane {
namespace {

const QString hasLaunchedKey = SettingsKey::hasLaunched;
constexpr int firstLaunchPopoverDelayMs = 600;

} // namespace

AppDelegate::AppDelegate(std::unique_ptr<SettingsStore> settings, std::shared_ptr<PowerService> powerService,
                         std::shared_ptr<const Clock> clock, LifecyclePlatform platform, AppUpdater *updater,
                         QObject *parent)
    : QObject(parent), m_clock(std::move(clock)), m_settings(std::move(settings)),
      m_service(std::make_unique<AwakeService>(*m_settings, std::move(powerService), m_clock,
                                               AwakeService::Options{.processWatch = platform.processWatch})),
      m_session(&m_service->session()), m_platform(std::move(platform)), m_updater(updater)
{}

AppDelegate::~AppDelegate() = default;

const AwakeSession &AppDelegate::session() const
{
    return *m_session;
}

AppUpdater &AppDelegate::updater() const
{
    return m_updater ? *m_updater : AppUpdater::shared();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // 1. Single instance: a second copy leaves silently, and the running one is left alone
    // except for being asked to show itself.
    if (m_platform.instanceLock && !m_platform.instanceLock->claim()) {
        const QString unavailable = m_platform.instanceLock->unavailableReason();
        if (!unavailable.isEmpty()) {
            refuseToRun(unavailable);
            return;
        }
        m_isDuplicate = true;
        qCDebug(lcLaunch) << "another instance runs; asking it to show its panel";
        m_platform.instanceLock->askRunningInstanceToReopen();
        QCoreApplication::exit(0);
        return;
    }
    if (m_platform.instanceLock) {
        connect(m_platform.instanceLock.get(), &InstanceLock::reopenRequested, this,
                [this] { applicationShouldHandleReopen(); });
    }

    // The rules beside the core, before anything can start a session: the battery floor (inert
    // without battery information) and the notices about the session's end.
    m_batteryMonitor =
        m_platform.makeBatteryMonitor ? m_platform.makeBatteryMonitor() : std::make_unique<BatteryMonitor>();
    m_batteryFloor = std::make_unique<BatteryFloor>(*m_service, *m_settings, *m_batteryMonitor);
    if (m_platform.makeNotifier)
        m_notifier = m_platform.makeNotifier();
    if (m_notifier)
        m_sessionNotices = std::make_unique<SessionNotices>(*m_service, *m_settings, *m_notifier);

    // 2.-4. Status item, popover and the control panel over the session and the core.
    // Without a display there is no tray icon, and without widgets (a GUI-less host process)
    // no panel either; everything else runs all the same.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        UiStyle::useDesktopStyle();
        if (m_platform.makeLoginItemService)
            m_loginItems = m_platform.makeLoginItemService();
        if (m_platform.makeHoldReader)
            m_holdReader = m_platform.makeHoldReader();
        m_statusItem = std::make_unique<StatusItem>(
            *m_service, ControlView::Services{m_loginItems.get(), &updater(), m_batteryFloor.get(),
                                              m_sessionNotices.get(), m_holdReader});
        connect(m_statusItem.get(), &StatusItem::quitRequested, this, [this] { requestQuit(); });
    }

    // 5. Wake observer: a timed session whose deadline passed during sleep ends at once. The
    // connection's context is the delegate, so a wake after the delegate is gone does nothing.
    if (m_platform.makeWakeObserver) {
        m_wakeObserver = m_platform.makeWakeObserver();
        if (m_wakeObserver) {
            connect(m_wakeObserver.get(), &WakeObserver::didWake, this,
                    [this] { m_service->bringUpToDate(m_clock->now()); });
        }
    }

    // 6. Status item refresh after every change of the session, on a later turn of the event
    // loop, once the session has settled; the status item is the connection's context.
    if (m_statusItem) {
        connect(m_session, &AwakeSession::changed, m_statusItem.get(), &StatusItem::updateStatusItem,
                Qt::QueuedConnection);
        // Its tooltip names the processes that hold the session.
        connect(m_service.get(), &AwakeService::processHoldsChanged, m_statusItem.get(),
                &StatusItem::updateStatusItem, Qt::QueuedConnection);
    }

    // 7. Activate at launch; a failure only sets the session's error (and says so on stderr).
    qCDebug(lcLaunch) << "launching; activate at launch:" << m_session->activateAtLaunch()
                      << "status item:" << bool(m_statusItem);
    m_service->startAtLaunch(m_clock->now());

    // 8. Agent bridge, also while agent control is off; without it the application runs on.
    auto bridge = AgentBridge::create(agentControl(), m_clock);
    if (bridge.ok())
        m_agentBridge = std::move(bridge.value());
    else
        m_service->showError(AppStrings::format(
            QT_TRANSLATE_NOOP("Localizable", "Agent control unavailable: %@"), {bridge.error().message()}));

    // The session-bus API, beside the bridge; without a session bus the application runs on.
    if (m_platform.servesSessionBus) {
        auto api = SessionBusApi::create(*m_service, QDBusConnection::sessionBus());
        if (api.ok())
            m_sessionBusApi = std::move(api.value());
        else
            qCWarning(lcLaunch).noquote() << "session-bus API unavailable:" << api.error();
    }

    // 9. Status item, with what launching has made of the session.
    if (m_statusItem)
        m_statusItem->updateStatusItem();

    // 10. Updater. It installs through the application's own quit path, so that a session can
    // hold the installation back.
    QPointer<AppDelegate> weakSelf(this);
    UpdateHost host;
    host.makePresenter = [] { return std::make_unique<UpdateWindows>(); };
    host.requestQuit = [weakSelf] {
        if (weakSelf)
            weakSelf->requestQuit();
    };
    updater().startUpdates(m_session, host);

    // 11. First launch: the flag is stored before the panel is scheduled, so a crash while
    // showing it does not bring it back at every launch.
    const bool firstLaunch = m_settings->boolean(hasLaunchedKey) != true;
    if (firstLaunch)
        m_settings->setBoolean(hasLaunchedKey, true);
    // Where no tray shows the status item, every launch shows the panel, as a window: it is the
    // only way in.
    if (m_statusItem && !m_statusItem->hasTrayHost() &&
        (m_statusItem->trayIcon() || m_statusItem->notifierItem()))
        showPopover();
    else if (firstLaunch)
        QTimer::singleShot(firstLaunchPopoverDelayMs, this, [this] { showPopover(); });
}

void AppDelegate::refuseToRun(const QString &reason)
{
    m_isUnserved = true;
    qCWarning(lcLaunch).noquote() << reason;
    // Where there is a screen, the user who started it sees why nothing appears; the status
    // tells the caller that this launch did not run.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QCoreApplication::exit(1);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Orvane"), reason, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [] { QCoreApplication::exit(1); });
    box->open();
}

AgentControl &AppDelegate::agentControl()
{
    if (!m_agentControl)
        m_agentControl = std::make_unique<AgentControl>(*m_service);
    return *m_agentControl;
}

bool AppDelegate::applicationShouldTerminate()
{
    // An installation that was let through now waits for the session: keep running.
    return !updater().deferInstallationOnQuit();
}

void AppDelegate::applicationWillTerminate()
{
    m_service->stopForQuit();
    m_wakeObserver.reset();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    showPopover();
    return false;
}

bool AppDelegate::requestQuit()
{
    if (!applicationShouldTerminate())
        return false;
    QCoreApplication::quit();
    return true;
}

void AppDelegate::quitForSignal()
{
    updater().applicationWillQuitWithoutInstalling();
    QCoreApplication::quit();
}

void AppDelegate::showPopover()
{
    if (m_statusItem)
        m_statusItem->showPopover();
}

} // namespace orvane
