// SPDX-License-Identifier: MIT
#include "platform/linux/FileInstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "platform/RunningInstance.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;

// Runs the instance lock against real files, sockets and processes in a temporary folder: a second
// claim is refused while the first holds, a refused launch can ask the running one to reopen, and
// a lock that cannot be taken is reported as blocked. Launches are mostly played by several
// FileInstanceLock objects in this one process, built on the same paths so that they compete for
// the same lock file. Reopen requests arrive through the event loop, so the tests wait on a signal
// spy's count instead of reading it at once. A test with a _data partner runs once per row of it.
class TestFileInstanceLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this slot by its name and calls it before each test function and each data
    // row, so no lock or socket file is carried over from one run to the next.
    void init();

    void secondClaimIsRefusedUntilTheFirstEnds();
    void lockOfADeadProcessDoesNotCount();
    void leftoverFilesOfACrashedInstanceAreReused();
    void reopenReachesTheRunningInstance();
    void reopenIgnoresOtherMessages_data();
    void reopenIgnoresOtherMessages();
    void reopenWithoutRunningInstanceFails();
    void launchesWithOtherRuntimeFoldersMeetAtTheSharedLock();
    void lockThatCannotBeTakenServesNobody_data();
    void lockThatCannotBeTakenServesNobody();
    void lockWithoutItsFolderUsesTheStandIn();
    void defaultLocation_data();
    void defaultLocation();

private:
    // Owns the current folder. Replacing the pointer deletes the previous folder with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileInstanceLock::init()
{
    // The new folder is made before the assignment destroys the old one, so two successive runs do
    // not share a path.
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test function that would have followed.
    QVERIFY(m_dir->isValid());
}

// Both claims come from one process, so the lock has to belong to the object and not to the
// process. Classic fcntl record locks, which a process holds as a whole, would let the second
// claim through.
void TestFileInstanceLock::secondClaimIsRefusedUntilTheFirstEnds()
{
    // Held by pointer so that the first instance can be ended in the middle of the test.
    auto first = std::make_unique<FileInstanceLock>(m_dir->path(), QStringLiteral("app.test.Id"));
    FileInstanceLock second(m_dir->path(), QStringLiteral("app.test.Id"));
    // Same folder, other name: the two must not get in each other's way.
    FileInstanceLock otherApplication(m_dir->path(), QStringLiteral("app.test.Other"));

    QVERIFY(first->claim());
    QVERIFY(first->claim()); // claiming again is harmless
    QVERIFY(!second.claim());
    QVERIFY(otherApplication.claim());

    // Read through a separate handle while the claim is still held, so the text must already have
    // been written out and not be waiting in a buffer.
    QFile lockFile(first->lockFilePath());
    QVERIFY(lockFile.open(QIODevice::ReadOnly));
    // The holder's pid, then the socket on which it listens.
    QCOMPARE(lockFile.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                     QFile::encodeName(first->socketPath()) + '\n');
    // The mask keeps the read and write bits of group and others. Mode 0600 leaves nothing and
    // passes; 0640 would leave ReadGroup and fail.
    QCOMPARE(lockFile.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    // Destroying the holder gives up the lock, and the object that was refused before can then
    // claim without being rebuilt.
    first.reset();
    QVERIFY(second.claim());
}

void TestFileInstanceLock::lockOfADeadProcessDoesNotCount()
{
    // Another process holds the lock (util-linux flock), then dies without cleaning up.
    FileInstanceLock lock(m_dir->path(), QStringLiteral("app.test.Id"));
    QProcess holder;
    // With --no-fork, flock turns into the shell, and exec turns the shell into sleep, so the
    // process started here is itself the holder. A child in between would inherit the open lock
    // file and keep the lock after the kill below.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("--exclusive"), QStringLiteral("--no-fork"), lock.lockFilePath(),
                  QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo locked; exec sleep 600")});
    QVERIFY(holder.waitForStarted());
    // The shell runs once flock has the lock, so its output shows that the lock is held. Claiming
    // without this wait could win the race.
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readAll(), QByteArray("locked\n"));
    QVERIFY(!lock.claim());

    // The kill signal cannot be caught, so the holder gets no chance to tidy up. Waiting for its
    // end ensures that the kernel has dropped the lock before the next claim.
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    // The file outlives its holder, so its mere existence must not count as a running instance.
    QVERIFY(QFile::exists(lock.lockFilePath()));
    QVERIFY(lock.claim());
}

