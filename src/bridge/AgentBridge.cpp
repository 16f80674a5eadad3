// SPDX-License-Identifier: MIT
#include "bridge/AgentBridge.h"

#include "agent/AgentControl.h"
#include "agent/AwakeService.h"
#include "agent/UuidText.h"
#include "bridge/BridgeClient.h"
#include "bridge/BridgeProtocol.h"
#include "bridge/ExchangeDirectory.h"
#include "bridge/ExchangeFiles.h"
#include "common/AppStrings.h"
#include "common/Clock.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"
#include "common/LogCategories.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

const QString refusalMessage = QStringLiteral("Invalid or expired request; no action taken.");
const QByteArray requestSuffix(bridge::requestSuffix);

// Arrivals (renamed into place or written in place), touches, removals, and the directory's own
// end or move. Creation alone is not enough: a file is only complete when closed.
constexpr uint32_t watchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

double modificationTime(const struct stat &info)
{
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

QJsonObject errorReply(const QString &message)
{
    return QJsonObject{{bridge::errorKey, message}};
}

void removeEntry(int directoryFd, const QString &directory, const QByteArray &name, const struct stat &info)
{
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(directoryFd, name.constData(), 0);
        return;
    }
    // Links inside are removed themselves, never followed.
    QDir(directory + QLatin1Char('/') + QFile::decodeName(name)).removeRecursively();
}

} // namespace

Result<std::unique_ptr<AgentBridge>, AgentError> AgentBridge::create(AgentControl &control,
                                                                     std::shared_ptr<const Clock> clock)
{
    return create(control, std::move(clock), Options{});
}

Result<std::unique_ptr<AgentBridge>, AgentError>
AgentBridge::create(AgentControl &control, std::shared_ptr<const Clock> clock, const Options &options)
{
    const QString directory = options.directory.isEmpty() ? exchangeDirectory() : options.directory;
    if (const auto prepared = prepareExchangeDirectory(directory); !prepared.ok()) {
        qCWarning(lcBridge).noquote() << "agent control unavailable:" << prepared.error();
        return Failure(AgentError{prepared.error()});
    }

    std::unique_ptr<AgentBridge> bridge(new AgentBridge(control, std::move(clock), directory));
    if (options.watchesDirectory)
        bridge->startWatching();
    if (options.startsTimer) {
        // A child of the bridge: it dies with it, so a firing never finds the bridge gone.
        AgentBridge *self = bridge.get();
        self->m_timer = new QTimer(self);
        self->updateCadence();
        connect(&control.service(), &AwakeService::enabledChanged, self, &AgentBridge::updateCadence);
        connect(self->m_timer, &QTimer::timeout, self, [self] { self->scan(true); });
        self->m_timer->start();
    }
    return bridge;
}

AgentBridge::AgentBridge(AgentControl &control, std::shared_ptr<const Clock> clock, QString directory)
    : m_control(control), m_clock(std::move(clock)), m_directory(std::move(directory)),
      m_slice(new QTimer(this))
{
    // Work runs on a zero timer, never straight from the watch's notifier or as a posted call:
    // in one turn of the event loop, posted calls and socket notifiers are dispatched before the
    // timers, so a slice run from either would come on top of one that just ended, and the
    // timers that fell due meanwhile would wait for both.
    m_slice->setSingleShot(true);
    m_slice->setInterval(0);
    connect(m_slice, &QTimer::timeout, this, [this] { scan(true); });
}

AgentBridge::~AgentBridge()
{
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
}

int AgentBridge::scanInterval() const
{
    return m_timer ? m_timer->interval() : 0;
}

void AgentBridge::updateCadence()
{
    if (!m_timer)
        return;
    const int interval = m_control.service().enabled() ? scanIntervalMs
                         : m_watch >= 0                ? watchedIdleScanIntervalMs
                                                       : idleScanIntervalMs;
    // Set only when it changes: setting it restarts the timer.
    if (m_timer->interval() != interval)
        m_timer->setInterval(interval);
}

void AgentBridge::startWatching()
{
    m_watches = true;
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd < 0)
        return; // without notification every scan lists the directory
    m_notifier = new QSocketNotifier(m_inotifyFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        readNotifications();
        sliceSoon();
    });
    ensureWatch();
}

void AgentBridge::ensureWatch()
{
    if (m_inotifyFd < 0 || m_watch >= 0)
        return;
    // The watch ends with the directory; the MCP side may have created it anew.
    m_watch = ::inotify_add_watch(m_inotifyFd, QFile::encodeName(m_directory).constData(), watchedEvents);
    if (m_watch >= 0) {
        // Whatever arrived while nothing watched is found by a whole listing.
        m_known.clear();
        m_listingDue = true;
    }
}

