// SPDX-License-Identifier: MIT
#include "mcp/McpProtocol.h"

#include "agent/ToolCatalogue.h"
#include "common/AppIdentity.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"
#include "common/PlatformWording.h"

#include <QJsonArray>

namespace orvane::MCPProtocol {
namespace {

enum class RpcError
{
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
};

QString errorMessage(RpcError error)
{
    switch (error) {
    case RpcError::ParseError:
        return QStringLiteral("Parse error");
    case RpcError::InvalidRequest:
        return QStringLiteral("Invalid request");
    case RpcError::MethodNotFound:
        return QStringLiteral("Method not found");
    case RpcError::InvalidParams:
        return QStringLiteral("Invalid tool or arguments");
    }
    return {};
}

QByteArray errorReply(RpcError error, const QJsonValue &id)
{
    return writeJson(QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), static_cast<int>(error)},
                                              {QStringLiteral("message"), errorMessage(error)}}},
    });
}

QByteArray resultReply(const QJsonValue &id, const QJsonObject &result)
{
    return writeJson(QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("result"), result},
    });
}

// The same bytes as `resultReply` for a result already written: the members in key order.
QByteArray resultReplyBytes(const QJsonValue &id, const QByteArray &result)
{
    QByteArray reply = QByteArrayLiteral("{\"id\":");
    reply.reserve(result.size() + 64);
    reply += writeJson(id);
    reply += QByteArrayLiteral(",\"jsonrpc\":\"2.0\",\"result\":");
    reply += result;
    reply += '}';
    return reply;
}

QJsonObject initializeResult(const QJsonObject &params)
{
    const QJsonValue requested = params.value(QLatin1String("protocolVersion"));
    QString version = latestProtocolVersion();
    if (requested.isString() && supportedProtocolVersions().contains(requested.toString()))
        version = requested.toString();
    QString serverVersion = AppIdentity::shortVersion();
    if (serverVersion.isEmpty())
        serverVersion = QStringLiteral("1.2");
    return QJsonObject{
        {QStringLiteral("protocolVersion"), version},
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
        {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("orvane")},
                                                   {QStringLiteral("version"), serverVersion}}},
        {QStringLiteral("instructions"), instructions()},
    };
}

QJsonObject textContent(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

// The result of a tool that ran, as `resultReply` would write it, from the tool's object as
// writeJson writes it: those bytes serve both as the text content and as the structured content,
// and in the server they mostly come straight from the application's reply. With a hundred
// schedules, decoding the object and writing it three times was most of the MCP side's cost of a
// call.
QByteArray toolResultBytes(const QByteArray &structured)
{
    QByteArray bytes;
    bytes.reserve(2 * structured.size() + 96);
    // Members in key order: content, isError, structuredContent; in the content: text, type.
    bytes += QByteArrayLiteral("{\"content\":[{\"text\":");
    appendJsonString(bytes, structured);
    bytes += QByteArrayLiteral(",\"type\":\"text\"}],\"isError\":false,\"structuredContent\":");
    bytes += structured;
    bytes += '}';
    return bytes;
}

// The written result of a tool call, or the error that refuses the call before any tool runs.
std::optional<QByteArray> callTool(const QJsonObject &params, const ToolCall &toolCall)
{
    const QJsonValue name = params.value(QLatin1String("name"));
    if (!name.isString() || !findTool(toolCatalogue(), name.toString()))
        return std::nullopt;
    QJsonObject arguments;
    if (params.contains(QLatin1String("arguments"))) {
        const QJsonValue given = params.value(QLatin1String("arguments"));
        if (!given.isObject())
            return std::nullopt;
        arguments = given.toObject();
    }

    const WrittenToolResult outcome = toolCall(name.toString(), arguments);
    if (outcome.ok())
        return toolResultBytes(*outcome);
    return writeJson(QJsonObject{
        {QStringLiteral("content"), QJsonArray{textContent(outcome.error().message())}},
        {QStringLiteral("isError"), true},
    });
}

} // namespace

QString latestProtocolVersion()
{
    return QStringLiteral("2025-11-25");
}

QStringList supportedProtocolVersions()
{
    return {QStringLiteral("2025-11-25"), QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26"),
            QStringLiteral("2024-11-05")};
}

QString instructions()
{
    return QString::fromUtf8(PlatformWording::mcpInstructions);
}

std::optional<QByteArray> handle(const QByteArray &message, const ToolCall &toolCall)
{
    const Result<QJsonValue, QString> read = readJson(message);
    if (!read.ok() || !read->isObject())
        return errorReply(RpcError::ParseError, QJsonValue::Null);
    const QJsonObject request = read->toObject();

    const bool hasId = request.contains(QLatin1String("id"));
    const QJsonValue id = hasId ? request.value(QLatin1String("id")) : QJsonValue(QJsonValue::Null);

    const QJsonValue jsonrpc = request.value(QLatin1String("jsonrpc"));
    if (!jsonrpc.isString() || jsonrpc.toString() != QLatin1String("2.0"))
        return errorReply(RpcError::InvalidRequest, id);
    const QJsonValue method = request.value(QLatin1String("method"));
    if (!method.isString())
        return errorReply(RpcError::InvalidRequest, id);

    if (!hasId)
        return std::nullopt; // a notification: nothing is carried out

    const QJsonValue paramsValue = request.value(QLatin1String("params"));
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();

    const QString name = method.toString();
    if (name == QLatin1String("initialize"))
        return resultReply(id, initializeResult(params));
    if (name == QLatin1String("ping"))
        return resultReply(id, QJsonObject());
    if (name == QLatin1String("tools/list"))
        return resultReplyBytes(id, toolsListResult());
    if (name == QLatin1String("tools/call")) {
        if (const std::optional<QByteArray> result = callTool(params, toolCall))
            return resultReplyBytes(id, *result);
        return errorReply(RpcError::InvalidParams, id);
    }
    return errorReply(RpcError::MethodNotFound, id);
}

} // namespace orvane::MCPProtocol
