// SPDX-License-Identifier: MIT
#pragma once

#include "platform/InstanceLock.h"

#include <QString>

class QLocalServer;

namespace orvane {

/// The instance lock as an advisory lock (`flock`) on a file in a private folder of the user; the
/// kernel drops it when the process ends, so a crashed instance never blocks the next launch.
/// A local socket, whose path the holder writes into the lock file, lets later launches ask the
/// running instance to show itself.
///
/// The application locks in the folder that holds its exchange directory: instances that would
/// serve the same exchange directory meet at the same file whatever their environment (runtime
/// folder or none, a data folder reached through a symbolic link), while the socket stays in the
/// runtime folder, where a socket belongs.
class FileInstanceLock final : public InstanceLock
{
    Q_OBJECT

public:
    /// `directory` must be private to the user; the lock file and the socket are named after
    /// `name` (the application identifier).
    FileInstanceLock(const QString &directory, const QString &name, QObject *parent = nullptr);
    /// The lock file at `lockFilePath` (its folder created private when missing), the socket at
    /// `socketPath`. When the lock's folder cannot exist (something that is not a folder stands in
    /// its way), the lock at `fallbackLockFilePath` stands in, if there is one.
    struct Paths
    {
        QString lockFilePath;
        QString socketPath;
        QString fallbackLockFilePath = {};
    };
    explicit FileInstanceLock(Paths paths, QObject *parent = nullptr);
    ~FileInstanceLock() override;

    bool claim() override;
    bool askRunningInstanceToReopen() override;
    QString unavailableReason() const override { return m_unavailableReason; }

    QString lockFilePath() const { return m_lockFilePath; }
    QString socketPath() const { return m_socketPath; }

    /// `$XDG_RUNTIME_DIR` when it is a private folder of this user; else a private folder in the
    /// user's cache, with the host name added to `name` because a home folder may be shared by
    /// several machines. Returns the folder and the name to use.
    static std::pair<QString, QString> defaultLocation(const QString &applicationId);

private:
    void listenForReopen();
    QString runningInstanceSocket() const;

    QString m_lockFilePath;
    QString m_socketPath;
    QString m_fallbackLockFilePath;
    QString m_unavailableReason;
    int m_fd = -1;
    QLocalServer *m_server = nullptr;
};

} // namespace orvane
