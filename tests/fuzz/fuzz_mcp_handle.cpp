// SPDX-License-Identifier: MIT
// One MCP input line through the JSON-RPC dispatch.
#include "common/JsonReader.h"
#include "mcp/McpProtocol.h"

#include <cstdint>
#include <cstdlib>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    int calls = 0;
    // Echoes the arguments back, so that the tool-result writer sees fuzzed values too.
    const auto toolCall = [&calls](const QString &name, const QJsonObject &arguments) {
        ++calls;
        if (name == QLatin1String("turn_off"))
            return WrittenToolResult(Failure(AgentError{QStringLiteral("refused")}));
        return writtenToolResult(arguments);
    };
    const std::optional<QByteArray> reply = MCPProtocol::handle(message, toolCall);
    if (calls > 1)
        std::abort();
    if (reply) {
        // Every reply is one line of JSON that our own strict reader accepts.
        if (reply->contains('\n') || !readJson(*reply).ok())
            std::abort();
    } else if (calls != 0) {
        std::abort(); // a tool ran for a message that got no answer
    }
    return 0;
}
