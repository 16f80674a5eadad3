// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AwakeService.h"
#include "bridge/BusState.h"
#include "common/Result.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <memory>

class QTimer;

namespace orvane {

/// The running application's door on the session bus: serves `app.orvane.Orvane1` at
/// `/app/orvane/Orvane` under the name `app.orvane.Orvane` over the application's `AwakeService`.
/// Reads are always answered; TurnOn and TurnOff go through the service, which refuses them while
/// agent control is off. Every change of a property is announced once with `PropertiesChanged`
/// (changes within one turn of the event loop in one signal); the session's second ticks, which
/// change no property, send nothing. Main thread only.
///
/// Messages are handled here rather than by a generated adaptor, so that a call with arguments of
/// the wrong types gets this interface's own error and not a bare "unknown method".
class SessionBusApi : public QDBusVirtualObject
{
    Q_OBJECT

public:
    /// Publishes the object and claims the name on `connection`; the failure's text when the bus
    /// is not there or the name is taken.
    static Result<std::unique_ptr<SessionBusApi>, QString> create(AwakeService &service,
                                                                  QDBusConnection connection);
    ~SessionBusApi() override;

    /// The state the bus sees now.
    BusState state() const;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    SessionBusApi(AwakeService &service, QDBusConnection connection);
    void announceChanges();
    void turnOn(const QDBusMessage &message, const QDBusConnection &connection, quint32 minutes,
                bool keepDisplayAwake);
    /// Answers `message` with the outcome of a command.
    static AwakeService::Settled settledReply(const QDBusMessage &message, const QDBusConnection &connection);

    AwakeService &m_service;
    QDBusConnection m_connection;
    BusState m_announced;
    QTimer *m_announce = nullptr;
    bool m_ownsName = false;
};

} // namespace orvane