void AgentBridge::readNotifications()
{
    if (m_inotifyFd < 0)
        return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                m_known.clear();
                m_listingDue = true;
                continue;
            }
            if (event->wd != m_watch)
                continue; // a watch given up earlier
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // A moved directory keeps its watch: give it up, so that the path is watched again.
                if (!(event->mask & IN_IGNORED))
                    ::inotify_rm_watch(m_inotifyFd, m_watch);
                m_watch = -1;
                m_known.clear();
                m_listingDue = true;
                continue;
            }
            if (event->len == 0)
                continue; // the directory's own attributes: the next scan checks them anyway
            const QByteArray name(event->name);
            if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                m_known.remove(name);
            else
                enqueue(name);
        }
    }
}

void AgentBridge::enqueue(const QByteArray &name)
{
    m_known.remove(name);
    if (m_pendingNames.contains(name))
        return;
    m_pendingNames.insert(name);
    m_pending.append(name);
}

void AgentBridge::poll()
{
    m_listingDue = true;
    scan(false);
}

void AgentBridge::sliceSoon()
{
    if (!m_slice->isActive())
        m_slice->start();
}

void AgentBridge::scan(bool sliced)
{
    // A scan never returns to the event loop itself, but a tool call may (a nested loop of a
    // platform call): a scan must never start inside another.
    if (m_scanning) {
        // Only take in what the watch says, so that its notifier does not fire again and again.
        readNotifications();
        return;
    }
    // A slice is queued already: it does the work, one slice per turn of the event loop.
    if (sliced && m_slice->isActive())
        return;
    m_scanning = true;
    // The scan may find that the watch ended, or set it up again.
    const auto finished = qScopeGuard([this] {
        m_scanning = false;
        updateCadence();
    });
    ++m_scanCount;
    QDeadlineTimer budget = sliced ? QDeadlineTimer(sliceBudgetMs) : QDeadlineTimer(QDeadlineTimer::Forever);

    const QByteArray path = QFile::encodeName(m_directory);
    const int directoryFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directoryFd < 0) {
        // Gone (or replaced by a link): once it is back, everything in it is new.
        readNotifications();
        m_pending.clear();
        m_pendingNames.clear();
        m_known.clear();
        m_listingDue = true;
        return;
    }
    // What the watch said first: it may say that it ended, and the directory is watched anew.
    readNotifications();
    if (m_watches)
        ensureWatch();
    if (!directoryIsPrivate(directoryFd)) {
        ::close(directoryFd);
        return;
    }
    // A little early rather than one tick late: the timer's firings jitter around the interval.
    const bool listingInterval =
        !m_sinceListing.isValid() || m_sinceListing.elapsed() >= listingIntervalMs - scanIntervalMs / 2;
    if (m_watch < 0 || m_listingDue || listingInterval)
        listEntries(directoryFd);

    while (!m_pending.isEmpty()) {
        if (budget.hasExpired()) {
            sliceSoon();
            break;
        }
        const QByteArray name = m_pending.takeFirst();
        m_pendingNames.remove(name);
        examine(directoryFd, name);
    }
    ::close(directoryFd);
}

bool AgentBridge::directoryIsPrivate(int directoryFd)
{
    struct stat info
    {
    };
    const bool isPrivate = ::fstat(directoryFd, &info) == 0 && S_ISDIR(info.st_mode) &&
                           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    if (isPrivate == !m_refused)
        return isPrivate;
    m_refused = !isPrivate;
    // Said once per change, not at every scan.
    if (m_refused) {
        std::fprintf(stderr, "orvane: %s\n",
                     qPrintable(AppStrings::format(
                         QT_TRANSLATE_NOOP("Localizable",
                                           "The folder %@ is no longer private to you; agent requests wait "
                                           "until only you can use it."),
                         {m_directory})));
    } else {
        // Anything that arrived while refused is looked at now.
        m_listingDue = true;
        m_known.clear();
    }
    return isPrivate;
}

void AgentBridge::listEntries(int directoryFd)
{
    const int listingFd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0)
        return;
    DIR *listing = ::fdopendir(listingFd);
    if (!listing) {
        ::close(listingFd);
        return;
    }
    m_listingDue = false;
    m_sinceListing.start();
    // With a watch, entries examined before are left alone until they may have aged out; the
    // watch reports every change to them. Without one, each listing examines everything.
    const bool trustsKnown = m_watch >= 0;
    const double now = m_clock->now();
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        const QByteArray key = QByteArray::fromRawData(name, qsizetype(std::strlen(name)));
        if (trustsKnown) {
            const auto known = m_known.constFind(key);
            if (known != m_known.constEnd() && now - *known <= ageLimit)
                continue;
        }
        if (!m_pendingNames.contains(key))
            enqueue(QByteArray(name));
    }
    ::closedir(listing);
}

