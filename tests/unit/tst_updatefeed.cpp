// SPDX-License-Identifier: MIT
#include "platform/ExecutablePath.h"
#include "updates/UpdateFeed.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"
#include "updates/UpdateVersion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace orvane;

namespace {

// Parsing looks at the shape of a signature, not at what it signs, so 64 equal bytes are enough
// for a valid item.
const QByteArray signature64 = QByteArray(64, 's').toBase64();
// 32 bytes written as 64 hex digits.
const QByteArray sha256Hex = QByteArray(32, '\x5a').toHex();

// Builds one complete item, from which the rows remove or replace single parts. Extra lands
// between the version and the enclosure, enclosureExtra inside the enclosure tag. Nothing is
// escaped, so the arguments must already be valid XML text.
QByteArray item(const QString &version, const QString &os,
                const QString &file = QStringLiteral("Orvane.AppImage"), const QByteArray &extra = {},
                const QByteArray &enclosureExtra = {})
{
    return "<item><orvane:version>" + version.toUtf8() + "</orvane:version>" + extra +
           "<enclosure url=\"https://example.invalid/" + file.toUtf8() +
           "\" length=\"10\" type=\"application/octet-stream\" orvane:os=\"" + os.toUtf8() +
           "\" orvane:edSignature=\"" + signature64 + "\" orvane:sha256=\"" + sha256Hex + "\"" +
           enclosureExtra + "/></item>";
}

// Declares the orvane prefix that the items use, so an item only parses inside this wrapper or
// with a declaration of its own.
QByteArray feed(const QByteArray &items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:orvane=\"urn:orvane:update\"><channel>" +
           items + "</channel></rss>";
}

// False on a short write as well as on a failed open. An existing file is truncated, and the data
// is flushed when the file object goes out of scope.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// An unreadable file looks like an empty one, which still fails any comparison with expected
// content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Follows an update from the feed to the disk: versions are ordered and validated, the feed is
// parsed and an item selected, the package's signature is verified, the installation is located
// and checked, and the package is put in place. Most tests are tables whose rows give the input
// and the expected answer or error code. Feeds, environments and architectures are built here, and
// files are written to temporary folders, so the results depend little on the machine.
class TestUpdateFeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The order column is the exact result of compare(a, b): 1 when a is newer, 0 when equal, -1
    // when older.
    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Compared as text, "1.10" would sort before "1.9"; as numbers, 10 is above 9.
        QTest::newRow("numbers, not text") << "1.10"
                                           << "1.9" << 1;
        QTest::newRow("more digits") << "10.0"
                                     << "9.99" << 1;
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << 0;
        // Missing parts count as zero, so versions of different length can be equal.
        QTest::newRow("trailing zero") << "1.0"
                                       << "1.0.0" << 0;
        QTest::newRow("leading zeros") << "1.0.007"
                                       << "1.0.7" << 0;
        QTest::newRow("patch is newer") << "1.0"
                                        << "1.0.1" << -1;
        // A pre-release word puts a version below the same numbers without one.
        QTest::newRow("beta before release") << "1.0-beta.2"
                                             << "1.0" << -1;
        QTest::newRow("beta before rc") << "1.0-beta.2"
                                        << "1.0-rc.1" << -1;
        QTest::newRow("alpha before beta") << "2.0a1"
                                           << "2.0b1" << -1;
        // The number after the word is compared as a number too: 2 is below 10, though "2" sorts
        // after "10" as text.
        QTest::newRow("beta numbers") << "1.0b2"
                                      << "1.0b10" << -1;
        // The numbers decide first: 1.1 is above 1.0.9, whatever word follows.
        QTest::newRow("pre-release of next is newer") << "1.1-beta"
                                                      << "1.0.9" << 1;
        // The extra zero must not make 1.0.0-beta the longer and so newer version: the numbers are
        // equal, then the pre-release word decides.
        QTest::newRow("release after its zeros and a pre-release") << "1.0.0-beta"
                                                                   << "1.0" << -1;
        QTest::newRow("build metadata ignored") << "1.2+build.5"
                                                << "1.2" << 0;
        QTest::newRow("case of pre-release words") << "1.0-RC1"
                                                   << "1.0-rc1" << 0;
    }

    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(UpdateVersion::compare(a, b), order);
        // Swapping the arguments must flip the sign, otherwise the newest item could depend on the
        // order of the feed.
        QCOMPARE(UpdateVersion::compare(b, a), -order);
    }

    // The publisher accepts, and the feed carries, only versions that compare orders as meant.
    void versionValidity_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("valid");
        // Each version doubles as its row's name, so a failure shows the text that was judged.
        for (const char *good : {"1", "1.2", "1.2.0", "10.20.30", "1.2.0-rc.1", "1.2b3", "2.0a1", "1.0-beta",
                                 "1.0-RC1", "1.0.0-dev.4", "1.2.0+build.5", "1.0.007"})
            QTest::newRow(good) << QString::fromLatin1(good) << true;
        // These include a leading letter, empty parts, unknown words, two pre-release words and a
        // plus sign with nothing after it. The empty version needs a row name of its own.
        for (const char *bad : {"", "v1.1", "1.0.0.post1", "1.0-final", "1.0 beta", "1..2", ".1", "1.",
                                "1.0-rc-beta", "1.0+", "latest", "1.0ab"})
            QTest::newRow(bad[0] ? bad : "empty") << QString::fromLatin1(bad) << false;
    }

    void versionValidity()
    {
        QFETCH(QString, version);
        QFETCH(bool, valid);
        QCOMPARE(UpdateVersion::isValid(version), valid);
    }

    // Every row is judged as an AppImage of version 1.0.0 on x86_64. A row with an error code
    // expects parsing to fail; with code 0, an empty selected means that the feed is valid but
    // offers nothing.
    void parseAndSelect_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("selected"); // empty: no update
        QTest::addColumn<QString>("skipped");

        // The newest item stands in the middle, so taking the first or the last one would fail.
        QTest::newRow("newest linux item chosen")
            << feed(item("1.1.0", "linux") + item("1.3.0", "linux") + item("1.2.0", "linux")) << 0 << "1.3.0"
            << "";
        // The macOS item has no version, signature or length, yet the feed stays valid: the system
        // has to be checked before the other fields.
        QTest::newRow("items for other systems ignored, even broken ones")
            << feed(item("1.1.0", "linux") + "<item><enclosure url=\"x\" orvane:os=\"macos\"/></item>" +
                    item("9.0", "windows"))
            << 0 << "1.1.0"
            << "";
        // Without its tag an item could be for any system: the feed is not valid for this one.
        QTest::newRow("item without os tag") << feed(item("2.0", "")) << 1004 << ""
                                             << "";
        // A tag may name the system alone or the system with an architecture, and both kinds
        // compete by version.
        QTest::newRow("our architecture chosen")
            << feed(item("1.1.0", "linux") + item("1.2.0", "linux-x86_64")) << 0 << "1.2.0"
            << "";
        QTest::newRow("other architecture ignored")
            << feed(item("1.1.0", "linux") + item("1.2.0", "linux-aarch64")) << 0 << "1.1.0"
            << "";
        // 1.0 equals the installed 1.0.0, so it is no update either.
        QTest::newRow("older and equal are no update")
            << feed(item("0.9", "linux") + item("1.0.0", "linux") + item("1.0", "linux")) << 0 << ""
            << "";
        // The archive is a valid item, so parsing succeeds; selection drops it because the
        // installation is an AppImage, and the lower 1.1.0 is offered.
        QTest::newRow("wrong package kind ignored")
            << feed(item("1.5.0", "linux", "Orvane-1.5.tar.gz") + item("1.1.0", "linux")) << 0 << "1.1.0"
            << "";
        // Skipping 1.2.0 also silences 1.1.0, although that is newer than the installed version.
        // Otherwise a skip would bring up an older offer.
        QTest::newRow("skipped version and below ignored")
            << feed(item("1.1.0", "linux") + item("1.2.0", "linux")) << 0 << ""
            << "1.2.0";
        QTest::newRow("newer than skipped offered")
            << feed(item("1.2.0", "linux") + item("1.3.0", "linux")) << 0 << "1.3.0"
            << "1.2.0";
        // The skipped version is this very item, and the critical mark still gets it offered.
        QTest::newRow("critical ignores the skip")
            << feed(item("1.2.0", "linux", "Orvane.AppImage", "<orvane:criticalUpdate/>")) << 0 << "1.2.0"
            << "1.2.0";
        // An empty channel is a valid feed without updates, whereas a missing channel is an error.
        QTest::newRow("empty channel") << feed("") << 0 << ""
                                       << "";

        QTest::newRow("not XML") << QByteArray("not a feed") << 1004 << ""
                                 << "";
        QTest::newRow("not RSS") << QByteArray("<feed><entry/></feed>") << 1004 << ""
                                 << "";
        QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"></rss>") << 1004 << ""
                                    << "";
        // The first 120 bytes end inside the closing version tag, so the XML breaks off in the
        // middle of an item.
        QTest::newRow("truncated") << feed(item("1.1.0", "linux")).left(120) << 1004 << ""
                                   << "";
        // Apart from the declaration this is well-formed XML with an empty channel, and the
        // declared entity is never used.
        QTest::newRow("document type declaration")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"y\">]><rss><channel/></rss>")
            << 1004 << ""
            << "";
        QTest::newRow("missing version")
            << feed("<item><enclosure url=\"https://e.invalid/a.AppImage\" length=\"1\" orvane:os=\"linux\" "
                    "orvane:edSignature=\"" +
                    signature64 + "\" xmlns:orvane=\"urn:orvane:update\"/></item>")
            << 1004 << ""
            << "";
        QTest::newRow("missing signature")
            << feed("<item><orvane:version>2</orvane:version><enclosure url=\"https://e.invalid/a.AppImage\" "
                    "length=\"1\" orvane:os=\"linux\"/></item>")
            << 1004 << ""
            << "";
        // The replacement works on the finished bytes, so all other parts of the item stay valid
        // and only the signature can be the cause.
        QTest::newRow("signature not base64")
            << feed(item("2.0", "linux").replace(signature64, "@@@@")) << 1004 << ""
            << "";
        // 63 bytes give 84 characters of valid base64, so it takes a check of the decoded size to
        // refuse them.
        QTest::newRow("signature too short")
            << feed(item("2.0", "linux").replace(signature64, QByteArray(63, 's').toBase64())) << 1004 << ""
            << "";
        // Together with the next two rows: the length has to be present, a number and above zero.
        QTest::newRow("length missing")
            << feed(item("2.0", "linux").replace("length=\"10\"", "")) << 1004 << ""
            << "";
        QTest::newRow("length zero") << feed(item("2.0", "linux").replace("length=\"10\"", "length=\"0\""))
                                     << 1004 << ""
                                     << "";
        QTest::newRow("length not a number")
            << feed(item("2.0", "linux").replace("length=\"10\"", "length=\"ten\"")) << 1004 << ""
            << "";
        QTest::newRow("SHA-256 missing")
            << feed(item("2.0", "linux").replace(" orvane:sha256=\"" + sha256Hex + "\"", "")) << 1004 << ""
            << "";
        // 62 digits are still valid hex for 31 bytes, so only the size is wrong.
        QTest::newRow("SHA-256 too short")
            << feed(item("2.0", "linux").replace(sha256Hex, sha256Hex.left(62))) << 1004 << ""
            << "";
        // This version and the one in the next row are also on the invalid list of
        // versionValidity: one such item makes the whole feed invalid instead of being passed
        // over.
        QTest::newRow("version with a leading word") << feed(item("v1.1", "linux")) << 1004 << ""
                                                     << "";
        QTest::newRow("version with an unknown word") << feed(item("1.0.0.post1", "linux")) << 1004 << ""
                                                      << "";
        // The replaced text must match what item() writes to the letter, or the row would test an
        // intact item.
        QTest::newRow("url missing")
            << feed(item("2.0", "linux").replace("url=\"https://example.invalid/Orvane.AppImage\"", ""))
            << 1004 << ""
            << "";
    }

    void parseAndSelect()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, errorCode);
        QFETCH(QString, selected);
        QFETCH(QString, skipped);
        // The architecture is given rather than detected, so the rows hold on any machine.
        const auto parsed = UpdateFeed::parse(document, QStringLiteral("x86_64"));
        // Rows that expect an error end here, and their selected and skipped columns are not used.
        if (errorCode != 0) {
            QVERIFY(!parsed.ok());
            QCOMPARE(parsed.error().code, errorCode);
            return;
        }
        // The error is only asked for when there is one.
        QVERIFY2(parsed.ok(), qPrintable(parsed.ok() ? QString() : parsed.error().description));
        const auto chosen = UpdateFeed::select(*parsed, QStringLiteral("1.0.0"), QStringLiteral("x86_64"),
                                               UpdatePackageKind::AppImage, skipped);
        // No choice is compared as an empty string, which is how the rows write it.
        QCOMPARE(chosen ? chosen->version : QString(), selected);
    }

    // The first item fills the optional fields; the second leaves them out or gives a value that
    // must be refused, to show the defaults.
    void itemFields()
    {
        // The second item is put together by hand: mid(6) cuts the six characters of "<item>" from
        // a generated one, so that the link can be placed in front. Its version element therefore
        // appears twice, both times with 1.3.
        const QByteArray document = feed(
            "<item><title>Orvane 1.2</title><orvane:version>1.2.0</orvane:version>"
            "<orvane:shortVersionString>1.2</orvane:shortVersionString>"
            "<orvane:releaseNotesLink>https://orvane.invalid/notes/1.2</orvane:releaseNotesLink>"
            "<description><![CDATA[<p>Faster.</p>]]></description>"
            "<enclosure url=\"https://orvane.invalid/Orvane-1.2.tar.gz\" length=\"4096\" orvane:os=\"linux\" "
            "orvane:edSignature=\"" +
            signature64 + "\" orvane:sha256=\"" + sha256Hex + "\"/></item>" +
            "<item><orvane:version>1.3</orvane:version>"
            "<orvane:releaseNotesLink>http://orvane.invalid/plain</orvane:releaseNotesLink>" +
            item("1.3", "linux").mid(6));
        const auto parsed = UpdateFeed::parse(document, QStringLiteral("x86_64"));
        QVERIFY(parsed.ok());
        const QList<UpdateItem> items = *parsed;
        QCOMPARE(items.size(), 2);
        // Items keep the order of the feed, which the lookups by index below rely on.
        const UpdateItem &first = items.first();
        QCOMPARE(first.title, QStringLiteral("Orvane 1.2"));
        QCOMPARE(first.displayVersion, QStringLiteral("1.2"));
        QCOMPARE(first.releaseNotesLink, QUrl(QStringLiteral("https://orvane.invalid/notes/1.2")));
        QCOMPARE(first.releaseNotes, QStringLiteral("<p>Faster.</p>"));
        QCOMPARE(first.length, 4096);
        // Signature and hash are stored as raw bytes, decoded from base64 and hex.
        QCOMPARE(first.signature, QByteArray(64, 's'));
        QCOMPARE(first.sha256, QByteArray(32, '\x5a'));
        // The file name ends in .tar.gz, and nothing else in this item tells the kind.
        QCOMPARE(first.packageKind(), UpdatePackageKind::Archive);
        QCOMPARE(first.critical, false);
        // Release notes are only ever linked over https; the display version defaults to the version.
        QVERIFY(items.at(1).releaseNotesLink.isEmpty());
        QCOMPARE(items.at(1).displayVersion, QStringLiteral("1.3"));
    }

    // The change column names the one thing that signatures() alters between signing and
    // verifying.
    void signatures_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("valid");
        QTest::newRow("as signed") << "" << true;
        QTest::newRow("one byte changed") << "tamper" << false;
        QTest::newRow("truncated") << "truncate" << false;
        QTest::newRow("appended") << "append" << false;
        QTest::newRow("wrong key") << "key" << false;
        QTest::newRow("missing file") << "remove" << false;
    }

    void signatures()
    {
        QFETCH(QString, change);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        // Fresh pairs are made for each row, so no key is stored in the tests.
        const auto keys = UpdateSignature::generateKeyPair();
        const auto other = UpdateSignature::generateKeyPair();
        QVERIFY(keys && other);
        QByteArray data = QByteArray("payload ").repeated(10000);
        // Signed before any of the changes below, so the signature fits the original 80,000 bytes
        // only.
        const QByteArray signature = UpdateSignature::sign(data, keys->secretKey);
        QCOMPARE(signature.size(), 64);
        // Flips the lowest bit of one byte, here turning a 'p' into a 'q' while the size stays the
        // same.
        if (change == QLatin1String("tamper"))
            data[4000] = data[4000] ^ 1;
        else if (change == QLatin1String("truncate"))
            data.chop(1);
        else if (change == QLatin1String("append"))
            data.append('x');
        const QString path = dir.filePath(QStringLiteral("package"));
        // For "remove" the file is never created, and verification has to answer false for it.
        if (change != QLatin1String("remove"))
            QVERIFY(writeFile(path, data));
        // The other key is well formed and differs only in not belonging to the signer.
        const QByteArray key = change == QLatin1String("key") ? other->publicKey : keys->publicKey;
        QCOMPARE(UpdateSignature::verifyFile(path, signature, key), valid);
        // A public key written as base64 text must decode to the same bytes.
        QVERIFY(UpdateSignature::decodePublicKey(QString::fromLatin1(key.toBase64())) == key);
    }

    // Code 0 stands for installable. Places and environments that manage the application
    // themselves expect 1008, a file that is not there 1009.
    void installable_data()
    {
        QTest::addColumn<QString>("target"); // "<tmp>" is replaced by a writable temporary folder
        QTest::addColumn<QString>("environment");
        QTest::addColumn<int>("code");
        QTest::newRow("writable AppImage") << "<tmp>/Orvane.AppImage"
                                           << "" << 0;
        // Nothing here creates the files under /usr and /snap, yet the rows expect 1008 and not
        // the 1009 of a missing file: the place is judged before the file is looked for.
        QTest::newRow("under /usr") << "/usr/bin/Orvane.AppImage"
                                    << "" << 1008;
        // For an AppImage /usr/local counts like /usr, unlike for a folder installation, see
        // folderOwnership_data().
        QTest::newRow("under /usr/local") << "/usr/local/lib/orvane/Orvane.AppImage"
                                          << "" << 1008;
        // The file is the writable one from the first row, so the variable alone makes the
        // difference.
        QTest::newRow("flatpak") << "<tmp>/Orvane.AppImage"
                                 << "FLATPAK_ID" << 1008;
        QTest::newRow("snap by environment") << "<tmp>/Orvane.AppImage"
                                             << "SNAP" << 1008;
        QTest::newRow("snap by path") << "/snap/orvane/3/Orvane.AppImage"
                                      << "" << 1008;
        QTest::newRow("missing file") << "<tmp>/Gone.AppImage"
                                      << "" << 1009;
    }

    void installable()
    {
        QFETCH(QString, target);
        QFETCH(QString, environment);
        QFETCH(int, code);
        QTemporaryDir dir;
        // Written for every row, so "Gone.AppImage" is missing from a folder that exists and is
        // writable.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Orvane.AppImage")), "old"));
        target.replace(QStringLiteral("<tmp>"), dir.path());
        // Starts empty instead of copying the process environment, so tests run inside a Flatpak
        // or Snap give the same results.
        QProcessEnvironment env;
        if (!environment.isEmpty())
            env.insert(environment, QStringLiteral("1"));
        // For an AppImage the installed path and the executable are the same file.
        const auto installable =
            UpdateInstaller::checkInstallable({UpdatePackageKind::AppImage, target, target}, env);
        QCOMPARE(installable.ok() ? 0 : installable.error().code, code);
        if (!installable.ok())
            QVERIFY(!installable.error().description.isEmpty());
    }

    // Whose a folder installation is, before anything is downloaded.
    void folderOwnership_data()
    {
        // Only the executable is given; InstallTarget::current() derives the folder from it, for
        // example /usr/local from /usr/local/bin/orvane. No files are needed at these paths.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<int>("code");
        QTest::newRow("a distribution's package") << "/usr/lib/orvane/bin/orvane" << 1008;
        QTest::newRow("installed by hand into /usr/local") << "/usr/local/bin/orvane" << 1013;
        QTest::newRow("installed by hand into /opt") << "/opt/bin/orvane" << 1013;
        // Without a bin folder the installation is the executable's own folder, which here is the
        // root directory.
        QTest::newRow("the root") << "/orvane" << 1013;
    }

    void folderOwnership()
    {
        QFETCH(QString, executable);
        QFETCH(int, code);
        QProcessEnvironment env;
        // A home folder that none of the rows lies in.
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/nobody-here"));
        const InstallTarget target = InstallTarget::current(env, executable);
        // Without APPIMAGE in the environment every row is a folder installation.
        QCOMPARE(target.kind, UpdatePackageKind::Archive);
        const auto owned = UpdateInstaller::checkOwnership(target, env);
        QCOMPARE(owned.ok() ? 0 : owned.error().code, code);
    }

    // The AppImage file itself stays writable. Replacing it by rename needs write access to its
    // folder, and that is what is taken away.
    void readOnlyFolderIsNotWritable()
    {
        // Permission bits do not hold root back, so the folder would still be writable.
        if (::geteuid() == 0)
            QSKIP("root may write anywhere");
        QTemporaryDir dir;
        const QString app = dir.filePath(QStringLiteral("ro/Orvane.AppImage"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("ro"))));
        QVERIFY(writeFile(app, "old"));
        // Reading and entering stay allowed, so the file can be found and only writing into the
        // folder fails.
        QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
        const auto installable =
            UpdateInstaller::checkInstallable({UpdatePackageKind::AppImage, app, app}, QProcessEnvironment());
        // Restored before the checks: a failing check leaves the function at once, and the
        // temporary folder could not delete the file from a read-only one.
        QFile::setPermissions(dir.filePath(QStringLiteral("ro")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!installable.ok());
        QCOMPARE(installable.error().code, 1009);
    }

    // $APPIMAGE counts only for the AppImage this process runs from: a program started from
    // another AppImage inherits its variables but runs from outside its mount.
    void currentTarget_data()
    {
        QTest::addColumn<QString>("appImage");
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("path");
        // The executable lies below APPDIR, so the installation is the AppImage file and not the
        // mount it runs from.
        QTest::newRow("our AppImage") << "/home/u/Apps/Orvane.AppImage"
                                      << "/tmp/.mount_Orvane"
                                      << "/tmp/.mount_Orvane/usr/bin/orvane"
                                      << "/home/u/Apps/Orvane.AppImage";
        // The executable is outside the mount, so the variables are ignored and the target is the
        // folder above bin.
        QTest::newRow("started from another AppImage") << "/home/u/Apps/OtherEditor.AppImage"
                                                       << "/tmp/.mount_Other"
                                                       << "/home/u/Apps/orvane/bin/orvane"
                                                       << "/home/u/Apps/orvane";
        // Without APPDIR nothing ties the process to the image, so APPIMAGE alone is not enough.
        QTest::newRow("APPIMAGE without APPDIR") << "/home/u/Apps/OtherEditor.AppImage"
                                                 << ""
                                                 << "/opt/orvane/bin/orvane"
                                                 << "/opt/orvane";
        // "/tmp/.mount_Or" is the start of the path as text but not a folder above it, so the
        // comparison has to end at a path separator.
        QTest::newRow("mount that only shares a prefix") << "/home/u/Apps/OtherEditor.AppImage"
                                                         << "/tmp/.mount_Or"
                                                         << "/tmp/.mount_Orvane/usr/bin/orvane"
                                                         << "/tmp/.mount_Orvane/usr";
        // Only a folder named bin is stepped over; otherwise the executable's own folder is the
        // installation.
        QTest::newRow("folder without bin") << ""
                                            << ""
                                            << "/home/u/Apps/orvane/orvane"
                                            << "/home/u/Apps/orvane";
    }

    void currentTarget()
    {
        QFETCH(QString, appImage);
        QFETCH(QString, appDir);
        QFETCH(QString, executable);
        QFETCH(QString, path);
        QProcessEnvironment env;
        // An empty column leaves the variable unset rather than set to nothing.
        if (!appImage.isEmpty())
            env.insert(QStringLiteral("APPIMAGE"), appImage);
        if (!appDir.isEmpty())
            env.insert(QStringLiteral("APPDIR"), appDir);
        const InstallTarget target = InstallTarget::current(env, executable);
        // The expected path tells the kind: it ends in .AppImage only where the variables are to
        // be believed.
        const bool isAppImage = path.endsWith(QLatin1String(".AppImage"));
        QCOMPARE(target.kind, isAppImage ? UpdatePackageKind::AppImage : UpdatePackageKind::Archive);
        QCOMPARE(target.path, path);
        // For an AppImage the program to start is the image itself, since the path inside the
        // mount is gone once the process ends.
        QCOMPARE(target.executable, isAppImage ? path : executable);
        // The lookup shared with other code must reach the same verdict, with an empty string for
        // no AppImage.
        QCOMPARE(trustedAppImage(env, executable), isAppImage ? path : QString());
    }

    // The two layouts of a package have to install alike; a package lacking the program or its
    // marker has to be refused.
    void installFolder_data()
    {
        QTest::addColumn<bool>("topFolder");
        QTest::addColumn<bool>("withExecutable");
        QTest::addColumn<bool>("withMarker");
        QTest::newRow("contents at the top") << false << true << true;
        QTest::newRow("inside one top folder") << true << true << true;
        QTest::newRow("package without the application") << false << false << true;
        QTest::newRow("package without a release marker") << false << true << false;
    }

    // Builds an old installation and a new package with real files, installs one over the other,
    // and checks that the result is either wholly new or wholly old.
    void installFolder()
    {
        QFETCH(bool, topFolder);
        QFETCH(bool, withExecutable);
        QFETCH(bool, withMarker);
        QTemporaryDir dir;
        const QString app = dir.filePath(QStringLiteral("apps/orvane"));
        QVERIFY(QDir().mkpath(app + QStringLiteral("/bin")));
        QVERIFY(writeFile(app + QStringLiteral("/bin/orvane"), "old"));
        // Exists only in the old version and later shows whether the folder was replaced or
        // merged.
        QVERIFY(writeFile(app + QStringLiteral("/old-only.txt"), "old"));
        // writeFile() creates files without the execute bit, which a program needs.
        QFile::setPermissions(app + QStringLiteral("/bin/orvane"),
                              QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        QVERIFY(writeFile(app + QStringLiteral("/orvane-bundle.json"),
                          UpdateInstaller::releaseMarker(app, "1.0")));

        const QString source = dir.filePath(QStringLiteral("src"));
        // With a top folder the archive holds orvane-1.1/bin/orvane, without one bin/orvane.
        const QString root = topFolder ? source + QStringLiteral("/orvane-1.1") : source;
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bin")));
        // Without the program the package still has its bin folder, but an empty one.
        if (withExecutable) {
            QVERIFY(writeFile(root + QStringLiteral("/bin/orvane"), "new"));
            QFile::setPermissions(root + QStringLiteral("/bin/orvane"), QFile::ReadOwner | QFile::ExeOwner);
        }
        QVERIFY(writeFile(root + QStringLiteral("/new-only.txt"), "new"));
        // Written last, so the folder handed to releaseMarker() already holds its other files.
        if (withMarker)
            QVERIFY(writeFile(root + QStringLiteral("/orvane-bundle.json"),
                              UpdateInstaller::releaseMarker(root, "1.1")));
        const QString archive = dir.filePath(QStringLiteral("package.tar.gz"));
        // Needs tar on the machine. Packing "." from inside source keeps the temporary path out of
        // the archive, and an exit code other than 0 fails here rather than as a puzzling
        // installation error.
        QCOMPARE(
            QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"),
                                                      source, QStringLiteral(".")}),
            0);

        const InstallTarget target{UpdatePackageKind::Archive, app, app + QStringLiteral("/bin/orvane")};
        // The installation is fit for an update in every row, so a refusal below can only come
        // from the package.
        QVERIFY(UpdateInstaller::checkInstallable(target, {}).ok());
        const auto installed = UpdateInstaller::install(target, archive);
        // True for the first two rows only.
        const bool installs = withExecutable && withMarker;
        QCOMPARE(installed.ok(), installs);
        const QString expected = installs ? QStringLiteral("new") : QStringLiteral("old");
        QCOMPARE(readAll(app + QStringLiteral("/bin/orvane")), expected.toUtf8());
        // After an update old-only.txt is gone, so the folder was exchanged as a whole. After a
        // refusal it is still there and new-only.txt is not.
        QCOMPARE(QFile::exists(app + QStringLiteral("/old-only.txt")), !installs);
        QCOMPARE(QFile::exists(app + QStringLiteral("/new-only.txt")), installs);
        // Nothing half-made is left beside the installation.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("apps")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("orvane")});
    }

    // Replaces an AppImage while its old file is held open, as it is during an update from within
    // the running program.
    void installAppImage()
    {
        QTemporaryDir dir;
        const QString app = dir.filePath(QStringLiteral("Orvane.AppImage"));
        QVERIFY(writeFile(app, "old"));
        const QString package = dir.filePath(QStringLiteral("download"));
        QVERIFY(writeFile(package, "new image"));
        QFile watched(app);
        QVERIFY(watched.open(QIODevice::ReadOnly)); // a running AppImage keeps its old file open
        QVERIFY(UpdateInstaller::install({UpdatePackageKind::AppImage, app, app}, package).ok());
        // Opens the path anew and so sees the new file, while the handle from before still refers
        // to the old one.
        QCOMPARE(readAll(app), QByteArray("new image"));
        QCOMPARE(watched.readAll(), QByteArray("old")); // replaced by rename, not rewritten in place
        // The download was written without the execute bit, so the installer has to set it.
        QVERIFY(QFileInfo(app).isExecutable());
        // The folder held the image and the download before. Still two, hidden files included,
        // means that no temporary file was left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "tst_updatefeed.moc"
