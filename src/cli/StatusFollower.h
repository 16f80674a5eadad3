// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/BusState.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdio>
#include <optional>

namespace orvane::cli {

/// How `orvane status --follow` writes each line.
enum class FollowFormat
{
    Text,   ///< a sentence
    Json,   ///< the status object of `status --json`, with "running" and "agent_control"
    Waybar, ///< what Waybar's custom module reads with `return-type: json`
};

/// The status object of `status --json` for a state read from the session bus.
QJsonObject busStatusPayload(const BusState &state);

/// The line for `state` (none: Orvane is not running), without its line feed. Times are local
/// clock times, which stay true until the next change; nothing counts down.
QString followLine(const std::optional<BusState> &state, FollowFormat format, double now);

/// Writes a line at the start and at every change of the running application's state, as the
/// session bus announces it, and goes on across the application's ends and starts. Nothing is
/// polled: between changes the follower sleeps.
class StatusFollower : public QObject
{
    Q_OBJECT

public:
    StatusFollower(QDBusConnection connection, FollowFormat format, std::FILE *out,
                   QObject *parent = nullptr);

    /// Watches the bus and writes the first line.
    void start();

private Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated);

private:
    void refresh();
    void write();

    QDBusConnection m_connection;
    FollowFormat m_format;
    std::FILE *m_out;
    /// Every property as last read or announced; empty while the application does not run.
    QVariantMap m_properties;
    bool m_running = false;
    QString m_lastLine;
    bool m_wroteLine = false;
};

} // namespace orvane::cli
