// SPDX-License-Identifier: MIT
#include "app/ProgramEntry.h"

#include "app/AppDelegate.h"
#include "app/SignalBridge.h"
#include "common/Clock.h"
#include "common/SettingsStore.h"
#include "mcp/McpServer.h"
#include "platform/PlatformServices.h"
#include "session/AppStrings.h"

#include <QApplication>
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
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::fputs("Orvane: no display found; running headless without a status item.\n", stderr);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    AppStrings::installTranslations(app);

    AppDelegate delegate(std::make_unique<SettingsStore>(), createPlatformPowerService(),
                         std::make_shared<SystemClock>());

    SignalBridge signalBridge;
    QObject::connect(&signalBridge, &SignalBridge::quitRequested, &delegate, &AppDelegate::requestQuit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);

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
