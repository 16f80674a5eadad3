// SPDX-License-Identifier: MIT
#include "platform/PlatformServices.h"

#include "common/AppIdentity.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/BusHoldReader.h"
#include "platform/linux/FileInstanceLock.h"
#include "platform/linux/FreedesktopNotifier.h"
#include "platform/linux/KeeperPowerService.h"
#include "platform/linux/LogindWakeObserver.h"
#include "platform/linux/PidfdProcessWatch.h"
#include "platform/linux/UPowerBatteryMonitor.h"

#include <QDBusConnection>

namespace orvane {

// Puts together the Linux services the application runs on. The power service, the instance lock
// and the process watch are built right here, while the others are handed over as functions that
// build a new object at each call. The bus connections are therefore asked for only when such a
// function runs, not during this call.
PlatformServices createPlatformServices(const QString &lockDirectory)
{
    // One lock name in the shared folder, whichever runtime folder (or host) each instance has; the
    // socket that hands over to the running instance stays in the runtime folder.
    const QString applicationId = AppIdentity::applicationId();
    // With a private runtime folder such as /run/user/1000 the socket is named after the
    // application id alone. In the cache folder the host name is appended, so hosts that share a
    // home directory get separate sockets.
    const auto [socketDirectory, socketName] = FileInstanceLock::defaultLocation(applicationId);
    return PlatformServices{
        std::make_shared<KeeperPowerService>(KeeperPowerService::locateKeeper()),
        std::make_unique<FileInstanceLock>(FileInstanceLock::Paths{
            lockDirectory + QLatin1Char('/') + applicationId + QStringLiteral(".lock"),
            socketDirectory + QLatin1Char('/') + socketName + QStringLiteral(".socket"),
            socketDirectory + QLatin1Char('/') + socketName + QStringLiteral(".lock")}),
        [] { return std::make_unique<LogindWakeObserver>(QDBusConnection::systemBus()); },
        [] { return std::make_unique<AutostartLoginItem>(); },
        [] { return std::make_unique<UPowerBatteryMonitor>(QDBusConnection::systemBus()); },
        [] { return std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus()); },
        std::make_shared<PidfdProcessWatch>(),
        [] {
            return std::make_unique<BusHoldReader>(QDBusConnection::systemBus(),
                                                   QDBusConnection::sessionBus());
        },
    };
}

} // namespace orvane
