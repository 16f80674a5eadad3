// SPDX-License-Identifier: MIT
#include "bridge/ExchangeDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;

// Checks where the exchange folder is placed and how it is prepared, using real entries below a
// temporary directory. exchangeDirectory() is steered through HOME and XDG_DATA_HOME, while
// prepareExchangeDirectory() gets explicit paths and is judged by its result and by the mode bits
// that modeOf reads back from disk. Locale and translator belong to the whole process, so the test
// that changes them sets them back before its checks.
static mode_t modeOf(const QString &path)
{
    // Zeroed first, so a failed lstat yields mode 0, which matches neither 0700 nor 0755. lstat
    // describes a symbolic link itself, not its target.
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Drops the file type and the set-id and sticky bits: a folder's 040700 becomes 0700.
    return info.st_mode & 0777;
}

class TestExchangeDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathFollowsHomeAlone()
    {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(exchangeDirectory(), home.path() + "/.local/share/app.orvane.Orvane/AgentBridge");
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        QCOMPARE(exchangeDirectory(), home.path() + "/data/app.orvane.Orvane/AgentBridge");
        // The XDG rules ignore a relative value; taken from the current directory, it would
        // differ between the application and an agent's `orvane --mcp`.
        qputenv("XDG_DATA_HOME", "relative/data");
        QCOMPARE(exchangeDirectory(), home.path() + "/.local/share/app.orvane.Orvane/AgentBridge");
        qunsetenv("XDG_DATA_HOME");
    }

    void failureTextsFollowTheLanguage()
    {
        QTemporaryDir root;
        const QString path = root.path() + "/AgentBridge";
        {
            // A plain file at the folder's path forces the failure; the block closes it before the
            // preparation runs.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Must come before load(), because QLocale() there returns this default and so selects the
        // German catalogue.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QTranslator translator;
        QVERIFY(translator.load(QLocale(), QStringLiteral("orvane"), QStringLiteral("_"),
                                QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&translator);
        const auto prepared = prepareExchangeDirectory(path);
        // Undone before the checks, since a failing QVERIFY leaves the function at once and later
        // tests compare English texts. The error was already translated when it was created.
        QCoreApplication::removeTranslator(&translator);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(!prepared.ok());
        QCOMPARE(prepared.error(), path + QStringLiteral(" existiert, ist aber kein Ordner."));
    }

    void createsMissingParentsPrivately()
    {
        QTemporaryDir root;
        const QString path = root.path() + "/a/b/AgentBridge";
        QVERIFY(prepareExchangeDirectory(path).ok());
        // The topmost created parent is checked as well as the folder itself; a usual umask of 022
        // alone would leave 0755.
        QCOMPARE(modeOf(root.path() + "/a"), mode_t(0700));
        QCOMPARE(modeOf(path), mode_t(0700));
        // A second preparation accepts the existing directory.
        QVERIFY(prepareExchangeDirectory(path).ok());
    }

    void tightensGroupAndOtherAccess()
    {
        QTemporaryDir root;
        const QString path = root.path() + "/AgentBridge";
        // The explicit chmod that follows makes the starting mode 0755 whatever the umask is.
        QVERIFY(QDir().mkdir(path));
        ::chmod(QFile::encodeName(path).constData(), 0755);
        QVERIFY(prepareExchangeDirectory(path).ok());
        QCOMPARE(modeOf(path), mode_t(0700));
    }

    void refusesUnsafeEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("symbolic link") << "link"
                                       << "is a symbolic link";
        QTest::newRow("regular file") << "file"
                                      << "is not a folder";
        QTest::newRow("owned by another user") << "foreign"
                                               << "belongs to another user";
    }
    void refusesUnsafeEntries()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir root;
        const QString path = root.path() + "/AgentBridge";
        if (kind == "link") {
            // The link leads to a usable folder, so a preparation that followed it would succeed.
            // The refusal has to come from the link itself.
            QVERIFY(QDir().mkdir(root.path() + "/elsewhere"));
            QVERIFY(QFile::link(root.path() + "/elsewhere", path));
        } else if (kind == "foreign") {
            QVERIFY(QDir().mkdir(path));
            // Giving a folder away needs root, which is how the tests run in CI.
            if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                QSKIP("only root can hand a folder to nobody");
            ::chmod(QFile::encodeName(path).constData(), 0755);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto prepared = prepareExchangeDirectory(path);
        QVERIFY(!prepared.ok());
        QVERIFY2(prepared.error().contains(message), qPrintable(prepared.error()));
        if (kind == "foreign")
            QCOMPARE(modeOf(path), mode_t(0755)); // someone else's folder is left as it is
    }

    void reportsUncreatableParent()
    {
        // Root ignores the missing write permission, so the failure could not be provoked.
        if (::geteuid() == 0)
            QSKIP("root may write anywhere");
        QTemporaryDir root;
        ::chmod(QFile::encodeName(root.path()).constData(), 0500);
        // Mode 0500 allows entering the folder but not creating "x" in it. Write access returns
        // before the check, which may end the function early, so the temporary folder can be
        // cleaned up.
        const auto prepared = prepareExchangeDirectory(root.path() + "/x/AgentBridge");
        ::chmod(QFile::encodeName(root.path()).constData(), 0700);
        QVERIFY(!prepared.ok());
    }
};

QTEST_GUILESS_MAIN(TestExchangeDirectory)
#include "tst_exchangedirectory.moc"