void TestFileInstanceLock::leftoverFilesOfACrashedInstanceAreReused()
{
    FileInstanceLock lock(m_dir->path(), QStringLiteral("app.test.Id"));
    QFile stale(lock.lockFilePath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // A pid without the socket line, in a file on which nobody holds a lock: the claim has to go
    // by the lock and not by this text.
    stale.write("999999\n");
    stale.close();
    QFile staleSocket(lock.socketPath()); // a plain file where the socket was
    // Binding a Unix socket fails while anything exists at its path, so the claim has to clear or
    // replace this file.
    QVERIFY(staleSocket.open(QIODevice::WriteOnly));
    staleSocket.close();

    QVERIFY(lock.claim());
    QSignalSpy reopened(&lock, &InstanceLock::reopenRequested);
    FileInstanceLock later(m_dir->path(), QStringLiteral("app.test.Id"));
    QVERIFY(!later.claim());
    // Goes beyond the claim: the request gets through only if the instance really listens in spite
    // of the leftovers.
    QVERIFY(later.askRunningInstanceToReopen());
    QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 30000);
}

// The application's layout: the lock beside the exchange folder, the socket in whatever runtime
// folder each launch has.
void TestFileInstanceLock::launchesWithOtherRuntimeFoldersMeetAtTheSharedLock()
{
    // Neither this folder nor its parent exists yet, so the claim has to make both. The runtime
    // folders are made up front.
    const QString shared = m_dir->filePath("data/app.test.Id");
    QVERIFY(QDir().mkpath(m_dir->filePath("runtime-a")) && QDir().mkpath(m_dir->filePath("runtime-b")));
    FileInstanceLock running(FileInstanceLock::Paths{shared + "/app.test.Id.lock",
                                                     m_dir->filePath("runtime-a/app.test.Id.socket")});
    QVERIFY(running.claim());
    QSignalSpy reopened(&running, &InstanceLock::reopenRequested);
    // The folder is created private when it is missing.
    QCOMPARE(QFileInfo(shared).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // Nobody listens on the socket in runtime-b. The request can arrive only if this launch learns
    // the other's socket path, which the holder writes into the shared lock file.
    FileInstanceLock later(FileInstanceLock::Paths{shared + "/app.test.Id.lock",
                                                   m_dir->filePath("runtime-b/app.test.Id.socket")});
    QVERIFY(!later.claim());
    QVERIFY(later.askRunningInstanceToReopen());
    QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 30000);
}

// Whatever stands where the lock belongs, no launch runs on it, each says why, and the command
// line knows that nothing can be running there.
void TestFileInstanceLock::lockThatCannotBeTakenServesNobody_data()
{
    // Names the thing to put at the lock's path; the test compares this text to choose its branch.
    QTest::addColumn<QString>("fixture");
    // The expected message, in which the test replaces %1 with the lock's path.
    QTest::addColumn<QString>("why");
    QTest::newRow("directory") << "directory"
                               << "Orvane cannot start: its instance lock %1 is not a regular file.";
    QTest::newRow("read-only directory")
        << "read-only directory"
        << "Orvane cannot start: its instance lock %1 is not a regular file.";
    // Opening such a link with permission to create would make the file it points to, so the link
    // itself has to be refused.
    QTest::newRow("dangling link") << "dangling link"
                                   << "Orvane cannot start: its instance lock %1 is not a regular file.";
    // The target is an ordinary file, so this row fails if the check looks through the link.
    QTest::newRow("link to a file") << "link to a file"
                                    << "Orvane cannot start: its instance lock %1 is not a regular file.";
    // Opening a FIFO can block until its other end is opened; the refusal has to come without such
    // a wait.
    QTest::newRow("FIFO") << "FIFO"
                          << "Orvane cannot start: its instance lock %1 is not a regular file.";
    QTest::newRow("file of another user")
        << "file of another user"
        << "Orvane cannot start: its instance lock %1 belongs to another user.";
}

