// SPDX-License-Identifier: MIT
#include "platform/linux/PidfdProcessWatch.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane {
namespace {

// Keeps one pidfd and one notifier for each watched process id, and reports an end only after its
// entry has left the map. A process is entered only while it still runs and its real user is the
// one running this program. An end is noticed by the notifier or by checkNow; both lead to
// endWatch, which drops the entry through unwatch and then emits. The poll here returns at once,
// and a poll that fails counts as still running.
bool hasEnded(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

// The real user id from /proc/PID/status; none when it cannot be read.
std::optional<uid_t> realUser(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // For "Uid: 1000 0 0 0" the first field, 1000, is the real user; the effective one comes
        // second.
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint uid = fields.value(0).toUInt(&ok);
        return ok ? std::optional<uid_t>(uid) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

PidfdProcessWatch::~PidfdProcessWatch()
{
    // Each notifier goes before its descriptor is closed, so none ever looks at a closed one.
    for (auto &[pid, watched] : m_watched) {
        delete watched.notifier;
        ::close(watched.fd);
    }
}

Result<QString, ProcessWatch::Refusal> PidfdProcessWatch::watch(qint64 pid)
{
    // Checked before the narrowing cast below: with a 32-bit pid_t, 4294967297 would turn into
    // process 1.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return Failure(Refusal::NotFound);
    // A live watch is kept and only its name is read again. An ended one whose notifier has not
    // fired yet falls through, since its number may belong to a new process.
    if (const auto found = m_watched.find(pid); found != m_watched.end() && !hasEnded(found->second.fd)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                              : QString::number(pid);
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0)
        return Failure(errno == ESRCH || errno == EINVAL ? Refusal::NotFound : Refusal::Failed);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Read through the number, then checked against the pidfd: while the process still runs, the
    // number is still its own, and what was read belongs to it.
    const std::optional<uid_t> owner = realUser(pid);
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name =
        comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
    if (hasEnded(fd) || !owner) {
        ::close(fd);
        return Failure(Refusal::NotFound);
    }
    if (*owner != ::getuid()) {
        ::close(fd);
        return Failure(Refusal::OtherUser);
    }
    // Clears an ended entry under the same number, whose descriptor and notifier the assignment
    // below would otherwise leak.
    unwatch(pid);
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, pid] { endWatch(pid); });
    m_watched[pid] = Watched{fd, notifier};
    return name.isEmpty() ? QString::number(pid) : name;
}

void PidfdProcessWatch::unwatch(qint64 pid)
{
    const auto found = m_watched.find(pid);
    if (found == m_watched.end())
        return;
    found->second.notifier->setEnabled(false);
    // Deleted later because this may run inside the notifier's own activated signal.
    found->second.notifier->deleteLater();
    ::close(found->second.fd);
    m_watched.erase(found);
}

void PidfdProcessWatch::endWatch(qint64 pid)
{
    if (!m_watched.count(pid))
        return;
    unwatch(pid);
    // Emitted last, so a slot may watch the same number again.
    Q_EMIT ended(pid);
}

void PidfdProcessWatch::checkNow()
{
    // Collected first, because endWatch erases from the map being walked.
    QList<qint64> gone;
    for (const auto &[pid, watched] : m_watched) {
        if (hasEnded(watched.fd))
            gone << pid;
    }
    for (const qint64 pid : gone)
        endWatch(pid);
}

} // namespace orvane
