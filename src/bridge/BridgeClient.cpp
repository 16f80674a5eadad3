// SPDX-License-Identifier: MIT
#include "bridge/BridgeClient.h"

#include "agent/UuidText.h"
#include "bridge/BridgeProtocol.h"
#include "bridge/ExchangeDirectory.h"
#include "bridge/ExchangeFiles.h"
#include "common/AppStrings.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"
#include "common/LogCategories.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::BridgeClient {
namespace {

Failure<AgentError> failure(const QString &message)
{
    return Failure(AgentError{message});
}

// Wakes the wait as soon as anything in the exchange directory changes, so that a reply is
// read at once instead of at the next 50 ms look. Without inotify the looks alone remain.
class DirectoryWatch
{
public:
    explicit DirectoryWatch(const QByteArray &directory)
    {
        // wait() reads until the descriptor is empty, so it has to be non-blocking: on a blocking
        // one, the read after the last event would hang past the timeout.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 &&
            ::inotify_add_watch(m_fd, directory.constData(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            ::close(m_fd);
            // From here on a failed watch looks the same as a failed inotify_init1(): wait() sees
            // -1 and merely sleeps.
            m_fd = -1;
        }
    }
    ~DirectoryWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice, the second time perhaps after its number had
    // been given to another file.
    DirectoryWatch(const DirectoryWatch &) = delete;
    DirectoryWatch &operator=(const DirectoryWatch &) = delete;

    // Waits up to `timeoutMs` for a change, then drops whatever events arrived.
    void wait(int timeoutMs)
    {
        // With no descriptors to watch, poll() is a plain sleep of `timeoutMs`.
        if (m_fd < 0) {
            ::poll(nullptr, 0, timeoutMs);
            return;
        }
        pollfd entry{m_fd, POLLIN, 0};
        // A timeout (0) and an interrupting signal (-1) both just return. An early return is
        // harmless, since exchange() looks again and measures its own deadline.
        if (::poll(&entry, 1, timeoutMs) > 0) {
            alignas(inotify_event) char buffer[4096];
            // The events themselves are not looked at; any of them means "look again". Left
            // unread, they would make every later poll() return at once and turn the loop in
            // exchange() into a busy one.
            while (::read(m_fd, buffer, sizeof buffer) > 0) {
            }
        }
    }

private:
    int m_fd = -1;
};

// Holds the exchange directory open for the length of one call, so that both files are
// reached through it and never through a link swapped in for the directory meanwhile.
class DirectoryHandle
{
public:
    // If the last part of `path` is a link or not a directory, the open fails and fd() is -1,
    // which exchange() checks before it writes.
    explicit DirectoryHandle(const QByteArray &path)
        : m_fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {}
    ~DirectoryHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DirectoryHandle(const DirectoryHandle &) = delete;
    DirectoryHandle &operator=(const DirectoryHandle &) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Either file may be missing, for instance a request already consumed; the failed removal is
// ignored.
void removeBoth(const QString &requestPath, const QString &replyPath)
{
    QFile::remove(requestPath);
    QFile::remove(replyPath);
}

} // namespace

// A timeout does not prove that the call had no effect, hence the advice to check the status
// before retrying.
QString timeoutMessage()
{
    return QStringLiteral("Orvane did not respond. Open this app edition and enable Allow agent control. "
                          "Request expired; check status before retrying.");
}

// The size is fixed text here, while the limit applied is `maxReplyBytes`; the two have to change
// together.
QString replyTooLargeMessage()
{
    return QStringLiteral("The reply is larger than 1 MiB and was not sent; the call itself was carried out. "
                          "Cancel schedules you no longer need to make the state smaller.");
}

// The view returned points into `bytes` and lives no longer than they do; decodeReply() copies it.
std::optional<QByteArrayView> writtenResultSlice(QByteArrayView bytes)
{
    // The application writes {"result":{...}} and nothing else for a tool that ran. When the
    // object is in written form, the whole reply is valid JSON with that one member.
    constexpr QByteArrayView prefix = R"({"result":{)";
    if (!bytes.startsWith(prefix) || !bytes.endsWith('}'))
        return std::nullopt;
    // The prefix is 11 bytes long and its last one opens the inner object, so the slice starts at
    // 10 and drops only the outer closing brace: the 18 bytes {"result":{"a":1}} give 7 bytes from
    // 10, {"a":1}. The prefix does not end in a closing brace, so `bytes` has at least 12 bytes
    // here and the length is at least 1.
    const QByteArrayView result = bytes.sliced(prefix.size() - 1, bytes.size() - prefix.size());
    // A second member would leave a slice such as {"a":1},"x":2, which is not one object. This
    // check has to turn that down, so that decodeReply() parses the whole reply instead.
    if (!isInWrittenForm(result))
        return std::nullopt;
    return result;
}

// Valid JSON with neither an error string nor a result object keeps the initial kind, which
// exchange() treats as no reply yet.
ReplyDecoding decodeReply(const QByteArray &bytes, ResultForm form)
{
    ReplyDecoding decoding;
    if (form == ResultForm::Written) {
        if (const std::optional<QByteArrayView> result = writtenResultSlice(bytes)) {
            decoding.kind = ReplyDecoding::Kind::Result;
            decoding.writtenResult = result->toByteArray();
            return decoding;
        }
    }
    const Result<QJsonValue, QString> read = readJson(bytes);
    // Unreadable JSON ends the call rather than being tried again, so a reply must be complete
    // once it can be read under its name.
    if (!read.ok()) {
        decoding.kind = ReplyDecoding::Kind::Error;
        decoding.message = read.error();
        return decoding;
    }
    if (!read->isObject())
        return decoding;
    const QJsonObject reply = read->toObject();
    const QJsonValue error = reply.value(bridge::errorKey);
    // Looked at before the result, so a reply that carries both counts as a failure.
    if (error.isString()) {
        decoding.kind = ReplyDecoding::Kind::Error;
        decoding.message = error.toString();
        return decoding;
    }
    const QJsonValue result = reply.value(bridge::resultKey);
    if (result.isObject()) {
        decoding.kind = ReplyDecoding::Kind::Result;
        if (form == ResultForm::Written)
            decoding.writtenResult = writeJson(result);
        else
            decoding.result = result.toObject();
    }
    return decoding;
}

namespace {

// One tool call through `directory`: the reply that says Result, or the failure.
Result<ReplyDecoding, AgentError> exchange(const QString &directory, const QString &name,
                                           const QJsonObject &arguments, double limitSeconds, ResultForm form,
                                           CallOptions options = {})
{
    if (const Result<void, QString> prepared = prepareExchangeDirectory(directory); !prepared.ok())
        return failure(prepared.error());

    // A new id for each call pairs the reply with its request and keeps simultaneous callers in
    // one directory apart.
    const QString id = uuidText(QUuid::createUuid());
    const QString requestFile = id + QLatin1String(bridge::requestSuffix);
    const QString replyFile = id + QLatin1String(bridge::replySuffix);
    const QString requestPath = directory + QLatin1Char('/') + requestFile;
    const QString replyPath = directory + QLatin1Char('/') + replyFile;

    // "expires" is wall-clock time for the application; the wait itself runs on a monotonic
    // timer so that a clock change cannot stretch or cut it.
    const QDeadlineTimer deadline(static_cast<qint64>(limitSeconds * 1000.0));
    // Seconds with a fraction: a clock at 1700000000500 ms and a limit of 10 give 1700000010.5.
    // AgentBridge::expiryWindow lets this lie at most 15 s ahead, which bounds a useful
    // `limitSeconds`.
    const double expires = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + limitSeconds;

    // Set up before the request is written, so that even an immediate reply leaves an event for
    // the first wait.
    DirectoryWatch watch(QFile::encodeName(directory));

    QJsonObject requestObject{
        {bridge::nameKey, name},
        {bridge::argumentsKey, arguments},
        {bridge::expiresKey, expires},
    };
    if (options.keepPreferences)
        requestObject.insert(bridge::keepPreferencesKey, true);
    // `until` and `whilePid` are sent only along with `keepPreferences`; without it they are
    // dropped silently.
    if (options.keepPreferences && options.until)
        requestObject.insert(bridge::untilKey, *options.until);
    if (options.keepPreferences && options.whilePid)
        requestObject.insert(bridge::whilePidKey, static_cast<double>(*options.whilePid));
    const QByteArray request = writeJson(requestObject);
    const DirectoryHandle handle(QFile::encodeName(directory));
    const QByteArray requestName = QFile::encodeName(requestFile);
    const QByteArray replyName = QFile::encodeName(replyFile);
    qCDebug(lcBridge).noquote() << "tool call" << name << "as request" << id;
    if (handle.fd() < 0 || !writeExchangeFile(handle.fd(), requestName, request)) {
        const QString message =
            AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Could not write the request file %@: %@"),
                               {requestPath, QString::fromLocal8Bit(std::strerror(errno))});
        removeBoth(requestPath, replyPath);
        return failure(message);
    }

