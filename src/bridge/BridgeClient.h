// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AgentError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

/// The MCP process's end of the exchange directory: hands one tool call to the running
/// application and waits, blocking, for its reply. Needs no bridge instance.
namespace BridgeClient {

/// How long one call waits for its reply; also the lifetime written into the request.
inline constexpr double timeLimitSeconds = 5.0;
/// Pause between looks for the reply when the directory reports no change.
inline constexpr int pollIntervalMs = 50;
/// Reply files larger than this are never read (a real reply is a few kilobytes). The
/// application writes an error reply instead of a larger one, and the client answers a larger
/// file with the same error instead of waiting for its time limit.
inline constexpr qint64 maxReplyBytes = qint64{1024} * 1024;

QString timeoutMessage();
/// The error of a reply over `maxReplyBytes`.
QString replyTooLargeMessage();

/// Sends `name` and `arguments` to the application through `exchangeDirectory()` and gives its
/// reply, or the time-out message after at most about five seconds. Leaves no file behind.
ToolCallResult call(const QString &name, const QJsonObject &arguments);

/// `call` on a given directory and time limit (tests and benchmarks).
ToolCallResult callIn(const QString &directory, const QString &name, const QJsonObject &arguments,
                      double limitSeconds = timeLimitSeconds);

/// What one reply file says.
struct ReplyDecoding
{
    enum class Kind
    {
        KeepWaiting, ///< no usable member: the call waits on until its deadline
        Result,      ///< an object "result"
        Error,       ///< a string "error", or a file that is not JSON (then `message` is the reader's)
    };
    Kind kind = Kind::KeepWaiting;
    QJsonObject result;
    QString message;
};

/// Decodes the bytes of a reply file: a string "error" wins over an object "result"; anything
/// else that is JSON means "keep waiting".
ReplyDecoding decodeReply(const QByteArray &bytes);

} // namespace BridgeClient
} // namespace orvane
