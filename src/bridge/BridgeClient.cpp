// SPDX-License-Identifier: MIT
#include "bridge/BridgeClient.h"

#include "bridge/ExchangeDirectory.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::AgentBridgeClient {
namespace {

// Wakes the wait as soon as anything in the exchange directory changes, so that a reply is
// read at once instead of at the next 50 ms look. Without inotify the looks alone remain.
class DirectoryWatch
{
public:
    explicit DirectoryWatch(const QByteArray &directory)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 &&
            ::inotify_add_watch(m_fd, directory.constData(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~DirectoryWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DirectoryWatch(const DirectoryWatch &) = delete;
    DirectoryWatch &operator=(const DirectoryWatch &) = delete;

    // Waits up to `timeoutMs` for a change, then drops whatever events arrived.
    void wait(int timeoutMs)
    {
        if (m_fd < 0) {
            ::poll(nullptr, 0, timeoutMs);
            return;
        }
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) > 0) {
            alignas(inotify_event) char buffer[4096];
            while (::read(m_fd, buffer, sizeof buffer) > 0) {
            }
        }
    }

private:
    int m_fd = -1;
};

// Reads a file of the exchange directory whole, without following links or blocking on a FIFO,
// only when it is a regular file of sensible size. Any failure means "no reply yet".
std::optional<QByteArray> readUntrustedFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> content;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxReplyBytes) {
        QByteArray bytes;
        bytes.resize(static_cast<qsizetype>(maxReplyBytes) + 1);
        qsizetype filled = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
            if (n > 0) {
                filled += n;
                if (filled > maxReplyBytes)
                    break; // grew while being read
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                bytes.truncate(filled);
                content = std::move(bytes);
            }
            break;
        }
    }
    ::close(fd);
    return content;
}

void removeBoth(const QString &requestPath, const QString &replyPath)
{
    QFile::remove(requestPath);
    QFile::remove(replyPath);
}

} // namespace

QString timeoutMessage()
{
    return QStringLiteral("Orvane did not respond. Open this app edition and enable Allow agent control. "
                          "Request expired; check status before retrying.");
}

ReplyDecoding decodeReply(const QByteArray &bytes)
{
    ReplyDecoding decoding;
    const JsonReadResult read = readJson(bytes);
    if (!read.isValid()) {
        decoding.kind = ReplyDecoding::Kind::Error;
        decoding.message = *read.error;
        return decoding;
    }
    if (!read.value.isObject())
        return decoding;
    const QJsonObject reply = read.value.toObject();
    const QJsonValue error = reply.value(QLatin1String("error"));
    if (error.isString()) {
        decoding.kind = ReplyDecoding::Kind::Error;
        decoding.message = error.toString();
        return decoding;
    }
    const QJsonValue result = reply.value(QLatin1String("result"));
    if (result.isObject()) {
        decoding.kind = ReplyDecoding::Kind::Result;
        decoding.result = result.toObject();
    }
    return decoding;
}

ToolCallResult callIn(const QString &directory, const QString &name, const QJsonObject &arguments,
                      double limitSeconds)
{
    if (std::optional<QString> failure = prepareExchangeDirectory(directory))
        return ToolCallResult::failure(*failure);

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString requestPath = directory + QLatin1Char('/') + id + QStringLiteral(".request");
    const QString replyPath = directory + QLatin1Char('/') + id + QStringLiteral(".reply");
    const QByteArray nativeReplyPath = QFile::encodeName(replyPath);

    // "expires" is wall-clock time for the application; the wait itself runs on a monotonic
    // timer so that a clock change cannot stretch or cut it.
    const QDeadlineTimer deadline(static_cast<qint64>(limitSeconds * 1000.0));
    const double expires = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + limitSeconds;

    DirectoryWatch watch(QFile::encodeName(directory));

    const QByteArray request = writeJson(QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("arguments"), arguments},
        {QStringLiteral("expires"), expires},
    });
    QSaveFile file(requestPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(request) != request.size() || !file.commit()) {
        const QString message =
            QStringLiteral("Could not write the request file %1: %2").arg(requestPath, file.errorString());
        removeBoth(requestPath, replyPath);
        return ToolCallResult::failure(message);
    }

    while (!deadline.hasExpired()) {
        if (const std::optional<QByteArray> bytes = readUntrustedFile(nativeReplyPath)) {
            const ReplyDecoding reply = decodeReply(*bytes);
            if (reply.kind == ReplyDecoding::Kind::Error) {
                removeBoth(requestPath, replyPath);
                return ToolCallResult::failure(reply.message);
            }
            if (reply.kind == ReplyDecoding::Kind::Result) {
                removeBoth(requestPath, replyPath);
                return ToolCallResult::success(reply.result);
            }
        }
        const qint64 remaining = deadline.remainingTime();
        watch.wait(static_cast<int>(std::min<qint64>(pollIntervalMs, std::max<qint64>(remaining, 0))));
    }

    removeBoth(requestPath, replyPath);
    return ToolCallResult::failure(timeoutMessage());
}

ToolCallResult call(const QString &name, const QJsonObject &arguments)
{
    return callIn(exchangeDirectory(), name, arguments);
}

} // namespace orvane::AgentBridgeClient