void TestFileInstanceLock::lockThatCannotBeTakenServesNobody()
{
    QFETCH(QString, fixture);
    QFETCH(QString, why);
    // Must match what the constructor makes of folder and name, here the name plus ".lock".
    // Otherwise the obstacle would stand beside the real lock and the claims would succeed.
    const QString path = m_dir->filePath(QStringLiteral("app.test.Id.lock"));
    const QByteArray native = QFile::encodeName(path);
    if (fixture == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (fixture == QLatin1String("read-only directory")) {
        QVERIFY(QDir().mkdir(path));
        QVERIFY(::chmod(native.constData(), 0500) == 0);
    } else if (fixture == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), path));
    } else if (fixture == QLatin1String("link to a file")) {
        QFile target(m_dir->filePath(QStringLiteral("target")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(target.fileName(), path));
    } else if (fixture == QLatin1String("FIFO")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else {
        // This branch serves the row "file of another user". The skip ends that row alone.
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        // The test runs as uid 0 at this point, so a file owned by 65534 belongs to someone else.
        QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    }

    FileInstanceLock first(m_dir->path(), QStringLiteral("app.test.Id"));
    FileInstanceLock second(m_dir->path(), QStringLiteral("app.test.Id"));
    QVERIFY(!first.claim());
    // The second try shows that the failed first one did not clear the obstacle out of the way.
    QVERIFY(!second.claim());
    QCOMPARE(first.unavailableReason(), why.arg(path));
    QCOMPARE(probeInstanceLock(path), RunningInstance::Blocked);
    // Nothing exists at the second path, yet the answer stays Blocked: a free lock in the list
    // does not outweigh a blocked one.
    QCOMPARE(probeInstanceLocks({path, m_dir->filePath(QStringLiteral("elsewhere.lock"))}),
             RunningInstance::Blocked);
    ::chmod(native.constData(), 0700);
}

// A file where the lock's folder belongs: the stand-in lock keeps launches to one, and a refusal
// there is the ordinary one of a running instance.
void TestFileInstanceLock::lockWithoutItsFolderUsesTheStandIn()
{
    // With a plain file named data, no folder of that name can be made, so the first lock path
    // below is out of reach.
    QFile blocker(m_dir->filePath(QStringLiteral("data")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FileInstanceLock::Paths paths{m_dir->filePath(QStringLiteral("data/app.test.Id.lock")),
                                        m_dir->filePath(QStringLiteral("app.test.Id.socket")),
                                        m_dir->filePath(QStringLiteral("runtime/app.test.Id.lock"))};
    FileInstanceLock running(paths);
    FileInstanceLock later(paths);
    QVERIFY(running.claim());
    // After the claim, lockFilePath gives the path really in use, not the preferred one.
    QCOMPARE(running.lockFilePath(), paths.fallbackLockFilePath);
    QVERIFY(!later.claim());
    // A reason is kept for locks that cannot be taken. Its absence tells the caller that another
    // instance is running and can be asked to reopen.
    QCOMPARE(later.unavailableReason(), QString());
}

void TestFileInstanceLock::reopenReachesTheRunningInstance()
{
    FileInstanceLock running(m_dir->path(), QStringLiteral("app.test.Id"));
    QVERIFY(running.claim());
    QSignalSpy reopened(&running, &InstanceLock::reopenRequested);

    QFileInfo socketInfo(running.socketPath());
    QVERIFY(socketInfo.exists());
    QCOMPARE(socketInfo.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    // Two rounds show that the instance goes on listening after a request, and that the end of a
    // refused launch does not remove the running one's files. The spy adds up, so the expected
    // count is 1, then 2.
    for (int launch = 1; launch <= 2; ++launch) {
        FileInstanceLock later(m_dir->path(), QStringLiteral("app.test.Id"));
        QVERIFY(!later.claim());
        QVERIFY(later.askRunningInstanceToReopen());
        QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), launch, 30000);
    }
}

void TestFileInstanceLock::reopenIgnoresOtherMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    // Connects and hangs up without sending a byte.
    QTest::newRow("empty") << QByteArray();
    // Six characters before the newline, like "reopen", so a check of the length alone would not
    // catch it.
    QTest::newRow("other word") << QByteArray("quit!!\n");
    // The right word, but the connection ends before the line does.
    QTest::newRow("without newline") << QByteArray("reopen");
    // Starts with the right word and goes on, so comparing just the beginning would wrongly accept
    // it.
    QTest::newRow("prefix of a long line") << QByteArray("reopenreopenreopen\n");
}

void TestFileInstanceLock::reopenIgnoresOtherMessages()
{
    QFETCH(QByteArray, message);
    FileInstanceLock running(m_dir->path(), QStringLiteral("app.test.Id"));
    QVERIFY(running.claim());
    QSignalSpy reopened(&running, &InstanceLock::reopenRequested);

    // A bare socket stands in for the sender, because askRunningInstanceToReopen offers no way to
    // choose the message.
    QLocalSocket socket;
    socket.connectToServer(running.socketPath());
    QVERIFY(socket.waitForConnected(30000));
    socket.write(message);
    socket.flush();
    socket.disconnectFromServer();

    // A real request sent afterwards on its own connection is the marker that the first was handled.
    FileInstanceLock later(m_dir->path(), QStringLiteral("app.test.Id"));
    // Asking works without a claim tried before it.
    QVERIFY(later.askRunningInstanceToReopen());
    QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 30000);
    // Had the first message been accepted, the count would reach 2. One more turn of the event
    // loop lets a signal that is still pending be counted before the last check.
    QTest::qWait(0);
    QCOMPARE(reopened.size(), 1);
}

