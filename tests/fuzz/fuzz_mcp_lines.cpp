// SPDX-License-Identifier: MIT
// A whole standard input through the bounded line reader and the dispatch.
#include "mcp/McpServer.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int input = ::memfd_create("mcp-input", MFD_CLOEXEC);
    if (input < 0 || output < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(input, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    ::lseek(input, 0, SEEK_SET);
    serveMcpLines(input, output, [](const QString &, const QJsonObject &arguments) {
        return ToolCallResult::success(arguments);
    });
    ::close(input);
    return 0;
}
