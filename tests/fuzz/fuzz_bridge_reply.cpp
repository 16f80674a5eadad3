// SPDX-License-Identifier: MIT
// The bytes of a reply file from the exchange directory, as the bridge client decodes them.
#include "bridge/BridgeClient.h"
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
    if (decoding.kind == Kind::Result)
        (void)writeJson(decoding.result); // the result goes on to the MCP writer
    return 0;
}
