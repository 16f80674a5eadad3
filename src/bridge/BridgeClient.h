// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AgentError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

/// A tool call's answer in the form the MCP server puts into its own: the result object exactly as
/// `writeJson` writes it in the compact style, or the failure.
using WrittenToolResult = Result<QByteArray, AgentError>;

/// `outcome` with its result object written by `writeJson`.
WrittenToolResult writtenToolResult(const ToolCallResult &outcome);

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

/// How the application is to carry a call out, beyond the tool's own arguments.
struct CallOptions
{
    /// A session this call starts leaves the saved duration and display choice as they are, and
    /// an absent display choice means the saved one (the command line's calls).
    bool keepPreferences = false;
    /// With `keepPreferences`: a turn_on ends at this time (seconds since the epoch).
    std::optional<double> until = std::nullopt;
    /// With `keepPreferences`: a turn_on holds while this process lives.
    std::optional<qint64> whilePid = std::nullopt;
};

/// Sends `name` and `arguments` to the application through `exchangeDirectory()` and gives its
/// reply, or the time-out message after at most about five seconds. Leaves no file behind.
ToolCallResult call(const QString &name, const QJsonObject &arguments, CallOptions options = {});

/// `call` on a given directory and time limit (tests and benchmarks).
ToolCallResult callIn(const QString &directory, const QString &name, const QJsonObject &arguments,
                      double limitSeconds = timeLimitSeconds, CallOptions options = {});

/// `call` for the MCP server, which needs the result only as bytes: a result the application wrote
/// in written form (`isInWrittenForm`) is taken from the reply as it is, any other is decoded and
/// written again. Both give the same bytes.
WrittenToolResult callWritten(const QString &name, const QJsonObject &arguments);

/// `callWritten` on a given directory and time limit (tests and benchmarks).
WrittenToolResult callWrittenIn(const QString &directory, const QString &name, const QJsonObject &arguments,
                                double limitSeconds = timeLimitSeconds);

/// What a reply's decoding gives for the tool's result.
enum class ResultForm
{
    Object,  ///< the object, in `ReplyDecoding::result`
    Written, ///< its bytes as `writeJson` writes them, in `ReplyDecoding::writtenResult`
};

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
    QJsonObject result;       ///< with `ResultForm::Object`
    QByteArray writtenResult; ///< with `ResultForm::Written`
    QString message;
};

/// Decodes the bytes of a reply file: a string "error" wins over an object "result"; anything
/// else that is JSON means "keep waiting". A result is given in `form` only; the other member
/// stays empty.
ReplyDecoding decodeReply(const QByteArray &bytes, ResultForm form = ResultForm::Object);

/// The result's bytes in a reply that is `{"result":` and an object in written form
/// (`isInWrittenForm`) and `}`, and nothing else: the bytes that decoding the reply and writing
/// its result would give. Nothing for any other reply, which has to be decoded. Points into
/// `bytes`.
std::optional<QByteArrayView> writtenResultSlice(QByteArrayView bytes);

} // namespace BridgeClient
} // namespace orvane
