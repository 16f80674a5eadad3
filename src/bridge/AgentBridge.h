// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AgentResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QTimer;

namespace orvane {

class AgentControl;
class Clock;

/// The application's end of the file exchange with `orvane --mcp`: scans the exchange directory
/// four times a second and whenever it changes, first running due schedules, then removing stale
/// entries and answering each waiting request through the agent control. Main thread only.
///
/// Everything in the directory is untrusted: a request is read only if it is a regular file of at
/// most `maxRequestSize` bytes, opened without following links and without blocking, so that a
/// FIFO, device, directory or link named like a request can never stall or steer the application.
class AgentBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr int scanIntervalMs = 250;
    /// Entries last modified longer ago than this are removed, whatever their name.
    static constexpr double ageLimit = 60.0;
    /// How far ahead of now a request's "expires" may lie.
    static constexpr double expiryWindow = 15.0;
    static constexpr qint64 maxRequestSize = 65536;

    struct Options
    {
        /// Empty: `exchangeDirectory()`.
        QString directory;
        /// Also scan as soon as the directory changes, not only on the timer.
        bool watchesDirectory = true;
        /// Scan every `scanIntervalMs`; tests call `poll()` themselves.
        bool startsTimer = true;
    };

    /// A running bridge, or the directory's failure when it cannot be created or is unsafe.
    static AgentResult<std::unique_ptr<AgentBridge>>
    create(AgentControl &control, std::shared_ptr<const Clock> clock, Options options);
    static AgentResult<std::unique_ptr<AgentBridge>> create(AgentControl &control,
                                                            std::shared_ptr<const Clock> clock);
    ~AgentBridge() override;

    /// One scan. Never fails; a failure only skips the entry it concerns.
    void poll();

    QString directory() const { return m_directory; }
    /// The scans run so far (benchmarks and tests look at the cadence).
    quint64 scanCount() const { return m_scanCount; }

    /// The reply document for the bytes of one request read at the clock's current time. The
    /// request must already be consumed: this carries the call out.
    QJsonObject replyFor(const QByteArray &request);

private:
    AgentBridge(AgentControl &control, std::shared_ptr<const Clock> clock, QString directory);
    void startWatching();
    void scanSoon();
    void scanEntries();
    void handleRequest(int directoryFd, const QByteArray &name, const QByteArray &stem);

    AgentControl &m_control;
    std::shared_ptr<const Clock> m_clock;
    QString m_directory;
    QTimer *m_timer = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    bool m_scanning = false;
    bool m_scanQueued = false;
    quint64 m_scanCount = 0;
};

} // namespace orvane
