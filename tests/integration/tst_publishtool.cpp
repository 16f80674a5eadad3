// SPDX-License-Identifier: MIT
#include "updates/UpdateFeed.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;

namespace {

// Runs the publishing tool as a separate process and feeds what it produces to the updater's own
// code, so that the two sides must agree on keys, feed items and archives. The tests go through
// publish(), except where a shell has to set the umask first, and judge the tool by exit code,
// standard output and the files it leaves. A run that succeeds exits with 0, a refused one with 1,
// and verify with 2 once the package no longer matches its feed. Each test works in its own
// temporary folder, so they share no state and can run in any order.
struct Run
{
    // Stays -1 when the tool cannot start, times out or crashes. The tests expect exactly 0, 1 or
    // 2, so a tool that never ran cannot pass for one that refused.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the tool exits, for at most 60 seconds. A failed start also makes waitForFinished()
// return false, so it takes the same path as a timeout and yields the default Run with empty
// output.
Run publish(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ORVANE_PUBLISH_EXECUTABLE), arguments);
    Run run;
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() means nothing after a crash, so the exit status is looked at first.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Gives an empty array both for an empty file and for one that cannot be opened, so use it only on
// files the test has already written.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Q_OBJECT in a .cpp file needs the moc include at the end, and every private slot runs as a test,
// apart from the _data one, which supplies rows.
class TestPublishTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows a release from key to check: generate a key pair, sign a package, parse the printed
    // item as the updater does, then verify the package before and after a change.
    void signedItemIsAcceptedByTheEngine()
    {
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("update.key"));
        const Run keys =
            publish({QStringLiteral("generate-keys"), QStringLiteral("--secret-key-file"), keyFile});
        QCOMPARE(keys.exitCode, 0);
        // Standard output must hold the public key and nothing else but surrounding white space,
        // because all of it is decoded.
        const auto publicKey = UpdateSignature::decodePublicKey(QString::fromLatin1(keys.out.trimmed()));
        QVERIFY(publicKey);
        QCOMPARE(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
                 QFile::Permissions());
        // An existing key is never overwritten.
        QCOMPARE(
            publish({QStringLiteral("generate-keys"), QStringLiteral("--secret-key-file"), keyFile}).exitCode,
            1);

        const QString package = dir.filePath(QStringLiteral("Orvane-1.2.0-x86_64.AppImage"));
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 14 bytes repeated 1000 times make a package of 14000 bytes, the length the parsed item
        // must report. The file is closed before signing so that the other process sees all of it.
        file.write(QByteArray("package bytes ").repeated(1000));
        file.close();
        // The angle brackets in the display version check escaping: the item has to stay
        // well-formed XML and give back the same text when parsed.
        const Run signedItem = publish(
            {QStringLiteral("sign"), QStringLiteral("--secret-key-file"), keyFile,
             QStringLiteral("--version"), QStringLiteral("1.2.0"), QStringLiteral("--display-version"),
             QStringLiteral("1.2 <beta>"), QStringLiteral("--url"),
             QStringLiteral("https://dl.orvane.invalid/Orvane-1.2.0-x86_64.AppImage"), QStringLiteral("--os"),
             QStringLiteral("linux-x86_64"), QStringLiteral("--critical"), package});
        QCOMPARE(signedItem.exitCode, 0);

        // The tool prints a bare item, so the channel around it and the declaration of the orvane
        // prefix have to come from here.
        const QByteArray feed = "<rss version=\"2.0\" xmlns:orvane=\"urn:orvane:update\"><channel>" +
                                signedItem.out + "</channel></rss>";
        const auto parsed = UpdateFeed::parse(feed, QStringLiteral("x86_64"));
        QVERIFY(parsed.ok());
        const QList<UpdateItem> items = *parsed;
        QCOMPARE(items.size(), 1);
        const UpdateItem item = items.first();
        QCOMPARE(item.version, QStringLiteral("1.2.0"));
        QCOMPARE(item.displayVersion, QStringLiteral("1.2 <beta>"));
        QCOMPARE(item.length, QFileInfo(package).size());
        QVERIFY(item.critical);
        QCOMPARE(item.sha256, QCryptographicHash::hash(readAll(package), QCryptographicHash::Sha256));
        // The signed text is rebuilt from the parsed item, so a field of that text altered on its
        // way through the XML would break the signature.
        QVERIFY(UpdateSignature::verify(UpdateFeed::signedText(item), item.signature, *publicKey));

