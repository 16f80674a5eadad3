// SPDX-License-Identifier: MIT
#include "app/ProgramEntry.h"

#include "app/AppDelegate.h"
#include "bridge/ExchangeDirectory.h"
#include "common/AppStrings.h"
#include "common/Clock.h"
#include "common/QuitSignals.h"
#include "common/SettingsStore.h"
#include "platform/InstanceLock.h"
#include "platform/LoginItemService.h"
#include "platform/PlatformServices.h"
#include "platform/PowerService.h"
#include "platform/WakeObserver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>
#include <vector>

namespace orvane {

namespace {

// Which Qt platform the application runs on. Qt aborts when the platform it picks cannot be
// used (a stale DISPLAY, a Wayland session without Qt's Wayland plugin), so the displays are tried
// here first: Wayland, then X11, then headless.
struct PlatformChoice
{
    QByteArray platform; ///< empty: Qt's own choice
    QByteArray notice;   ///< the one line said on standard error, if any
};

// Connects the way the platform plugins would, through the client libraries they use themselves.
// The libraries stay loaded: the plugin loads the same one right after.
bool waylandReachable()
{
    void *library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    using Connect = void *(*)(const char *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "wl_display_connect"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "wl_display_disconnect"));
    if (!connect || !disconnect)
        return false;
    void *display = connect(nullptr);
    if (!display)
        return false;
    disconnect(display);
    return true;
}

bool x11Reachable()
{
    void *library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return false;
    // xcb_connect never returns null; a failed connection reports its error instead.
    void *connection = connect(nullptr, nullptr);
    const bool reachable = hasError(connection) == 0;
    disconnect(connection);
    return reachable;
}

bool waylandPluginInstalled()
{
    QStringList directories;
    const QString pluginPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!pluginPath.isEmpty())
        directories << pluginPath;
    for (const QString &path : QCoreApplication::libraryPaths())
        directories << path + QStringLiteral("/platforms");
    for (const QString &directory : std::as_const(directories)) {
        if (!QDir(directory).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

PlatformChoice choosePlatform()
{
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x11 = qgetenv("DISPLAY");
    if (wayland.isEmpty() && x11.isEmpty())
        return {"offscreen", "Orvane: no display found; running headless without a status item."};
    // Whoever names a platform for a display explicitly takes the choice over.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return {};

    QByteArray waylandProblem;
    if (!wayland.isEmpty()) {
        if (!waylandPluginInstalled())
            waylandProblem = "WAYLAND_DISPLAY is set but Qt's Wayland plugin is not installed";
        else if (!waylandReachable())
            waylandProblem = "WAYLAND_DISPLAY " + wayland + " could not be reached";
    }
    const bool x11Usable = !x11.isEmpty() && x11Reachable();

    if (!wayland.isEmpty() && waylandProblem.isEmpty())
        return {x11Usable ? QByteArray() : QByteArrayLiteral("wayland"), {}};
    if (x11Usable) {
        if (waylandProblem.isEmpty())
            return {};
        return {"xcb", "Orvane: " + waylandProblem + "; using X11 (DISPLAY " + x11 + ")."};
    }
    QByteArray why = waylandProblem;
    if (!x11.isEmpty())
        why += (why.isEmpty() ? "" : " and ") + QByteArray("DISPLAY ") + x11 + " could not be reached";
    return {"offscreen", "Orvane: " + why + "; running headless without a status item."};
}

int runApplicationAs(char *programName)
{
    const PlatformChoice choice = choosePlatform();
    // Qt's own options (-platform, -style, -reverse, -session, ...) are not ours to act on: Qt gets
    // the program name and, where we chose one, the platform.
    QByteArray platformOption = "-platform";
    QByteArray platform = choice.platform;
    std::vector<char *> qtArguments{programName};
    if (!platform.isEmpty()) {
        qtArguments.push_back(platformOption.data());
        qtArguments.push_back(platform.data());
    }
    // On X11 the windows' WM_CLASS instance is the application id, which the desktop entry names
    // as StartupWMClass: task bars match a window without a tray to its entry, icon and name.
    // Only the X11 plugin takes this option.
    QByteArray nameOption = "-name";
    QByteArray instanceName = ORVANE_APP_ID;
    if (platform.isEmpty() || platform == "xcb") {
        qtArguments.push_back(nameOption.data());
        qtArguments.push_back(instanceName.data());
    }
    qtArguments.push_back(nullptr);
    int qtArgumentCount = static_cast<int>(qtArguments.size()) - 1;
    QApplication app(qtArgumentCount, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    // The name the desktop shows for the tray item and windows, and the desktop entry that
    // Wayland compositors match the app id against (for its icon and name).
    QApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral(ORVANE_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(ORVANE_APP_ID),
                                                 QIcon(QStringLiteral(":/icons/app.orvane.Orvane.svg"))));
    QApplication::setQuitOnLastWindowClosed(false);
    AppStrings::installTranslations(app);

    PlatformServices services = createPlatformServices(QFileInfo(exchangeDirectory()).path());
    const std::shared_ptr<PowerService> power = services.power;
    LifecyclePlatform lifecycle{std::move(services.instanceLock), std::move(services.makeWakeObserver),
                                std::move(services.makeLoginItemService), true};
    lifecycle.makeBatteryMonitor = std::move(services.makeBatteryMonitor);
    lifecycle.makeNotifier = std::move(services.makeNotifier);
    lifecycle.processWatch = std::move(services.processWatch);
    lifecycle.makeHoldReader = std::move(services.makeHoldReader);
    AppDelegate delegate(std::make_unique<SettingsStore>(), std::move(services.power),
                         std::make_shared<SystemClock>(), std::move(lifecycle));

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate, &AppDelegate::quitForSignal);
    // The desktop's logout asks the same question as Quit; a refusal cancels the logout when the
    // session manager lets us, as quitting would be cancelled. Otherwise the session manager
    // ends the application, and will-terminate follows.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager &manager) {
                         if (!delegate.applicationShouldTerminate() && manager.allowsInteraction())
                             manager.cancel();
                     });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, [&delegate, &choice, &power] {
        delegate.applicationDidFinishLaunching();
        // Said only by the instance that runs: a second copy leaves without a word.
        if (!choice.notice.isEmpty() && !delegate.isDuplicate() && !delegate.isUnserved())
            std::fprintf(stderr, "%s\n", choice.notice.constData());
        // Only the instance that runs will hold anything; a second copy leaves at once.
        if (!delegate.isDuplicate())
            power->prepare();
    });

    return QApplication::exec();
}

} // namespace

int runApplication(int argc, char **argv)
{
    static char fallbackName[] = "orvane";
    return runApplicationAs(argc > 0 && argv[0] ? argv[0] : fallbackName);
}

} // namespace orvane
