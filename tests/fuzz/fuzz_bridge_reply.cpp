// SPDX-License-Identifier: MIT
// The bytes of a reply file from the exchange directory, as the bridge client decodes them.
#include "bridge/BridgeClient.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"

#include <cstdint>
#include <cstdlib>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const BridgeClient::ReplyDecoding decoding = BridgeClient::decodeReply(bytes);
    using Kind = BridgeClient::ReplyDecoding::Kind;
    if (decoding.kind == Kind::Error && decoding.message.isNull())
        std::abort();

    // The MCP server's form: the same outcome, and the result as writing the decoded one gives it,
    // whether copied from the reply or written again.
    const BridgeClient::ReplyDecoding written =
        BridgeClient::decodeReply(bytes, BridgeClient::ResultForm::Written);
    if (written.kind != decoding.kind || written.message != decoding.message || !written.result.isEmpty())
        std::abort();
    if (decoding.kind == Kind::Result && written.writtenResult != writeJson(decoding.result))
        std::abort();
    if (decoding.kind != Kind::Result && !written.writtenResult.isEmpty())
        std::abort();

    if (isInWrittenForm(bytes)) {
        const Result<QJsonValue, QString> read = readJson(bytes);
        if (!read.ok() || writeJson(*read) != bytes)
            std::abort();
    }
    return 0;
}