void TestFileInstanceLock::reopenWithoutRunningInstanceFails()
{
    FileInstanceLock lock(m_dir->path(), QStringLiteral("app.test.Id"));
    // With neither lock file nor socket in the folder, the request has to report failure.
    QVERIFY(!lock.askRunningInstanceToReopen());
}

void TestFileInstanceLock::defaultLocation_data()
{
    QTest::addColumn<QString>("runtimeDir"); // relative to the temporary folder; "-" for unset
    // Permissions for the runtime folder; -1 means that the folder is not created.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("usesRuntimeDir");
    QTest::newRow("private runtime dir") << QStringLiteral("run") << 0700 << true;
    // The folder exists and is usable, but others may read it, so it is passed over.
    QTest::newRow("runtime dir open to others") << QStringLiteral("run") << 0755 << false;
    QTest::newRow("runtime dir missing") << QStringLiteral("missing") << -1 << false;
    QTest::newRow("unset") << QStringLiteral("-") << -1 << false;
}

void TestFileInstanceLock::defaultLocation()
{
    QFETCH(QString, runtimeDir);
    QFETCH(int, mode);
    QFETCH(bool, usesRuntimeDir);

    const QString runtimePath = m_dir->filePath(runtimeDir);
    if (mode >= 0) {
        QVERIFY(QDir().mkpath(runtimePath));
        // Set explicitly, since the mode that mkpath gives depends on the umask.
        QCOMPARE(::chmod(QFile::encodeName(runtimePath).constData(), mode_t(mode)), 0);
    }
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Points the fallback into the temporary folder, so the test does not create anything in the
    // user's own cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("cache"))));
    if (runtimeDir == QLatin1String("-"))
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimePath));

    const auto [directory, name] = FileInstanceLock::defaultLocation(QStringLiteral("app.test.Id"));

    // The environment belongs to the whole process, and a failed comparison returns from the
    // function at once, so this has to come before the checks.
    qputenv("XDG_CACHE_HOME", savedCache);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("HOME", savedHome);

    if (usesRuntimeDir) {
        QCOMPARE(directory, runtimePath);
        QCOMPARE(name, QStringLiteral("app.test.Id"));
    } else {
        QCOMPARE(directory, m_dir->filePath(QStringLiteral("cache/app.test.Id")));
        // The fallback adds the host name, so on a host called pc1 the name is app.test.Id-pc1.
        // Machines that share a home folder thus get separate locks.
        QCOMPARE(name, QStringLiteral("app.test.Id-") + QSysInfo::machineHostName());
        QFileInfo info(directory);
        QVERIFY(info.isDir());
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
    }
}

// Provides a QCoreApplication, whose event loop the sockets need, without requiring a display.
QTEST_GUILESS_MAIN(TestFileInstanceLock)
#include "tst_fileinstancelock.moc"
