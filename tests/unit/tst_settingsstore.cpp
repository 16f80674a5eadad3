// SPDX-License-Identifier: MIT
#include "common/SettingsStore.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace orvane;

// The second process is this same test binary started with a mode argument.
static int childMain(const QString &mode, const QString &path)
{
    SettingsStore store(path);
    if (mode == QLatin1String("write")) {
        store.setInteger("durationMinutes", 120);
        store.setBoolean("keepDisplayAwake", false);
        store.setData("agentSchedules", QByteArray("[{\"id\":\"x\"}]"));
        // A string that looks like a number. The reader asks for it as data, and must not get it.
        store.setString("text", QStringLiteral("30"));
        return 0;
    }
    // read: print what the strict getters see
    const auto i = store.integer("durationMinutes");
    const auto b = store.boolean("keepDisplayAwake");
    const auto d = store.data("agentSchedules");
    // Absent values print as -1 or "none", so the parent can tell them from a stored false, which
    // prints as 0. The last number only says whether the string was accepted as data.
    std::printf("%lld %d %s %d\n", i ? static_cast<long long>(*i) : -1LL, b ? int(*b) : -1,
                d ? d->constData() : "none", store.data("text").has_value());
    return 0;
}

// Checks that SettingsStore keeps types, refuses values of the wrong type, survives damaged files
// and reports failed writes. Most tests put raw bytes into a file in a temporary directory, open a
// store on it, then compare what the getters return and what is left on disk. The test of types
// across processes instead starts this binary twice through childMain(), first to write and then
// to read.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The values must come from the file: the writing process has ended before the reading one
    // starts, so nothing held in memory can help.
    void typesSurviveAnotherProcess()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("orvane.conf");
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {"--child", "write", path});
        QVERIFY(writer.waitForFinished(10000));
        // The child does not check its setters, so 0 only says that it ran to the end. A value
        // that was not stored shows up in the reader's output.
        QCOMPARE(writer.exitCode(), 0);

        QProcess reader;
        reader.start(QCoreApplication::applicationFilePath(), {"--child", "read", path});
        QVERIFY(reader.waitForFinished(10000));
        // In order: the integer 120, false as 0, the bytes unchanged, and 0 because the string
        // "30" is not data.
        QCOMPARE(reader.readAllStandardOutput().trimmed(), QByteArray("120 0 [{\"id\":\"x\"}] 0"));
    }

    // Each row is one raw line of the file and what the three getters make of it. Since -1 stands
    // for absent, no row can test a stored -1.
    void strictReads_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qlonglong>("integer"); // -1: absent
        QTest::addColumn<int>("boolean");       // -1: absent
        QTest::addColumn<bool>("data");
        QTest::newRow("integer") << QByteArray("k=15") << 15LL << -1 << false;
        QTest::newRow("negative integer") << QByteArray("k=-4") << -4LL << -1 << false;
        QTest::newRow("fraction") << QByteArray("k=1.5") << -1LL << -1 << false;
        QTest::newRow("text") << QByteArray("k=abc") << -1LL << -1 << false;
        QTest::newRow("true") << QByteArray("k=true") << -1LL << 1 << false;
        QTest::newRow("false") << QByteArray("k=false") << -1LL << 0 << false;
        // The line k=1 is an integer and nothing else; only the lowercase words true and false
        // count as booleans.
        QTest::newRow("one is no boolean") << QByteArray("k=1") << 1LL << -1 << false;
        QTest::newRow("TRUE is no boolean") << QByteArray("k=TRUE") << -1LL << -1 << false;
        // QSettings marks byte arrays in its INI files this way, and the marker is what tells data
        // from plain text.
        QTest::newRow("data") << QByteArray("k=@ByteArray([])") << -1LL << -1 << true;
        QTest::newRow("empty") << QByteArray("k=") << -1LL << -1 << false;
        QTest::newRow("list") << QByteArray("k=a, b") << -1LL << -1 << false;
        QTest::newRow("absent") << QByteArray("other=1") << -1LL << -1 << false;
    }
    void strictReads()
    {
        QFETCH(QByteArray, line);
        QFETCH(qlonglong, integer);
        QFETCH(int, boolean);
        QFETCH(bool, data);
        QTemporaryDir dir;
        QFile file(dir.filePath("s.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written by hand rather than through the setters, so the getters also meet text the store
        // would not produce itself.
        file.write("[General]\n" + line + "\n");
        file.close();
        SettingsStore store(file.fileName());
        const auto i = store.integer("k");
        const auto b = store.boolean("k");
        QCOMPARE(i ? *i : -1LL, integer);
        QCOMPARE(b ? int(*b) : -1, boolean);
        QCOMPARE(store.data("k").has_value(), data);
    }

    void corruptFileReadsAsEmpty()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("s.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is passed because the first byte is NUL, where a QByteArray built from the
        // pointer alone would end.
        file.write(QByteArray("\x00\xff\xfe[General\n=====\n\x01", 18));
        file.close();
        SettingsStore store(file.fileName());
        QVERIFY(!store.integer("durationMinutes"));
        QVERIFY(!store.boolean("keepDisplayAwake"));
    }

    // One stray quote would fold every later key into its value and lose them at the next write.
    void unreadableFileIsKeptAndItsReadableKeysSurvive()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("orvane.conf");
        // The quote opened before false is never closed. The two keys after it are the ones at
        // risk, while durationMinutes stands before the damage.
        const QByteArray original = "[General]\ndurationMinutes=30\nkeepDisplayAwake=\"false\n"
                                    "agentControlEnabled=true\nactivateAtLaunch=true\n";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        file.close();

        {
            // A reader only reads: the file stays damaged, nothing is kept, nothing is written.
            SettingsStore reader(path, SettingsStore::Access::ReadOnly);
            QCOMPARE(reader.integer("durationMinutes"), std::optional<qint64>(30));
            QCOMPARE(reader.keptBadCopy(), QString());
            QVERIFY(!reader.setInteger("durationMinutes", 60).ok());
        }
        // The reader is out of scope by now, so anything written on its destruction would show up
        // here too.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
        file.close();
        QCOMPARE(QDir(dir.path()).entryList({"orvane.conf.bad-*"}).size(), 0);

        {
            // Opened for writing, the store repairs the file: it saves a copy of the damaged one
            // and keeps the keys it can read.
            SettingsStore store(path);
            QCOMPARE(store.integer("durationMinutes"), std::optional<qint64>(30));
            QCOMPARE(store.boolean("agentControlEnabled"), std::optional<bool>(true));
            QCOMPARE(store.boolean("activateAtLaunch"), std::optional<bool>(true));
            // The value with the stray quote reads as absent; it is not guessed to be false.
            QCOMPARE(store.boolean("keepDisplayAwake"), std::nullopt);
            QVERIFY(store.keptBadCopy().startsWith(path + ".bad-"));
            QFile copy(store.keptBadCopy());
            QVERIFY(copy.open(QIODevice::ReadOnly));
            // The copy holds the damaged bytes exactly, so what the repair dropped can still be
            // found by hand.
            QCOMPARE(copy.readAll(), original);
            QVERIFY(store.setInteger("durationMinutes", 60).ok());
        }
        // Rewritten without losing anything that could be read; a clean file is left alone.
        SettingsStore again(path);
        // The 60 written after the repair replaced the 30, and the keys after the stray quote
        // outlived both the repair and that write.
        QCOMPARE(again.integer("durationMinutes"), std::optional<qint64>(60));
        QCOMPARE(again.boolean("agentControlEnabled"), std::optional<bool>(true));
        QCOMPARE(again.boolean("activateAtLaunch"), std::optional<bool>(true));
        QCOMPARE(again.keptBadCopy(), QString());
        // Still the one copy from the first repair: opening the rewritten file made no second one.
        QCOMPARE(QDir(dir.path()).entryList({"orvane.conf.bad-*"}).size(), 1);
    }

    void failedWriteIsReportedAndChangesNothing_data()
    {
        QTest::addColumn<bool>("readOnlyFile");
        QTest::newRow("read-only file") << true;
        // Root writes read-only files; a name that leaves no room for the temporary file of the
        // atomic write fails for everyone.
        QTest::newRow("no room for the temporary file") << false;
    }
    void failedWriteIsReportedAndChangesNothing()
    {
        QFETCH(bool, readOnlyFile);
        if (readOnlyFile && ::geteuid() == 0)
            QSKIP("root writes read-only files");
        QTemporaryDir dir;
        // File names are commonly limited to 255 bytes. One of 250 can be created, but a temporary
        // name more than 5 bytes longer cannot.
        const QString path = dir.filePath(readOnlyFile ? QStringLiteral("orvane.conf") : QString(250, 'n'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\ndurationMinutes=30\n");
        file.close();
        // Permissions are taken away only after the starting content has been written.
        if (readOnlyFile)
            QVERIFY(file.setPermissions(QFile::ReadOwner));

        SettingsStore store(path);
        const auto stored = store.setInteger("durationMinutes", 120);
        QVERIFY(!stored.ok());
        QVERIFY2(stored.error().contains(path), qPrintable(stored.error()));
        // A failed write must not leave the new value in memory, or the program would act on 120
        // while the file says 30.
        QCOMPARE(store.integer("durationMinutes"), std::optional<qint64>(30));
        // The same for a key with no earlier value: it has to stay absent instead of reading as
        // true.
        QVERIFY(!store.setBoolean("agentControlEnabled", true).ok());
        QCOMPARE(store.boolean("agentControlEnabled"), std::nullopt);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[General]\ndurationMinutes=30\n"));
    }
};

// Written out instead of using a QTest macro because the child mode must be caught before QTest
// parses the arguments. The application object comes first, since arguments() and
// applicationFilePath() need it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Four arguments are the program, --child, the mode and the path. Anything else goes to QTest
    // as usual.
    if (args.size() == 4 && args[1] == QLatin1String("--child"))
        return childMain(args[2], args[3]);
    TestSettingsStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstore.moc"
