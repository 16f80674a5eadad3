// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <optional>

namespace orvane {

/// Reads the entry `name` of the directory `directoryFd` (AT_FDCWD for a path) whole, treating it
/// as untrusted: opened without following links, without blocking on a FIFO and without taking a
/// terminal; only a regular file of at most `maxBytes` bytes is read (checked before reading, and
/// again if it grows while being read). Nothing for anything else or on any failure.
std::optional<QByteArray> readExchangeFile(int directoryFd, const QByteArray &name, qint64 maxBytes);

/// What `readExchangeFile` found when it also asks for the file's owner.
struct OwnedExchangeRead
{
    std::optional<QByteArray> bytes;
    /// The opened entry was no regular file, or belonged to someone other than `owner`: it is
    /// nobody's message to us, and was not read.
    bool foreign = false;
};

/// `readExchangeFile`, reading only a regular file that `owner` owns, as the opened file says
/// (so that an entry swapped after a look at its name is caught as well).
OwnedExchangeRead readOwnedExchangeFile(int directoryFd, const QByteArray &name, qint64 maxBytes, uint owner);

/// Writes `bytes` as the entry `name` of the directory `directoryFd` by atomic replace: a hidden
/// temporary file (mode 0600, created exclusively, never ending in ".request") renamed over
/// `name`, so a reader sees no file or the whole file. No disk flush: the files live for seconds,
/// and a flush costs milliseconds per message.
bool writeExchangeFile(int directoryFd, const QByteArray &name, const QByteArray &bytes);

} // namespace orvane
