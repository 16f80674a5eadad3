// SPDX-License-Identifier: MIT
#include "bridge/ExchangeFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Reads and writes the small files of an exchange directory, relative to an open directory
// descriptor. Both public readers go through one routine, which opens the entry first and judges
// it by the descriptor, so the checks and the reading concern the same file whatever happens to
// the name meanwhile. The writer fills a temporary file beside the target and renames it into
// place as its last step.
OwnedExchangeRead readEntry(int directoryFd, const QByteArray &name, qint64 maxBytes,
                            std::optional<uint> owner)
{
    const int fd =
        ::openat(directoryFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A link is refused by O_NOFOLLOW: not a regular file either.
        return OwnedExchangeRead{std::nullopt, owner && errno == ELOOP};
    }
    OwnedExchangeRead result;
    struct stat info
    {
    };
    const bool examined = ::fstat(fd, &info) == 0;
    // The owner test comes before the size test, so an oversized file of another user counts as
    // foreign, while an oversized one of the right owner just yields no bytes.
    if (examined && owner && (!S_ISREG(info.st_mode) || info.st_uid != *owner))
        result.foreign = true;
    else if (examined && S_ISREG(info.st_mode) && info.st_size <= maxBytes) {
        // One byte more than allowed tells a file that grew after fstat.
        QByteArray bytes(static_cast<qsizetype>(maxBytes) + 1, Qt::Uninitialized);
        qsizetype total = 0;
        bool failed = false;
        // A read may return less than asked, so it repeats until end of file or a full buffer.
        // With `maxBytes` 100 the buffer holds 101: a file that grew to 150 stops at 101 and is
        // rejected below, one of exactly 100 ends with a read of 0 and is accepted.
        while (total < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            total += n;
        }
        if (!failed && total <= maxBytes) {
            bytes.truncate(total);
            result.bytes = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

} // namespace

std::optional<QByteArray> readExchangeFile(int directoryFd, const QByteArray &name, qint64 maxBytes)
{
    return readEntry(directoryFd, name, maxBytes, std::nullopt).bytes;
}

OwnedExchangeRead readOwnedExchangeFile(int directoryFd, const QByteArray &name, qint64 maxBytes, uint owner)
{
    return readEntry(directoryFd, name, maxBytes, owner);
}

bool writeExchangeFile(int directoryFd, const QByteArray &name, const QByteArray &bytes)
{
    // Only a name that is taken again right after its removal leads to another attempt; every
    // other outcome returns from within the loop.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray temporary = '.' + name + ".tmp-" + QByteArray::number(quint64(::getpid())) + '-' +
                                     QByteArray::number(attempt);
        const auto create = [&] {
            // O_EXCL makes the open fail on an existing entry, links included, so the bytes never
            // go into a file that someone else prepared.
            return ::openat(directoryFd, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        };
        int fd = create();
        if (fd < 0 && errno == EEXIST) {
            // A leftover of an earlier process with this id: ours to replace, and the same name is
            // tried again (moving on to the next would let eight leftovers block every write).
            ::unlinkat(directoryFd, temporary.constData(), 0);
            fd = create();
        }
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // made again meanwhile by someone else
            return false;
        }
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n =
                ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += n;
        }
        // The close comes first in the condition so that the descriptor is released even after a
        // short write, and an error reported only at closing also counts as failure.
        const bool complete = ::close(fd) == 0 && written == bytes.size();
        // Both names are in the same directory, hence on one file system, which the atomic rename
        // needs. If it fails, the temporary file is removed and an existing `name` stays as it
        // was.
        if (complete && ::renameat(directoryFd, temporary.constData(), directoryFd, name.constData()) == 0)
            return true;
        ::unlinkat(directoryFd, temporary.constData(), 0);
        return false;
    }
    return false;
}

} // namespace orvane