        const QString feedFile = dir.filePath(QStringLiteral("feed.xml"));
        QFile written(feedFile);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(feed);
        written.close();
        const QString key = QString::fromLatin1(publicKey->toBase64());
        const QStringList verify{QStringLiteral("verify"),
                                 QStringLiteral("--public-key"),
                                 key,
                                 QStringLiteral("--feed"),
                                 feedFile,
                                 package};
        QCOMPARE(publish(verify).exitCode, 0);
        // One more byte makes 14001, which fits neither the signed length nor the hash, while feed
        // and key stay the same.
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
        file.close();
        QCOMPARE(publish(verify).exitCode, 2);
    }

    // The secret key is the owner's alone from the moment it exists, whatever the umask, and an
    // existing file (or a link) is never written through.
    void secretKeyFileIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("update.key"));
        QProcess process;
        // The second "sh" fills $0, so "$@" starts at the tool's path. With umask 000 no
        // permission bits are taken away, so the file shows just what the tool asked for, and exec
        // makes the exit code the tool's own.
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("umask 000; exec \"$@\""), QStringLiteral("sh"),
                       QStringLiteral(ORVANE_PUBLISH_EXECUTABLE), QStringLiteral("generate-keys"),
                       QStringLiteral("--secret-key-file"), keyFile});
        QVERIFY(process.waitForFinished(60'000));
        QCOMPARE(process.exitCode(), 0);
        // Qt reports the current user's rights beside the owner's. Those bits are masked out, and
        // what remains must be exactly read and write for the owner.
        QCOMPARE(QFileInfo(keyFile).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        const QString link = dir.filePath(QStringLiteral("link.key"));
        // The link points to a file that does not exist. Opening it for creation in the ordinary
        // way would create the target, which is why its absence is checked afterwards.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), link));
        QCOMPARE(
            publish({QStringLiteral("generate-keys"), QStringLiteral("--secret-key-file"), link}).exitCode,
            1);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
    }

    // The archive the tool makes unpacks into a folder that the updater recognises as its own.
    void archiveCarriesTheReleaseMarker()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Orvane"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/bin")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/lib/orvane")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/share/empty")));
        for (const char *name : {"/bin/orvane", "/lib/orvane/libcore.so", "/.hidden"}) {
            QFile file(folder + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        QFile::setPermissions(folder + QStringLiteral("/bin/orvane"), QFile::ReadOwner | QFile::ExeOwner);
        // The target is relative, so the link resolves beside itself wherever the folder is
        // unpacked.
        QVERIFY(QFile::link(QStringLiteral("orvane"), folder + QStringLiteral("/bin/orvane-link")));
        const QString archive = dir.filePath(QStringLiteral("Orvane-1.2.0.tar.gz"));
        const QStringList arguments{QStringLiteral("archive"), QStringLiteral("--version"),
                                    QStringLiteral("1.2.0"), folder, archive};
        QCOMPARE(publish(arguments).exitCode, 0);
        QCOMPARE(publish(arguments).exitCode, 1); // never overwrites

        const QString unpacked = dir.filePath(QStringLiteral("home/Apps/Orvane"));
        QVERIFY(QDir().mkpath(unpacked));
        QCOMPARE(QProcess::execute(QStringLiteral("tar"),
                                   {QStringLiteral("-xf"), archive, QStringLiteral("-C"), unpacked}),
                 0);
        // Starts empty and gets only HOME, so the result does not depend on the environment of
        // whoever runs the test.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        const auto released = UpdateInstaller::checkReleaseFolder(
            unpacked, unpacked + QStringLiteral("/bin/orvane"), environment);
        // The message is evaluated even when the check passes, so error() may only be reached on
        // failure.
        QVERIFY2(released.ok(), released.ok() ? "" : qPrintable(released.error().description));
        // The source folder itself was not touched.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/orvane-bundle.json")));

        // A folder without the application is no release.
        QCOMPARE(publish({QStringLiteral("archive"), QStringLiteral("--version"), QStringLiteral("1.2.0"),
                          dir.filePath(QStringLiteral("home")), dir.filePath(QStringLiteral("b.tar"))})
                     .exitCode,
                 1);
    }

    // Keep one flaw per row: the test sees only that signing was refused, so a second flaw would
    // hide whether the named one is caught. Rows with --version give it again after the shared
    // 1.2.0.
    void refusesWhatTheUpdaterWouldRefuse_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("plain http download") << QStringList{"--url", "http://dl.orvane.invalid/a.AppImage"};
        QTest::newRow("other system")
            << QStringList{"--url", "https://dl.orvane.invalid/a.AppImage", "--os", "macos"};
        QTest::newRow("no version") << QStringList{"--url", "https://dl.orvane.invalid/a.AppImage",
                                                   "--version", ""};
        // Versions the updater would order wrongly: a leading word counts as a pre-release of 0,
        // an unknown word as a pre-release.
        QTest::newRow("version with a leading v")
            << QStringList{"--url", "https://dl.orvane.invalid/a.AppImage", "--version", "v1.1"};
        QTest::newRow("post release")
            << QStringList{"--url", "https://dl.orvane.invalid/a.AppImage", "--version", "1.0.0.post1"};
        QTest::newRow("package the updater cannot install")
            << QStringList{"--url", "https://dl.orvane.invalid/a.deb"};
    }

    void refusesWhatTheUpdaterWouldRefuse()
    {
        QFETCH(QStringList, extra);
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("k"));
        QCOMPARE(
            publish({QStringLiteral("generate-keys"), QStringLiteral("--secret-key-file"), keyFile}).exitCode,
            0);
        const QString package = dir.filePath(QStringLiteral("a.AppImage"));
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QStringList arguments{QStringLiteral("sign"), QStringLiteral("--secret-key-file"), keyFile,
                              QStringLiteral("--version"), QStringLiteral("1.2.0")};
        // The package goes last, after the row's options, as in the signing call that succeeds.
        arguments << extra << package;
        const Run run = publish(arguments);
        QCOMPARE(run.exitCode, 1);
        // A refused item must leave nothing on standard output, where it could end up in a feed;
        // the reason goes to standard error.
        QVERIFY(run.out.isEmpty());
        QVERIFY(!run.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPublishTool)
#include "tst_publishtool.moc"
