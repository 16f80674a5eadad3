// SPDX-License-Identifier: MIT
// A whole standard input through the bounded line reader and the dispatch.
//
// Mutating raw bytes never grows a line to the 65,536-byte limit, so the input is a small program
// that builds standard input from repeated pieces: a first byte of 0 takes the rest as it is;
// otherwise the input is a list of chunks, each <count: 2 bytes><length: 1 byte><piece>, the piece
// written count × 8 times. A few bytes then make lines just below, at and past the limit, with or
// without their newline, and JSON around them.
#include "mcp/McpServer.h"

#include <QByteArray>

#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace orvane;

namespace {

// Several lines past the limit, small enough to keep the rate up.
constexpr qsizetype maxInput = 140000;

QByteArray expand(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    if (data[0] == 0)
        return QByteArray(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    QByteArray input;
    size_t at = 1;
    while (at + 3 <= size && input.size() < maxInput) {
        const qsizetype count = ((qsizetype(data[at]) << 8) | data[at + 1]) * 8;
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        const QByteArray piece(reinterpret_cast<const char *>(data + at + 3), static_cast<qsizetype>(length));
        at += 3 + length;
        if (piece.isEmpty())
            continue;
        for (qsizetype i = 0; i < count && input.size() < maxInput; ++i)
            input += piece;
    }
    return input.left(maxInput);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int input = ::memfd_create("mcp-input", MFD_CLOEXEC);
    if (input < 0 || output < 0)
        return 0;
    const QByteArray bytes = expand(data, size);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(input, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::lseek(input, 0, SEEK_SET);
    serveMCPLines(input, output,
                  [](const QString &, const QJsonObject &arguments) { return writtenToolResult(arguments); });
    ::close(input);
    return 0;
}
