// SPDX-License-Identifier: MIT
#include "app/ProgramEntry.h"

#include "app/AppDelegate.h"
#include "app/SignalBridge.h"
#include "common/Clock.h"
#include "common/SettingsStore.h"
#include "mcp/McpServer.h"
#include "platform/InstanceLock.h"
#include "platform/PlatformServices.h"
#include "platform/WakeObserver.h"
#include "session/AppStrings.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>

namespace orvane {

bool isMcpMode(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--mcp"));
}

namespace {

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int runApplication(int argc, char **argv)
{
    const bool headless =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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

    AppDelegate delegate(std::make_unique<SettingsStore>(), createPlatformPowerService(),
                         std::make_shared<SystemClock>(),
                         LifecyclePlatform{createPlatformInstanceLock(), &createPlatformWakeObserver});

    SignalBridge signalBridge;
    QObject::connect(&signalBridge, &SignalBridge::quitRequested, &delegate, &AppDelegate::quitForSignal);
    // The desktop's logout asks the same question as Quit; a refusal cancels the logout when the
    // session manager lets us, as quitting would be cancelled. Otherwise the session manager
    // ends the application, and will-terminate follows.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager &manager) {
                         if (!delegate.applicationShouldTerminate() && manager.allowsInteraction())
                             manager.cancel();
                     });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, [&delegate, headless] {
        delegate.applicationDidFinishLaunching();
        // Said only by the instance that runs: a second copy leaves without a word.
        if (headless && !delegate.isDuplicate())
            std::fputs("Orvane: no display found; running headless without a status item.\n", stderr);
    });

    return QApplication::exec();
}

} // namespace

int runProgram(int argc, char **argv)
{
    if (isMcpMode(argumentList(argc, argv))) {
        runMCPServer();
        return 0;
    }
    return runApplication(argc, argv);
}

} // namespace orvane
