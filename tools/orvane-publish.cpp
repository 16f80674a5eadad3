// SPDX-License-Identifier: MIT
// The publisher's side of updates: makes the Ed25519 key pair, signs a package and prints the
// feed item that announces it.
//
//   orvane-publish generate-keys --secret-key-file KEYFILE
//   orvane-publish archive --version 1.2.0 FOLDER OUTPUT.tar.gz
//   orvane-publish sign --secret-key-file KEYFILE --version 1.2.0 [--display-version 1.2]
//                       --url https://…/Orvane-1.2.0-x86_64.AppImage [--os linux-x86_64]
//                       [--release-notes-link https://…] [--critical] PACKAGE
//   orvane-publish verify --public-key BASE64 --feed FEED.xml PACKAGE
//
// The secret key is only ever read from a file (never from the command line, where other users
// could see it) and created with owner-only permissions. Each item's signature covers its version,
// OS tag, package kind, length and the package's SHA-256; `archive` makes a release archive that
// carries the marker the updater needs to replace a folder installation.
#include "updates/UpdateFeed.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"
#include "updates/UpdateVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace orvane;

namespace {

// Prints the message to stderr and hands back exit status 1, so a caller can end with `return
// fail(...)`. Stdout stays free for what a script may capture: the public key, the feed item or
// the verify result.
int fail(const QString &message)
{
    std::fprintf(stderr, "orvane-publish: %s\n", qPrintable(message));
    return 1;
}

// Escapes angle brackets, ampersands and double quotes, but not single quotes. The result
// therefore fits element text and double-quoted attributes, which is how sign() uses it.
QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Creates the secret key file and prints the public key alone on stdout, so it can be captured.
// The build hint goes to stderr.
int generateKeys(const QString &secretKeyFile)
{
    if (secretKeyFile.isEmpty())
        return fail(QStringLiteral("--secret-key-file is required"));
    const auto keys = UpdateSignature::generateKeyPair();
    if (!keys)
        return fail(QStringLiteral("the crypto library could not start"));
    // Owner-only from the moment it exists, and never over an existing file (nor through a link).
    const int fd = ::open(QFile::encodeName(secretKeyFile).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // With O_EXCL a symbolic link at this path also ends here, even one that points nowhere.
        // errno has to be read before another call can change it.
        if (errno == EEXIST)
            return fail(QStringLiteral("%1 exists already; not overwriting a key").arg(secretKeyFile));
        return fail(
            QStringLiteral("%1: %2").arg(secretKeyFile, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // The trailing newline makes this an ordinary text file; readSecretKey() trims it before
    // decoding.
    const QByteArray text = keys->secretKey.toBase64() + '\n';
    // A short write counts as a failure, and fsync runs only once the whole text has been
    // accepted. The public key is thus not announced before the secret key has been flushed.
    const bool written =
        ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file would make the next attempt stop at the O_EXCL check. Removing it cannot hit
    // an older key, because the open above succeeds only when it creates the file.
    if (!written) {
        QFile::remove(secretKeyFile);
        return fail(QStringLiteral("%1 could not be written").arg(secretKeyFile));
    }
    std::printf("%s\n", keys->publicKey.toBase64().constData());
    std::fprintf(stderr, "Secret key written to %s. Build with -DORVANE_UPDATE_PUBLIC_KEY=%s\n",
                 qPrintable(secretKeyFile), keys->publicKey.toBase64().constData());
    return 0;
}

// Returns the decoded key, or nullopt with the reason in *error, which must not be null and is
// left alone on success. A missing --secret-key-file arrives as an empty path and fails at the
// open.
std::optional<QByteArray> readSecretKey(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Without AbortOnBase64DecodingErrors, Qt skips invalid characters, and a damaged file could
    // decode to other bytes. The size check below then catches a key that was cut short or a file
    // holding something else.
    const auto decoded =
        QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != UpdateSignature::secretKeySize) {
        *error = QStringLiteral("%1 does not hold a secret key").arg(path);
        return std::nullopt;
    }
    return decoded.decoded;
}

// Checks every option before reading the package and prints only after signing has succeeded, so
// stdout gets either a whole item or nothing.
int sign(const QCommandLineParser &parser, const QString &package)
{
    QString error;
    const auto secretKey = readSecretKey(parser.value(QStringLiteral("secret-key-file")), &error);
    if (!secretKey)
        return fail(error);
    const QString version = parser.value(QStringLiteral("version"));
    if (version.isEmpty())
        return fail(QStringLiteral("--version is required"));
    if (!UpdateVersion::isValid(version))
        return fail(
            QStringLiteral("--version %1 cannot be ordered by the updater: use numbers separated by dots "
                           "(1.2.0), optionally followed by dev, alpha, beta, pre, rc and a number "
                           "(1.2.0-rc.1)")
                .arg(version));
    // StrictMode rejects a malformed address instead of repairing it. A missing --url gives an
    // empty QUrl, which is not valid, so it needs no check of its own.
    const QUrl url(parser.value(QStringLiteral("url")), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return fail(QStringLiteral("--url must be an https address: the updater downloads nothing else"));
    const QString os = parser.value(QStringLiteral("os"));
    // "linux-" is six characters long, so mid(6) turns "linux-x86_64" into "x86_64" and the tag is
    // matched against its own architecture. This tests the form of the tag, not whether it suits
    // this machine. Plain "linux" leaves an empty architecture, as "linux-" would, so the latter
    // is refused by name.
    if (os == QLatin1String("linux-") || !UpdateFeed::osMatches(os, os.mid(6)))
        return fail(QStringLiteral("--os must be linux or linux-<architecture>"));
    UpdateItem item;
    item.version = version;
    item.os = os;
    item.url = url;
    // The kind is asked of the item, which knows the url but not the local path. PACKAGE may
    // therefore have another name here, though verify() later needs it to match the url's file
    // name.
    if (item.packageKind() == UpdatePackageKind::Unknown)
        return fail(
            QStringLiteral("--url must name an .AppImage or a .tar, .tar.gz, .tgz, .tar.xz, .tar.bz2 or "
                           ".tar.zst archive"));
    const QString notesLink = parser.value(QStringLiteral("release-notes-link"));
    if (!notesLink.isEmpty() && !notesLink.startsWith(QLatin1String("https://")))
        return fail(QStringLiteral("--release-notes-link must be an https address"));

    QFile file(package);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(package, file.errorString()));
    // The whole package is held in memory, so the length and the hash below describe the same
    // bytes.
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return fail(QStringLiteral("%1 is empty").arg(package));
    // The signature covers the item's version, system, kind, length and the file's hash.
    item.length = data.size();
    item.sha256 = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    // Each field that goes into the signed text must be set on the item before this call. The
    // display version, notes link and critical flag are never stored in the item, so the signature
    // made here does not depend on them.
    const QByteArray signature = UpdateSignature::sign(UpdateFeed::signedText(item), *secretKey);
    if (signature.isEmpty())
        return fail(QStringLiteral("signing failed"));

    // With --version 1.2.0 and --display-version 1.2 the title reads "Orvane 1.2" while
    // orvane:version stays 1.2.0. Without the option both show 1.2.0.
    const QString display = parser.isSet(QStringLiteral("display-version"))
                                ? parser.value(QStringLiteral("display-version"))
                                : version;
    QString entry;
    entry += QStringLiteral("<item>\n");
    entry += QStringLiteral("  <title>Orvane %1</title>\n").arg(xmlEscaped(display));
    entry += QStringLiteral("  <orvane:version>%1</orvane:version>\n").arg(xmlEscaped(version));
    entry += QStringLiteral("  <orvane:shortVersionString>%1</orvane:shortVersionString>\n")
                 .arg(xmlEscaped(display));
    if (!notesLink.isEmpty())
        entry += QStringLiteral("  <orvane:releaseNotesLink>%1</orvane:releaseNotesLink>\n")
                     .arg(xmlEscaped(notesLink));
    if (parser.isSet(QStringLiteral("critical")))
        entry += QStringLiteral("  <orvane:criticalUpdate/>\n");
    // All five values go into a single arg() call, which fills the markers in one pass. With
    // chained calls, a "%2F" inside the encoded url would be read as marker %2 followed by F and
    // be replaced by the length.
    entry +=
        QStringLiteral("  <enclosure url=\"%1\" length=\"%2\" type=\"application/octet-stream\"\n"
                       "             orvane:os=\"%3\" orvane:sha256=\"%4\"\n"
                       "             orvane:edSignature=\"%5\"/>\n")
            .arg(xmlEscaped(url.toString(QUrl::FullyEncoded)), QString::number(data.size()), xmlEscaped(os),
                 QString::fromLatin1(item.sha256.toHex()), QString::fromLatin1(signature.toBase64()));
    entry += QStringLiteral("</item>\n");
    std::fputs(entry.toUtf8().constData(), stdout);
    // Goes to stderr so that stdout can be redirected straight into a feed. The printed item uses
    // the orvane prefix without declaring it, so the enclosing feed has to.
    std::fprintf(stderr, "The feed's rss element declares xmlns:orvane=\"%s\".\n", UpdateFeed::namespaceUri);
    return 0;
}

// A release archive: the folder's contents with the release marker at the root, which is what
// lets the updater replace the folder it is unpacked into.
int archive(const QCommandLineParser &parser, const QString &folder, const QString &output)
{
    const QString version = parser.value(QStringLiteral("version"));
    if (version.isEmpty())
        return fail(QStringLiteral("--version is required"));
    // Catches a wrong folder level: the folder's contents become the archive's root, so bin/orvane
    // has to sit directly below the folder given.
    const QFileInfo program(folder + QStringLiteral("/bin/orvane"));
    if (!QFileInfo(folder).isDir() || !program.isFile() || !program.isExecutable())
        return fail(QStringLiteral("%1 does not hold bin/orvane").arg(folder));
    const QString lower = output.toLower();
    bool known = false;
    // The suffix matters because tar's --auto-compress picks the compressor from it. A name such
    // as x.zip would otherwise yield an uncompressed tar under a misleading name.
    for (const char *suffix : {".tar", ".tar.gz", ".tgz", ".tar.xz", ".txz", ".tar.bz2", ".tar.zst"})
        known = known || lower.endsWith(QLatin1String(suffix));
    if (!known)
        return fail(
            QStringLiteral("%1 must end in .tar, .tar.gz, .tgz, .tar.xz, .tar.bz2 or .tar.zst").arg(output));
    // tar would overwrite an existing file. This check also means that the cleanup after a failed
    // run removes only what that run began.
    if (QFileInfo::exists(output))
        return fail(QStringLiteral("%1 exists already").arg(output));

    // The marker is written to a temporary directory, so the release folder itself is not changed.
    // The directory is deleted when this object goes out of scope, which must be after tar has
    // finished.
    QTemporaryDir staging;
    QFile marker(staging.filePath(QString::fromLatin1(UpdateInstaller::releaseMarkerName)));
    // The order matters: the directory is known to exist before the marker is opened in it, and
    // flush() reports write errors that buffering would otherwise hide until after tar has run.
    if (!staging.isValid() || !marker.open(QIODevice::WriteOnly) ||
        marker.write(UpdateInstaller::releaseMarker(folder, version)) < 0 || !marker.flush())
        return fail(QStringLiteral("the release marker could not be written"));
    marker.close();
    QProcess tar;
    tar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The first -C packs the folder's contents as "./..." and the second switches to the staging
    // directory to add the fresh marker. The exclude pattern starts with "./", so it drops a
    // marker already lying in the folder but not the new one, which is added under its bare name.
    // Sorting and owner 0 keep directory order and the publisher's user and group ids out of the
    // archive. The arguments are passed without a shell, so spaces in paths need no quoting.
    tar.start(
        QStringLiteral("tar"),
        QStringList{QStringLiteral("--create"), QStringLiteral("--auto-compress"), QStringLiteral("--file"),
                    output, QStringLiteral("--sort=name"), QStringLiteral("--owner=0"),
                    QStringLiteral("--group=0"), QStringLiteral("--numeric-owner"),
                    QStringLiteral("--exclude=./") + QString::fromLatin1(UpdateInstaller::releaseMarkerName),
                    QStringLiteral("-C"), folder, QStringLiteral("."), QStringLiteral("-C"), staging.path(),
                    QString::fromLatin1(UpdateInstaller::releaseMarkerName)});
    // 10 * 60 * 1000 ms is ten minutes; Qt's default of 30 seconds could be too short for
    // compressing a large folder. The wait also fails when tar cannot be started.
    if (!tar.waitForFinished(10 * 60 * 1000) || tar.exitStatus() != QProcess::NormalExit ||
        tar.exitCode() != 0) {
        // A partial archive left behind would make the next run stop at the "exists already"
        // check.
        QFile::remove(output);
        return fail(QStringLiteral("tar could not make %1").arg(output));
    }
    std::fprintf(stderr, "Release archive written to %s; sign it with `orvane-publish sign`.\n",
                 qPrintable(output));
    return 0;
}

// Checks a package against the feed that announces it, as the updater would.
int verify(const QCommandLineParser &parser, const QString &package)
{
    const auto publicKey = UpdateSignature::decodePublicKey(parser.value(QStringLiteral("public-key")));
    if (!publicKey)
        return fail(QStringLiteral("--public-key is not a base64 Ed25519 public key"));
    QFile feedFile(parser.value(QStringLiteral("feed")));
    if (!feedFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("--feed: %1").arg(feedFile.errorString()));
    // The architecture is this machine's and no option changes it, so verify looks for an item
    // meant for the system it runs on.
    const auto parsed = UpdateFeed::parse(feedFile.readAll(), UpdateFeed::currentArchitecture());
    if (!parsed.ok())
        return fail(parsed.error().description);
    const QString name = QFileInfo(package).fileName();
    // Computed once, before the loop. A missing hash is not reported as an error of its own but
    // makes the matching item invalid.
    const std::optional<QByteArray> hash = UpdateSignature::fileSha256(package);
    for (const UpdateItem &item : *parsed) {
        // Only the last part of the url is compared, so a url ending in
        // /Orvane-1.2.0-x86_64.AppImage matches a file of that name in any local folder. The first
        // item that matches decides the result.
        if (item.url.fileName() != name)
            continue;
        // The signature vouches for the figures in the feed, not for the file, since the signed
        // text is rebuilt from the item. Comparing hash and length is what ties those figures to
        // the package on disk.
        const bool valid = hash && *hash == item.sha256 && QFileInfo(package).size() == item.length &&
                           UpdateSignature::verify(UpdateFeed::signedText(item), item.signature, *publicKey);
        std::printf("%s %s\n", valid ? "valid" : "invalid", qPrintable(item.version));
        // Status 2 means the package was checked and did not match, while 1, from fail(), means
        // that no check could be made. Scripts can tell the two apart.
        return valid ? 0 : 2;
    }
    return fail(QStringLiteral("the feed has no item for this system that names %1").arg(name));
}

} // namespace

// Picks the command from the first positional argument and returns its result as the exit status.
// The options are declared once for all commands, and the parser does not insist on any, so each
// command checks the ones it needs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-publish"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Signs Orvane update packages and prints their feed items."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("generate-keys, archive, sign or verify"));
    parser.addPositionalArgument(QStringLiteral("package"),
                                 QStringLiteral("the AppImage or archive (sign, verify)"));
    parser.addOptions({
        {QStringLiteral("secret-key-file"), QStringLiteral("File with the base64 secret key."),
         QStringLiteral("file")},
        {QStringLiteral("public-key"), QStringLiteral("Base64 public key (verify)."), QStringLiteral("key")},
        {QStringLiteral("feed"), QStringLiteral("The feed that announces the package (verify)."),
         QStringLiteral("file")},
        {QStringLiteral("version"), QStringLiteral("Machine version, e.g. 1.2.0."),
         QStringLiteral("version")},
        {QStringLiteral("display-version"), QStringLiteral("Version shown to users."),
         QStringLiteral("version")},
        {QStringLiteral("url"), QStringLiteral("HTTPS address the package is served from."),
         QStringLiteral("url")},
        {QStringLiteral("os"),
         QStringLiteral("linux or linux-<arch> (default: linux-%1).").arg(UpdateFeed::currentArchitecture()),
         QStringLiteral("tag"), QStringLiteral("linux-") + UpdateFeed::currentArchitecture()},
        {QStringLiteral("release-notes-link"), QStringLiteral("HTTPS page with the release notes."),
         QStringLiteral("url")},
        {QStringLiteral("critical"), QStringLiteral("Mark the update as critical (it cannot be skipped).")},
    });
    // Handles --help and unknown options by itself and exits the program, so the code below sees
    // only arguments that parsed.
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    // value(0) gives an empty string when there are no arguments, which matches no command and
    // falls through to the help text.
    const QString command = arguments.value(0);
    if (command == QLatin1String("generate-keys"))
        return generateKeys(parser.value(QStringLiteral("secret-key-file")));
    // The count includes the command itself: archive needs 3 (command, folder, output), sign and
    // verify need 2 (command, package). Any other count for these commands ends at the help text.
    if (command == QLatin1String("archive") && arguments.size() == 3)
        return archive(parser, arguments.at(1), arguments.at(2));
    if ((command == QLatin1String("sign") || command == QLatin1String("verify")) && arguments.size() == 2)
        return command == QLatin1String("sign") ? sign(parser, arguments.at(1))
                                                : verify(parser, arguments.at(1));
    // Reached on wrong usage, so the help goes to stderr with status 1, whereas --help prints to
    // stdout and exits with 0.
    std::fputs(qPrintable(parser.helpText()), stderr);
    return 1;
}
