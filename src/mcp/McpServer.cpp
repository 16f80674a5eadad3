// SPDX-License-Identifier: MIT
#include "mcp/McpServer.h"

#include "bridge/BridgeClient.h"

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace orvane {
namespace {

// Splits a byte stream into lines without ever holding more than one line of the allowed length
// (plus a carriage return) and one read buffer.
class BoundedLineReader
{
public:
    explicit BoundedLineReader(int fd) : m_fd(fd) { m_buffer.resize(qsizetype{64} * 1024); }

    // The next line without its line end, or nothing at end of input. Over-long lines are
    // dropped here, so the caller never sees them.
    std::optional<QByteArray> next()
    {
        for (;;) {
            if (m_start == m_end && !fill()) {
                if (m_eof && (!m_line.isEmpty() || m_skipping)) {
                    // The last line had no line end.
                    const bool drop = m_skipping;
                    m_skipping = false;
                    QByteArray line = std::exchange(m_line, QByteArray());
                    if (!drop && line.size() <= MCPProtocol::maxLineBytes)
                        return line;
                }
                return std::nullopt;
            }
            const char *begin = m_buffer.constData() + m_start;
            const auto *newline = static_cast<const char *>(std::memchr(begin, '\n', m_end - m_start));
            const qsizetype chunk = newline ? newline - begin : m_end - m_start;
            if (!m_skipping) {
                // One byte more than the limit may be a carriage return before the line feed.
                if (m_line.size() + chunk > MCPProtocol::maxLineBytes + 1) {
                    m_skipping = true;
                    m_line.clear();
                    m_line.squeeze();
                } else {
                    m_line.append(begin, chunk);
                }
            }
            m_start += chunk;
            if (!newline)
                continue;
            ++m_start; // the line feed
            if (m_skipping) {
                m_skipping = false;
                continue;
            }
            QByteArray line = std::exchange(m_line, QByteArray());
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.size() > MCPProtocol::maxLineBytes)
                continue;
            return line;
        }
    }

private:
    bool fill()
    {
        if (m_eof)
            return false;
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buffer.data(), static_cast<size_t>(m_buffer.size()));
            if (n > 0) {
                m_start = 0;
                m_end = n;
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            m_eof = true; // end of input, or an input that cannot be read any more
            return false;
        }
    }

    int m_fd;
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qsizetype m_end = 0;
    QByteArray m_line;
    bool m_skipping = false;
    bool m_eof = false;
};

// Replaces bytes that are not UTF-8 by U+FFFD. A replacement is never shorter than what it
// replaces, so the length limit can be applied to the raw line first.
QByteArray sanitizedUtf8(const QByteArray &line)
{
    for (const char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(line).toUtf8();
    }
    return line;
}

bool writeLine(int fd, const QByteArray &reply)
{
    char newline = '\n';
    iovec parts[2] = {{const_cast<char *>(reply.constData()), static_cast<size_t>(reply.size())},
                      {&newline, 1}};
    size_t total = static_cast<size_t>(reply.size()) + 1;
    iovec *part = parts;
    int count = 2;
    while (total > 0) {
        const ssize_t n = ::writev(fd, part, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        total -= static_cast<size_t>(n);
        auto written = static_cast<size_t>(n);
        while (count > 0 && written >= part->iov_len) {
            written -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char *>(part->iov_base) + written;
            part->iov_len -= written;
        }
    }
    return true;
}

} // namespace

void serveMCPLines(int inFd, int outFd, const MCPProtocol::ToolCall &toolCall)
{
    BoundedLineReader reader(inFd);
    while (const std::optional<QByteArray> raw = reader.next()) {
        const QByteArray line = sanitizedUtf8(*raw);
        if (line.size() > MCPProtocol::maxLineBytes)
            continue;
        if (const std::optional<QByteArray> reply = MCPProtocol::handle(line, toolCall)) {
            if (!writeLine(outFd, *reply))
                return; // nobody reads the replies any more
        }
    }
}

void runMCPServer()
{
    // A closed standard output must end the server through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    serveMCPLines(STDIN_FILENO, STDOUT_FILENO, &BridgeClient::callWritten);
}

} // namespace orvane
