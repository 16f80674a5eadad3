// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AgentError.h"
#include "common/Result.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace orvane {

class AgentControl;
class Clock;

/// The application's end of the file exchange with `orvane --mcp`. A directory watch (inotify)
/// names each entry that arrives or changes, and only those are looked at; a scan timer picks up
/// what the watch reported, four times a second while agent control is on (schedules run from the
/// service's own timer, whether or not the bridge serves).
/// While it is off, requests are refused at once through the watch: the
/// timer then only applies the age rule, every ten seconds, or once a second while no watch holds.
/// A whole listing, which applies the age rule and finds what no watch reported (file systems
/// without change notification), runs at most once a second. What the watch reports is looked at
/// in the next turn of the event loop, and requests are answered in slices of at most
/// `sliceBudgetMs`, one slice per turn, so that a burst never holds up the event loop. Main thread
/// only.
///
/// Everything in the directory is untrusted: a request is read only if it is a regular file of at
/// most `maxRequestSize` bytes, opened without following links and without blocking, so that a
/// FIFO, device, directory or link named like a request can never stall or steer the application.
/// The directory itself is checked at every scan (owner and mode, on the open directory): one that
/// has become reachable by other users is not served until it is private again.
class AgentBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr int scanIntervalMs = 250;
    /// The scan interval while agent control is off and no watch reports the directory's changes
    /// (none could be set up, or the directory went away).
    static constexpr int idleScanIntervalMs = 1000;
    /// The scan interval while agent control is off and the watch reports every change: what it
    /// reports is looked at at once, so the timer only applies the age rule and checks that the
    /// watch still holds.
    static constexpr int watchedIdleScanIntervalMs = 10000;
    /// Whole listings of the directory at most this often, whatever the watch reports.
    static constexpr int listingIntervalMs = 1000;
    /// How long one slice of work may keep the event loop before others get their turn.
    static constexpr int sliceBudgetMs = 20;
    /// Entries last modified longer ago than this are removed, whatever their name.
    static constexpr double ageLimit = 60.0;
    /// How far ahead of now a request's "expires" may lie.
    static constexpr double expiryWindow = 15.0;
    static constexpr qint64 maxRequestSize = 65536;

    struct Options
    {
        /// Empty: `exchangeDirectory()`.
        QString directory;
        /// Watch the directory, and scan as soon as it changes. Without a watch, every scan lists
        /// and examines the whole directory.
        bool watchesDirectory = true;
        /// Scan on the timer; tests call `poll()` themselves.
        bool startsTimer = true;
    };

    /// A running bridge, or the directory's failure when it cannot be created or is unsafe.
    static Result<std::unique_ptr<AgentBridge>, AgentError>
    create(AgentControl &control, std::shared_ptr<const Clock> clock, const Options &options);
    static Result<std::unique_ptr<AgentBridge>, AgentError> create(AgentControl &control,
                                                                   std::shared_ptr<const Clock> clock);
    ~AgentBridge() override;

    /// One whole scan, without slices: every entry the watch reported (or, without a watch, every
    /// entry) is examined before it returns. Never fails; a failure only skips the entry it concerns.
    void poll();

    QString directory() const { return m_directory; }
    /// The scans run so far (benchmarks and tests look at the cadence).
    quint64 scanCount() const { return m_scanCount; }
    /// Whether the last scan found the directory private to this user (and so served it).
    bool isServing() const { return !m_refused; }
    /// The current interval of the scan timer; 0 without a timer.
    int scanInterval() const;

    using ReplyHandler = std::function<void(const QJsonObject &)>;
    /// Hands the reply document for the bytes of one request, read at the clock's current time,
    /// to `handler`: at once, or once a call that waits for the power service has its outcome.
    /// The request must already be consumed: this carries the call out.
    void replyFor(const QByteArray &request, ReplyHandler handler);

private:
    AgentBridge(AgentControl &control, std::shared_ptr<const Clock> clock, QString directory);
    void startWatching();
    void ensureWatch();
    void readNotifications();
    void scan(bool sliced);
    /// Sets the scan timer's interval for agent control's state and the watch's.
    void updateCadence();
    bool directoryIsPrivate(int directoryFd);
    void listEntries(int directoryFd);
    void enqueue(const QByteArray &name);
    void examine(int directoryFd, const QByteArray &name);
    void handleRequest(int directoryFd, const QByteArray &name, const QByteArray &stem);
    void sliceSoon();
    /// Writes the reply file, into `directoryFd` when it is still open (-1: opened here).
    void writeReply(int directoryFd, const QByteArray &stem, const QJsonObject &reply);

    AgentControl &m_control;
    std::shared_ptr<const Clock> m_clock;
    QString m_directory;
    QTimer *m_timer = nullptr;
    /// The next slice of work: after what the watch reported, or of a scan out of its budget.
    QTimer *m_slice = nullptr;
    bool m_watches = false;
    int m_inotifyFd = -1;
    int m_watch = -1;
    QSocketNotifier *m_notifier = nullptr;
    /// Entries still to examine, in the order they were reported.
    QList<QByteArray> m_pending;
    QSet<QByteArray> m_pendingNames;
    /// Entries examined and left in place, with their modification time: a listing does not look
    /// at them again until the age rule may apply, and the watch reports when they change.
    QHash<QByteArray, double> m_known;
    bool m_listingDue = true;
    QElapsedTimer m_sinceListing;
    bool m_refused = false;
    bool m_scanning = false;
    quint64 m_scanCount = 0;
};

} // namespace orvane
