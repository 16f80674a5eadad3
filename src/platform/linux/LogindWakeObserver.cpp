// SPDX-License-Identifier: MIT
#include "platform/linux/LogindWakeObserver.h"

namespace orvane {
namespace {

// Turns logind's sleep signal into didWake. The constructor subscribes on the given bus and keeps
// the outcome in m_observing, which the destructor reads to undo only a subscription that was
// made; both use these same strings.
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString signalName = QStringLiteral("PrepareForSleep");

} // namespace

LogindWakeObserver::LogindWakeObserver(QDBusConnection bus, QObject *parent)
    : WakeObserver(parent), m_bus(std::move(bus))
{
    // Naming the service makes the connection accept the signal from logind's owner only.
    m_observing = m_bus.isConnected() &&
                  m_bus.connect(service, path, interface, signalName, this, SLOT(onPrepareForSleep(bool)));
}

LogindWakeObserver::~LogindWakeObserver()
{
    if (m_observing)
        m_bus.disconnect(service, path, interface, signalName, this, SLOT(onPrepareForSleep(bool)));
}

void LogindWakeObserver::onPrepareForSleep(bool goingToSleep)
{
    // logind sends true before sleeping and false after resuming, so one sleep cycle yields one
    // didWake.
    if (!goingToSleep)
        Q_EMIT didWake();
}

} // namespace orvane
