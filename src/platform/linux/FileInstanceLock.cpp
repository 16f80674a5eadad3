// SPDX-License-Identifier: MIT
#include "platform/linux/FileInstanceLock.h"

#include "common/AppStrings.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");
constexpr int reachTimeoutMs = 1000;

// The lock's folder, made private when missing; false when it is not (and cannot become) a folder.
bool makeLockDirectory(const QString &path)
{
    if (!QFileInfo::exists(path) && QDir().mkpath(path))
        ::chmod(QFile::encodeName(path).constData(), 0700);
    return QFileInfo(path).isDir();
}

const char *const cannotOpenText =
    QT_TRANSLATE_NOOP("Localizable", "Orvane cannot start: its instance lock %@ cannot be used (%@).");
const char *const notAFileText =
    QT_TRANSLATE_NOOP("Localizable", "Orvane cannot start: its instance lock %@ is not a regular file.");
const char *const otherOwnerText =
    QT_TRANSLATE_NOOP("Localizable", "Orvane cannot start: its instance lock %@ belongs to another user.");

} // namespace

FileInstanceLock::FileInstanceLock(const QString &directory, const QString &name, QObject *parent)
    : FileInstanceLock(Paths{directory + QLatin1Char('/') + name + QStringLiteral(".lock"),
                             directory + QLatin1Char('/') + name + QStringLiteral(".socket")},
                       parent)
{}

FileInstanceLock::FileInstanceLock(Paths paths, QObject *parent)
    : InstanceLock(parent), m_lockFilePath(std::move(paths.lockFilePath)),
      m_socketPath(std::move(paths.socketPath)), m_fallbackLockFilePath(std::move(paths.fallbackLockFilePath))
{}

FileInstanceLock::~FileInstanceLock()
{
    delete m_server; // removes the socket file while the lock is still held
    m_server = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileInstanceLock::claim()
{
    if (m_fd >= 0)
        return true;
    m_unavailableReason.clear();
    // Without its folder there is no exchange directory to serve either; the stand-in still keeps
    // such launches to one.
    if (!makeLockDirectory(QFileInfo(m_lockFilePath).path()) && !m_fallbackLockFilePath.isEmpty() &&
        makeLockDirectory(QFileInfo(m_fallbackLockFilePath).path()))
        m_lockFilePath = m_fallbackLockFilePath;
    const QByteArray path = QFile::encodeName(m_lockFilePath);
    // A lock that cannot be taken guards nothing: running anyway would let a second copy serve the
    // same exchange directory, so this launch gives up and says why.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        m_unavailableReason =
            error == ELOOP || error == EISDIR
                ? AppStrings::format(notAFileText, {m_lockFilePath})
                : AppStrings::format(cannotOpenText,
                                     {m_lockFilePath, QString::fromLocal8Bit(std::strerror(error))});
        return false;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        m_unavailableReason =
            AppStrings::format(S_ISREG(info.st_mode) ? otherOwnerText : notAFileText, {m_lockFilePath});
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            m_unavailableReason = AppStrings::format(
                cannotOpenText, {m_lockFilePath, QString::fromLocal8Bit(std::strerror(error))});
        return false;
    }
    m_fd = fd;
    // Later launches may run with another runtime folder: they learn the socket from here.
    const QByteArray content =
        QByteArray::number(qint64(::getpid())) + '\n' + QFile::encodeName(m_socketPath) + '\n';
    if (::ftruncate(m_fd, 0) == 0) [[maybe_unused]]
        const ssize_t written = ::pwrite(m_fd, content.constData(), size_t(content.size()), 0);
    listenForReopen();
    return true;
}

void FileInstanceLock::listenForReopen()
{
    // Holding the lock makes any socket file left there by a crashed instance ours to replace.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one short message is understood; anything longer or different is dropped.
                if (socket->bytesAvailable() < reopenMessage.size())
                    return;
                const QByteArray message = socket->read(reopenMessage.size());
                socket->disconnectFromServer();
                if (message == reopenMessage)
                    Q_EMIT reopenRequested();
            });
        }
    });
}

QString FileInstanceLock::runningInstanceSocket() const
{
    QFile lockFile(m_lockFilePath);
    if (lockFile.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = lockFile.read(8192).split('\n');
        QString socket = QFile::decodeName(lines.value(1));
        if (QDir::isAbsolutePath(socket))
            return socket;
    }
    return m_socketPath;
}

bool FileInstanceLock::askRunningInstanceToReopen()
{
    QLocalSocket socket;
    socket.connectToServer(runningInstanceSocket());
    if (!socket.waitForConnected(reachTimeoutMs))
        return false;
    socket.write(reopenMessage);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(reachTimeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    return true;
}

} // namespace orvane
