// SPDX-License-Identifier: MIT
#include "platform/linux/AutostartLoginItem.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace orvane;
using Status = LoginItemService::Status;

// Before the first use: a specialization declared after its instantiation is ill-formed.
Q_DECLARE_METATYPE(LoginItemService::Status)

class TestAutostartLoginItem : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the dummy program, set by init(), which also creates the file again before each
    // test.
    QString m_executable;

    // Puts an entry in place without registerItem(), so a test can start from states that
    // registering would not produce, such as a disabled entry. The file is flushed and closed when
    // it goes out of scope, before the caller asks for the status. A failed check returns from
    // this helper only.
    void writeEntry(const QByteArray &text)
    {
        QDir().mkpath(m_dir.filePath("autostart"));
        QFile file(m_dir.filePath("autostart/app.orvane.Orvane.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private Q_SLOTS:
    // No file manager answers on this bus: the tests decide which opener exists.
    void initTestCase() { qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus"); }

    void init()
    {
        QVERIFY(m_dir.isValid());
        // The temporary folder is shared by all tests of the class, so leftovers are cleared here.
        // Two calls are needed: the first removes a real folder, the second the plain file that
        // refusal() leaves under the same name. Having nothing to remove is fine, so the results
        // are ignored.
        QDir(m_dir.filePath("autostart")).removeRecursively();
        QFile::remove(m_dir.filePath("autostart"));
        // An executable whose path needs quoting in Exec.
        QDir().mkpath(m_dir.filePath("My Apps $HOME"));
        // The space, the dollar sign, the double quotes and the percent sign each have a special
        // meaning in an Exec line, so one path exercises both the quoting and the escaping.
        m_executable = m_dir.filePath("My Apps $HOME/Orvane \"beta\" 100%.AppImage");
        QFile exe(m_executable);
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.write("#!/bin/sh\n");
        exe.close();
        QVERIFY(exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void registerReadBackUnregister()
    {
        // The whole cycle on one item: the status has to follow the file on disk from
        // NotRegistered to Enabled and back.
        AutostartLoginItem item(m_dir.filePath("autostart"), m_executable);
        QCOMPARE(item.entryPath(), m_dir.filePath("autostart/app.orvane.Orvane.desktop"));
        QCOMPARE(item.status(), Status::NotRegistered);
        QVERIFY(item.unregisterItem().ok()); // nothing to remove is no failure

        QVERIFY(item.registerItem().ok());
        QVERIFY(QFile::exists(item.entryPath()));
        QCOMPARE(item.status(), Status::Enabled);

        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        // The leading line break keeps the search from stopping at the "Exec=" inside "TryExec=".
        // The 6 is the length of the searched text, line break included, so execAt is the first
        // character of the value.
        const qsizetype execAt = text.indexOf(QStringLiteral("\nExec=")) + 6;
        // Takes the rest of that line. With execAt at 36 and the next line break at 80, for
        // example, it copies 44 characters.
        const QString exec = text.mid(execAt, text.indexOf(QLatin1Char('\n'), execAt) - execAt);
        // Backslashes doubled by the value escaping, then unquoted by the Exec rules.
        QCOMPARE(AutostartLoginItem::programOfExec(
                     QString(exec).replace(QStringLiteral("\\\\"), QStringLiteral("\\"))),
                 m_executable);
        // TryExec names the same file (a plain string: nothing in this path needs escaping), so the
        // desktop skips the entry once the program is gone.
        QVERIFY2(text.contains(QStringLiteral("\nTryExec=") + m_executable + QLatin1Char('\n')),
                 qPrintable(text));

        // The validator is optional: where it is not installed, this step is skipped and the test
        // still runs.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {item.entryPath()});
            QVERIFY(validate.waitForFinished(60000));
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }

        QVERIFY(item.unregisterItem().ok());
        QVERIFY(!QFile::exists(item.entryPath()));
        QCOMPARE(item.status(), Status::NotRegistered);
    }

    // Each row gives the text to append to a generated entry, whether the program still exists,
    // and the status expected from the two.
    void statusOfExistingEntries_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("executableExists");
        QTest::addColumn<Status>("status");
        QTest::newRow("enabled") << QByteArray() << true << Status::Enabled;
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << true << Status::RequiresApproval;
        QTest::newRow("switched off in GNOME")
            << QByteArray("X-GNOME-Autostart-enabled=false\n") << true << Status::RequiresApproval;
        // A key belongs to the group header above it, so this Hidden=true says nothing about the
        // entry itself.
        QTest::newRow("hidden only in another group")
            << QByteArray("[Desktop Action x]\nHidden=true\n") << true << Status::Enabled;
        // An entry that is not disabled still counts as NotFound when the program it names is
        // missing.
        QTest::newRow("executable gone") << QByteArray() << false << Status::NotFound;
    }
    void statusOfExistingEntries()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, executableExists);
        QFETCH(Status, status);
        AutostartLoginItem item(m_dir.filePath("autostart"), m_executable);
        // The generated enabled line is taken out so that a row can supply its own value without
        // the key appearing twice. The extra text goes at the end, so a bare key falls into the
        // group that is open there.
        writeEntry(
            AutostartLoginItem::entryText(m_executable).replace("X-GNOME-Autostart-enabled=true\n", "") +
            extra);
        // Only the program goes; the entry written above still names its path. init() creates the
        // program again for the next row.
        if (!executableExists)
            QVERIFY(QFile::remove(m_executable));
        QCOMPARE(item.status(), status);
    }

    void registeringReplacesADisabledEntry()
    {
        AutostartLoginItem item(m_dir.filePath("autostart"), m_executable);
        // Starts from an entry that is present but hidden. Enabled after registering shows that
        // the old file was replaced and not merely accepted because it exists.
        writeEntry(AutostartLoginItem::entryText(m_executable) + "Hidden=true\n");
        QCOMPARE(item.status(), Status::RequiresApproval);
        QVERIFY(item.registerItem().ok());
        QCOMPARE(item.status(), Status::Enabled);
    }

    void refusal()
    {
        // A file where the folder should be: no one, root included, can create the entry.
        QFile blocker(m_dir.filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AutostartLoginItem item(m_dir.filePath("autostart"), m_executable);
        const auto registered = item.registerItem();
        QVERIFY(!registered.ok());
        QVERIFY(!registered.error().isEmpty());
        // The blocked path holds no entry, so the status is NotRegistered and the failed attempt
        // leaves no half-registered state.
        QCOMPARE(item.status(), Status::NotRegistered);
    }

    void openSettingsShowsTheAutostartFolder()
    {
        QString opened;
        // The third argument stands in for the desktop's opener. It records the folder it is given
        // and returns true to report success, so no real file manager is started.
        AutostartLoginItem item(m_dir.filePath("autostart"), m_executable, [&](const QString &dir) {
            opened = dir;
            return true;
        });
        QVERIFY(item.openSettings().ok());
        QCOMPARE(opened, m_dir.filePath("autostart"));
        // init() removed this folder and the test does not create it, so the item itself must have
        // made it.
        QVERIFY(QFileInfo(opened).isDir());
    }

    // An opener that starts but fails (xdg-open without a handler for folders ends with status 3)
    // has not opened the folder; one that runs on, waiting for the file manager, has.
    void openFolderReportsAnOpenerThatFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("opened");
        QTest::newRow("opens") << QByteArray("exit 0") << true;
        QTest::newRow("no method available")
            << QByteArray("echo 'xdg-open: no method available' >&2; exit 3") << false;
        QTest::newRow("action failed") << QByteArray("exit 4") << false;
        // The exec replaces the shell, so the opener process itself keeps running. Sleep is given
        // by its full path because PATH holds nothing but the script's folder during the call.
        QTest::newRow("runs on") << QByteArray("exec /bin/sleep 20") << true;
    }
    void openFolderReportsAnOpenerThatFails()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, opened);
        QTemporaryDir bin;
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + "\n");
        // Closing flushes the script and ends write access before it is run; Linux refuses to
        // execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // PATH is replaced and not extended, so an xdg-open installed on the machine cannot be
        // picked up instead of the script.
        qputenv("PATH", bin.path().toUtf8());
        // A failing QCOMPARE returns from the function at once; the guard puts PATH back in that
        // case too.
        const auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });
        QCOMPARE(AutostartLoginItem::openFolder(m_dir.path()), opened);
    }

    // The desktop's own opener, found on PATH, gets the folder as a file URL; with no file
    // manager on the bus and no opener at all, the caller learns that nothing was opened.
    void openFolderUsesWhatTheDesktopHas()
    {
        QTemporaryDir bin;
        const QString log = bin.filePath("opened.log");
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$@\" > '" + log.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        const QString folder = m_dir.filePath("auto start");
        QDir().mkpath(folder);
        QVERIFY(AutostartLoginItem::openFolder(folder));
        // Gives an empty string while the log does not exist yet, so it can be called repeatedly.
        const auto written = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        };
        // Polls, because the script may still be writing its log when openFolder() returns.
        QTRY_COMPARE(written(), QUrl::fromLocalFile(folder).toString());

        // PATH now leads to a folder without an opener, and initTestCase() pointed the bus at a
        // socket that does not exist, so both ways of opening a folder are gone.
        QFile::remove(script.fileName());
        QVERIFY(!AutostartLoginItem::openFolder(folder));
        // No opener is passed in here, so openSettings() has to use the desktop's own and turn its
        // failure into a message naming the folder.
        AutostartLoginItem item(m_dir.filePath("autostart"), m_executable);
        const auto opened = item.openSettings();
        QVERIFY(!opened.ok());
        QCOMPARE(
            opened.error(),
            QStringLiteral("Nothing could open the autostart folder %1.").arg(m_dir.filePath("autostart")));
        qputenv("PATH", oldPath);
    }
};

QTEST_GUILESS_MAIN(TestAutostartLoginItem)
#include "tst_autostartloginitem.moc"
