// SPDX-License-Identifier: MIT
#include "bridge/AgentBridge.h"

#include "agent/AgentControl.h"
#include "agent/UuidText.h"
#include "bridge/ExchangeDirectory.h"
#include "bridge/ExchangeFiles.h"
#include "common/Clock.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

const QString refusalMessage = QStringLiteral("Invalid or expired request; no action taken.");
const QByteArray requestExtension = QByteArrayLiteral(".request");

double modificationTime(const struct stat &info)
{
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

QJsonObject errorReply(const QString &message)
{
    return QJsonObject{{QStringLiteral("error"), message}};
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

AgentResult<std::unique_ptr<AgentBridge>> AgentBridge::create(AgentControl &control,
                                                              std::shared_ptr<const Clock> clock)
{
    return create(control, std::move(clock), Options{});
}

AgentResult<std::unique_ptr<AgentBridge>>
AgentBridge::create(AgentControl &control, std::shared_ptr<const Clock> clock, Options options)
{
    const QString directory = options.directory.isEmpty() ? exchangeDirectory() : options.directory;
    if (const auto failure = prepareExchangeDirectory(directory))
        return AgentError{*failure};

    std::unique_ptr<AgentBridge> bridge(new AgentBridge(control, std::move(clock), directory));
    if (options.watchesDirectory)
        bridge->startWatching();
    if (options.startsTimer) {
        // A child of the bridge: it dies with it, so a firing never finds the bridge gone.
        bridge->m_timer = new QTimer(bridge.get());
        bridge->m_timer->setInterval(scanIntervalMs);
        connect(bridge->m_timer, &QTimer::timeout, bridge.get(), &AgentBridge::poll);
        bridge->m_timer->start();
    }
    return bridge;
}

AgentBridge::AgentBridge(AgentControl &control, std::shared_ptr<const Clock> clock, QString directory)
    : m_control(control), m_clock(std::move(clock)), m_directory(std::move(directory))
{}

AgentBridge::~AgentBridge() = default;

void AgentBridge::startWatching()
{
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AgentBridge::scanSoon);
    m_watcher->addPath(m_directory);
}

void AgentBridge::scanSoon()
{
    // A burst of changes (temporary file, rename, our own reply) needs one scan, not one each.
    if (m_scanQueued)
        return;
    m_scanQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_scanQueued)
                poll();
        },
        Qt::QueuedConnection);
}

void AgentBridge::poll()
{
    // Nothing in a scan returns to the event loop, but a scan must never start inside another.
    if (m_scanning)
        return;
    m_scanning = true;
    m_scanQueued = false;
    ++m_scanCount;
    m_control.runDueSchedules(m_clock->now());
    scanEntries();
    m_scanning = false;
}

void AgentBridge::scanEntries()
{
    const QByteArray path = QFile::encodeName(m_directory);
    const int directoryFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directoryFd < 0)
        return;
    DIR *listing = ::fdopendir(directoryFd);
    if (!listing) {
        ::close(directoryFd);
        return;
    }
    // The inotify watch ends with the directory; the MCP side may have created it anew.
    if (m_watcher && m_watcher->directories().isEmpty())
        m_watcher->addPath(m_directory);

    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }

    for (const QByteArray &name : std::as_const(names)) {
        struct stat info
        {
        };
        const bool known = ::fstatat(directoryFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!known)
            continue; // gone since the listing
        if (m_clock->now() - modificationTime(info) > ageLimit) {
            removeEntry(directoryFd, m_directory, name, info);
            continue;
        }
        if (!name.endsWith(requestExtension))
            continue;
        const QByteArray stem = name.chopped(requestExtension.size());
        if (!parseUuidText(QString::fromLatin1(stem)))
            continue;
        // Never open anything but a regular file: opening a device can have effects of its own.
        if (!S_ISREG(info.st_mode) || info.st_size > maxRequestSize)
            continue;
        handleRequest(directoryFd, name, stem);
    }
    ::closedir(listing);
}

void AgentBridge::handleRequest(int directoryFd, const QByteArray &name, const QByteArray &stem)
{
    const auto request = readExchangeFile(directoryFd, name, maxRequestSize);
    if (!request)
        return;
    // Consumed from here on, whatever happens: a request is carried out at most once.
    ::unlinkat(directoryFd, name.constData(), 0);

    // A failed write leaves nothing behind; the MCP side then runs into its time limit.
    writeExchangeFile(directoryFd, stem + ".reply", writeJson(replyFor(*request), JsonStyle::Compact));
}

QJsonObject AgentBridge::replyFor(const QByteArray &request)
{
    const JsonReadResult parsed = readJson(request);
    if (!parsed.isValid())
        return errorReply(*parsed.error);
    if (!parsed.value.isObject())
        return errorReply(refusalMessage);
    const QJsonObject object = parsed.value.toObject();
    const QJsonValue expires = object.value(QStringLiteral("expires"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    if (!expires.isDouble() || !(expires.toDouble() > m_clock->now()) ||
        !(expires.toDouble() <= m_clock->now() + expiryWindow) || !name.isString() || !arguments.isObject())
        return errorReply(refusalMessage);

    const auto result = m_control.callTool(name.toString(), arguments.toObject(), m_clock->now());
    if (!result)
        return errorReply(result.error().message());
    return QJsonObject{{QStringLiteral("result"), result.value()}};
}

} // namespace orvane
