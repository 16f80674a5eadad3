// SPDX-License-Identifier: MIT
// The publisher's side of updates: makes the Ed25519 key pair, signs a package and prints the
// feed item that announces it.
//
//   orvane-publish generate-keys --secret-key-file KEYFILE
//   orvane-publish sign --secret-key-file KEYFILE --version 1.2.0 [--display-version 1.2]
//                       --url https://…/Orvane-1.2.0-x86_64.AppImage [--os linux-x86_64]
//                       [--release-notes-link https://…] [--critical] PACKAGE
//   orvane-publish verify --public-key BASE64 --signature BASE64 PACKAGE
//
// The secret key is only ever read from a file (never from the command line, where other users
// could see it) and written with owner-only permissions.
#include "updates/UpdateFeed.h"
#include "updates/UpdateSignature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

using namespace orvane;

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "orvane-publish: %s\n", qPrintable(message));
    return 1;
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

int generateKeys(const QString &secretKeyFile)
{
    if (secretKeyFile.isEmpty())
        return fail(QStringLiteral("--secret-key-file is required"));
    if (QFileInfo::exists(secretKeyFile))
        return fail(QStringLiteral("%1 exists already; not overwriting a key").arg(secretKeyFile));
    const auto keys = UpdateSignature::generateKeyPair();
    if (!keys)
        return fail(QStringLiteral("the crypto library could not start"));
    QFile file(secretKeyFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(file.errorString());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(keys->secretKey.toBase64() + '\n') < 0 || !file.flush())
        return fail(file.errorString());
    std::printf("%s\n", keys->publicKey.toBase64().constData());
    std::fprintf(stderr, "Secret key written to %s. Build with -DORVANE_UPDATE_PUBLIC_KEY=%s\n",
                 qPrintable(secretKeyFile), keys->publicKey.toBase64().constData());
    return 0;
}

std::optional<QByteArray> readSecretKey(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != UpdateSignature::secretKeySize) {
        *error = QStringLiteral("%1 does not hold a secret key").arg(path);
        return std::nullopt;
    }
    return decoded.decoded;
}

int sign(const QCommandLineParser &parser, const QString &package)
{
    QString error;
    const auto secretKey = readSecretKey(parser.value(QStringLiteral("secret-key-file")), &error);
    if (!secretKey)
        return fail(error);
    const QString version = parser.value(QStringLiteral("version"));
    if (version.isEmpty())
        return fail(QStringLiteral("--version is required"));
    const QUrl url(parser.value(QStringLiteral("url")), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return fail(QStringLiteral("--url must be an https address: the updater downloads nothing else"));
    const QString os = parser.value(QStringLiteral("os"));
    if (os == QLatin1String("linux-") || !UpdateFeed::osMatches(os, os.mid(6)))
        return fail(QStringLiteral("--os must be linux or linux-<architecture>"));
    const QString notesLink = parser.value(QStringLiteral("release-notes-link"));
    if (!notesLink.isEmpty() && !notesLink.startsWith(QLatin1String("https://")))
        return fail(QStringLiteral("--release-notes-link must be an https address"));

    QFile file(package);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(package, file.errorString()));
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return fail(QStringLiteral("%1 is empty").arg(package));
    const QByteArray signature = UpdateSignature::sign(data, *secretKey);
    if (signature.isEmpty())
        return fail(QStringLiteral("signing failed"));

    const QString display = parser.isSet(QStringLiteral("display-version"))
                                ? parser.value(QStringLiteral("display-version"))
                                : version;
    QString item;
    item += QStringLiteral("<item>\n");
    item += QStringLiteral("  <title>Orvane %1</title>\n").arg(xmlEscaped(display));
    item += QStringLiteral("  <orvane:version>%1</orvane:version>\n").arg(xmlEscaped(version));
    item += QStringLiteral("  <orvane:shortVersionString>%1</orvane:shortVersionString>\n")
                .arg(xmlEscaped(display));
    if (!notesLink.isEmpty())
        item += QStringLiteral("  <orvane:releaseNotesLink>%1</orvane:releaseNotesLink>\n")
                    .arg(xmlEscaped(notesLink));
    if (parser.isSet(QStringLiteral("critical")))
        item += QStringLiteral("  <orvane:criticalUpdate/>\n");
    item += QStringLiteral("  <enclosure url=\"%1\" length=\"%2\" type=\"application/octet-stream\"\n"
                           "             orvane:os=\"%3\" orvane:edSignature=\"%4\"/>\n")
                .arg(xmlEscaped(url.toString(QUrl::FullyEncoded)), QString::number(data.size()),
                     xmlEscaped(os), QString::fromLatin1(signature.toBase64()));
    item += QStringLiteral("</item>\n");
    std::fputs(item.toUtf8().constData(), stdout);
    std::fprintf(stderr, "The feed's rss element declares xmlns:orvane=\"%s\".\n", UpdateFeed::namespaceUri);
    return 0;
}

int verify(const QCommandLineParser &parser, const QString &package)
{
    const auto publicKey = UpdateSignature::decodePublicKey(parser.value(QStringLiteral("public-key")));
    if (!publicKey)
        return fail(QStringLiteral("--public-key is not a base64 Ed25519 public key"));
    const auto signature = QByteArray::fromBase64Encoding(
        parser.value(QStringLiteral("signature")).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature)
        return fail(QStringLiteral("--signature is not base64"));
    if (!UpdateSignature::verifyFile(package, signature.decoded, *publicKey)) {
        std::puts("invalid");
        return 2;
    }
    std::puts("valid");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-publish"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Signs Orvane update packages and prints their feed items."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("generate-keys, sign or verify"));
    parser.addPositionalArgument(QStringLiteral("package"),
                                 QStringLiteral("the AppImage or archive (sign, verify)"));
    parser.addOptions({
        {QStringLiteral("secret-key-file"), QStringLiteral("File with the base64 secret key."),
         QStringLiteral("file")},
        {QStringLiteral("public-key"), QStringLiteral("Base64 public key (verify)."), QStringLiteral("key")},
        {QStringLiteral("signature"), QStringLiteral("Base64 signature (verify)."),
         QStringLiteral("signature")},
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
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    if (command == QLatin1String("generate-keys"))
        return generateKeys(parser.value(QStringLiteral("secret-key-file")));
    if ((command == QLatin1String("sign") || command == QLatin1String("verify")) && arguments.size() == 2)
        return command == QLatin1String("sign") ? sign(parser, arguments.at(1))
                                                : verify(parser, arguments.at(1));
    std::fputs(qPrintable(parser.helpText()), stderr);
    return 1;
}