void AgentBridge::examine(int directoryFd, const QByteArray &name)
{
    struct stat info
    {
    };
    if (::fstatat(directoryFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        m_known.remove(name); // gone since it was reported
        return;
    }
    const double modified = modificationTime(info);
    if (m_clock->now() - modified > ageLimit) {
        removeEntry(directoryFd, m_directory, name, info);
        m_known.remove(name);
        return;
    }
    if (name.endsWith(requestSuffix)) {
        const QByteArray stem = name.chopped(requestSuffix.size());
        if (parseUuidText(QString::fromLatin1(stem))) {
            // Only the user's own requests are carried out: another account may have planted one
            // while the folder stood open. Such an entry, and one that is no regular file (never
            // opened: opening a device can have effects of its own), goes unread.
            if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
                qCWarning(lcBridge) << "removed a request that is not a file of this user:" << name;
                removeEntry(directoryFd, m_directory, name, info);
                m_known.remove(name);
                return;
            }
            if (info.st_size <= maxRequestSize) {
                handleRequest(directoryFd, name, stem);
                return;
            }
        }
    }
    m_known.insert(name, modified);
}

void AgentBridge::handleRequest(int directoryFd, const QByteArray &name, const QByteArray &stem)
{
    const OwnedExchangeRead read = readOwnedExchangeFile(directoryFd, name, maxRequestSize, ::geteuid());
    if (read.foreign) {
        qCWarning(lcBridge) << "removed a request that is not a file of this user:" << name;
        ::unlinkat(directoryFd, name.constData(), 0);
        return;
    }
    const std::optional<QByteArray> &request = read.bytes;
    if (!request)
        return;
    // Consumed from here on, whatever happens: a request is carried out at most once.
    ::unlinkat(directoryFd, name.constData(), 0);

    // Most calls answer at once, while the scan's directory is still open; a call that waits for
    // the power service answers later, and its reply opens the directory anew.
    const QPointer<AgentBridge> self(this);
    const auto openDirectory = std::make_shared<int>(directoryFd);
    replyFor(*request, [self, stem, openDirectory](const QJsonObject &reply) {
        if (self)
            self->writeReply(*openDirectory, stem, reply);
    });
    *openDirectory = -1;
}

void AgentBridge::writeReply(int directoryFd, const QByteArray &stem, const QJsonObject &reply)
{
    QByteArray bytes = writeJson(reply, JsonStyle::Compact);
    // The client never reads a larger reply: it would wait for one until its time limit.
    if (bytes.size() > BridgeClient::maxReplyBytes)
        bytes = writeJson(errorReply(BridgeClient::replyTooLargeMessage()), JsonStyle::Compact);

    const bool ownDirectory = directoryFd < 0;
    if (ownDirectory) {
        directoryFd = ::open(QFile::encodeName(m_directory).constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (directoryFd < 0) {
            qCWarning(lcBridge) << "could not open the exchange directory to answer request" << stem;
            return;
        }
    }
    // A failed write leaves nothing behind; the MCP side then runs into its time limit.
    qCDebug(lcBridge) << "request" << stem << "answered";
    if (!writeExchangeFile(directoryFd, stem + bridge::replySuffix, bytes))
        qCWarning(lcBridge) << "could not write the reply to request" << stem;
    if (ownDirectory)
        ::close(directoryFd);
}

void AgentBridge::replyFor(const QByteArray &request, ReplyHandler handler)
{
    const Result<QJsonValue, QString> parsed = readJson(request);
    if (!parsed.ok())
        return handler(errorReply(parsed.error()));
    if (!parsed->isObject())
        return handler(errorReply(refusalMessage));
    const QJsonObject object = parsed->toObject();
    const QJsonValue expires = object.value(bridge::expiresKey);
    const QJsonValue name = object.value(bridge::nameKey);
    const QJsonValue arguments = object.value(bridge::argumentsKey);
    if (!expires.isDouble() || !(expires.toDouble() > m_clock->now()) ||
        !(expires.toDouble() <= m_clock->now() + expiryWindow) || !name.isString() || !arguments.isObject())
        return handler(errorReply(refusalMessage));

    ToolCallOptions options;
    options.keepPreferences = object.value(bridge::keepPreferencesKey) == QJsonValue(true);
    // The command line's own keys, only beside keep_preferences, as the command line writes them.
    if (options.keepPreferences) {
        const QJsonValue until = object.value(bridge::untilKey);
        const QJsonValue pid = object.value(bridge::whilePidKey);
        if ((!until.isUndefined() && !until.isDouble()) ||
            (!pid.isUndefined() && (!pid.isDouble() || pid.toDouble() != std::floor(pid.toDouble()) ||
                                    pid.toDouble() < 1 || pid.toDouble() > 4194304.0)))
            return handler(errorReply(refusalMessage));
        if (until.isDouble())
            options.until = until.toDouble();
        if (pid.isDouble())
            options.whilePid = static_cast<qint64>(pid.toDouble());
    }
    m_control.callTool(
        name.toString(), arguments.toObject(), m_clock->now(),
        [handler = std::move(handler)](const ToolCallResult &result) {
            if (!result.ok())
                return handler(errorReply(result.error().message()));
            handler(QJsonObject{{bridge::resultKey, result.value()}});
        },
        options);
}

} // namespace orvane