    while (!deadline.hasExpired()) {
        if (const std::optional<QByteArray> bytes = readExchangeFile(handle.fd(), replyName, maxReplyBytes)) {
            ReplyDecoding reply = decodeReply(*bytes, form);
            if (reply.kind == ReplyDecoding::Kind::Error) {
                removeBoth(requestPath, replyPath);
                return failure(reply.message);
            }
            if (reply.kind == ReplyDecoding::Kind::Result) {
                removeBoth(requestPath, replyPath);
                return reply;
            }
        } else if (struct stat info{};
                   ::fstatat(handle.fd(), replyName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(info.st_mode) && info.st_size > maxReplyBytes) {
            // Without this branch an oversized reply would pass for a missing one until the
            // deadline, and the caller might repeat a call already carried out.
            removeBoth(requestPath, replyPath);
            return failure(replyTooLargeMessage());
        }
        const qint64 remaining = deadline.remainingTime();
        // Near the end the wait shrinks to what is left, say 12 ms. The lower bound matters
        // because poll() takes a negative timeout as "wait forever".
        watch.wait(static_cast<int>(std::min<qint64>(pollIntervalMs, std::max<qint64>(remaining, 0))));
    }

    // Takes back a request still lying there, now that the caller is told there was no answer.
    removeBoth(requestPath, replyPath);
    qCWarning(lcBridge).noquote() << "no reply to" << name << "from the application within" << limitSeconds
                                  << "s: is Orvane running with agent control on?";
    // The code lets callers tell silence from a failure the application reported.
    return Failure(AgentError{timeoutMessage(), AgentErrorCode::NoAnswer});
}

} // namespace

ToolCallResult callIn(const QString &directory, const QString &name, const QJsonObject &arguments,
                      double limitSeconds, CallOptions options)
{
    const Result<ReplyDecoding, AgentError> reply =
        exchange(directory, name, arguments, limitSeconds, ResultForm::Object, options);
    if (!reply.ok())
        return Failure(reply.error());
    // Filled because ResultForm::Object was asked for; with Written, decodeReply() sets
    // `writtenResult` instead.
    return reply->result;
}

ToolCallResult call(const QString &name, const QJsonObject &arguments, CallOptions options)
{
    return callIn(exchangeDirectory(), name, arguments, timeLimitSeconds, options);
}

WrittenToolResult callWrittenIn(const QString &directory, const QString &name, const QJsonObject &arguments,
                                double limitSeconds)
{
    const Result<ReplyDecoding, AgentError> reply =
        exchange(directory, name, arguments, limitSeconds, ResultForm::Written);
    if (!reply.ok())
        return Failure(reply.error());
    return reply->writtenResult;
}

WrittenToolResult callWritten(const QString &name, const QJsonObject &arguments)
{
    return callWrittenIn(exchangeDirectory(), name, arguments);
}

} // namespace orvane::BridgeClient

namespace orvane {

// Gives an object result the same form callWritten() returns; an error passes through unchanged.
WrittenToolResult writtenToolResult(const ToolCallResult &outcome)
{
    if (!outcome.ok())
        return Failure(outcome.error());
    return writeJson(*outcome);
}

} // namespace orvane
