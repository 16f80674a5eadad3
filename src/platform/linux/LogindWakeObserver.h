// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WakeObserver.h"

#include <QDBusConnection>

namespace orvane {

/// Wake notification from logind: `PrepareForSleep(false)` on the system bus, accepted only from
/// the owner of org.freedesktop.login1.
class LogindWakeObserver final : public WakeObserver
{
    Q_OBJECT

public:
    explicit LogindWakeObserver(QDBusConnection bus, QObject *parent = nullptr);
    ~LogindWakeObserver() override;

    /// Whether the subscription was accepted by the bus connection.
    bool isObserving() const { return m_observing; }

private Q_SLOTS:
    void onPrepareForSleep(bool goingToSleep);

private:
    QDBusConnection m_bus;
    bool m_observing = false;
};

} // namespace orvane
