// SPDX-License-Identifier: MIT
#include "updates/UpdateFeed.h"

#include "common/AppStrings.h"
#include "updates/UpdateVersion.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QXmlStreamReader>

namespace orvane {

// Turns an RSS update feed into the list of packages for one system and picks the one to offer.
// parse() streams through the XML and collects an item's raw strings; finish() checks and converts
// them when the item closes, and one bad item for this system rejects the whole feed. select()
// then filters that list by system, package kind, current version and skipped version.
// signedText() builds the bytes a signature is made over; the signature itself is only checked for
// its form here. The functions share no mutable state.
UpdatePackageKind UpdateItem::packageKind() const
{
    // Only the path counts, so a query after the file name does not hide the suffix, and
    // lower-casing lets "App.AppImage" match.
    const QString name = url.path().toLower();
    if (name.endsWith(QLatin1String(".appimage")))
        return UpdatePackageKind::AppImage;
    for (const char *suffix : {".tar", ".tar.gz", ".tgz", ".tar.xz", ".txz", ".tar.bz2", ".tar.zst"}) {
        if (name.endsWith(QLatin1String(suffix)))
            return UpdatePackageKind::Archive;
    }
    return UpdatePackageKind::Unknown;
}

namespace UpdateFeed {

namespace {

// The cast on the first factor makes the whole product 64-bit; 4 GiB would overflow a 32-bit int.
constexpr qint64 maximumPackageLength = qint64(4) * 1024 * 1024 * 1024;

Failure<UpdateError> invalid(const QString &detail)
{
    return Failure(UpdateError{
        UpdateErrorCode::InvalidFeed,
        AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "The update feed is not valid: %@"), {detail})});
}

// An item's fields as the feed spells them. They wait here until the item ends because its
// children may come in any order, for example the enclosure before the version.
struct RawItem
{
    UpdateItem item;
    bool hasEnclosure = false;
    QString url;
    QString length;
    QString signature;
    QString sha256;
};

Failure<UpdateError> invalidForThisSystem(const QString &detail)
{
    return Failure(UpdateError{
        UpdateErrorCode::InvalidFeed,
        AppStrings::format(
            QT_TRANSLATE_NOOP("Localizable", "The update feed is not valid for this system: %@"), {detail})});
}

// Success does not mean that something was appended: an item without an enclosure or for another
// system is passed over silently. A failure makes parse() give up the whole feed.
Result<void, UpdateError> finish(const RawItem &raw, const QString &architecture, QList<UpdateItem> &out)
{
    if (!raw.hasEnclosure)
        return {};
    // Without its tag an item cannot be told apart from one for another system.
    if (raw.item.os.isEmpty())
        return invalidForThisSystem(
            QStringLiteral("item %1 does not say which system it is for")
                .arg(raw.item.version.isEmpty() ? QStringLiteral("without a version") : raw.item.version));
    // This comes before the remaining checks, so a malformed item for another system cannot spoil
    // the feed for this one.
    if (!osMatches(raw.item.os, architecture))
        return {};
    UpdateItem item = raw.item;
    if (item.version.isEmpty())
        return invalid(QStringLiteral("an item has no version"));
    if (!UpdateVersion::isValid(item.version))
        return invalid(QStringLiteral("item %1 has a version that cannot be ordered").arg(item.version));
    if (item.displayVersion.isEmpty())
        item.displayVersion = item.version;
    item.url = QUrl(raw.url, QUrl::StrictMode);
    if (raw.url.isEmpty() || !item.url.isValid() || item.url.isRelative())
        return invalid(QStringLiteral("item %1 has no valid download address").arg(item.version));
    // The conversion fails on empty text and on trailing characters such as "12x". Zero and
    // negative lengths are refused too, while exactly 4 GiB still passes.
    bool ok = false;
    item.length = raw.length.toLongLong(&ok);
    if (!ok || item.length <= 0 || item.length > maximumPackageLength)
        return invalid(QStringLiteral("item %1 has no valid length").arg(item.version));
    // Decoding stops at the first illegal character instead of skipping it. An Ed25519 signature
    // is 64 bytes long, so another size cannot be one.
    const auto decoded = QByteArray::fromBase64Encoding(raw.signature.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return invalid(QStringLiteral("item %1 has no valid signature").arg(item.version));
    item.signature = decoded.decoded;
    // fromHex() skips characters that are not hex digits, so the text is checked first. Upper-case
    // digests pass as well, because parse() has already lower-cased them.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(raw.sha256).hasMatch())
        return invalid(QStringLiteral("item %1 has no valid SHA-256").arg(item.version));
    item.sha256 = QByteArray::fromHex(raw.sha256.toLatin1());
    out.append(item);
    return {};
}

} // namespace

// The labels, their order and the line ends are all part of the signed bytes: changing any of them
// makes signatures over the former text fail. The digest is written as lower-case hex and the last
// line also ends with a newline.
QByteArray signedText(const QString &version, const QString &os, UpdatePackageKind kind, qint64 length,
                      const QByteArray &sha256)
{
    const char *package = kind == UpdatePackageKind::AppImage  ? "appimage"
                          : kind == UpdatePackageKind::Archive ? "archive"
                                                               : "unknown";
    return "orvane-update-item-1\nversion: " + version.toUtf8() + "\nos: " + os.toUtf8() +
           "\npackage: " + package + "\nlength: " + QByteArray::number(length) +
           "\nsha256: " + sha256.toHex() + "\n";
}

// The package kind comes from the suffix of the item's address, so moving a download from
// ".AppImage" to ".tar.gz" changes the text and needs a new signature.
QByteArray signedText(const UpdateItem &item)
{
    return signedText(item.version, item.os, item.packageKind(), item.length, item.sha256);
}

// Maps Qt's names to those used in the feed's system tags; others, such as "x86_64", pass
// unchanged. This is the architecture Qt was built for, not necessarily that of the running
// machine.
QString currentArchitecture()
{
    QString arch = QSysInfo::buildCpuArchitecture();
    if (arch == QLatin1String("arm64"))
        return QStringLiteral("aarch64");
    if (arch == QLatin1String("i386"))
        return QStringLiteral("i686");
    return arch;
}

// A bare "linux" fits every architecture. Otherwise the match is exact and case-sensitive:
// "linux-x86_64" fits "x86_64" but not "aarch64".
bool osMatches(const QString &os, const QString &architecture)
{
    return os == QLatin1String("linux") || os == QLatin1String("linux-") + architecture;
}

// Returns the usable items in feed order, or the first failure met. A well-formed feed with
// nothing for this system gives an empty list, not an error.
Result<QList<UpdateItem>, UpdateError> parse(const QByteArray &feed, const QString &architecture)
{
    const QString ns = QString::fromLatin1(namespaceUri);
    QXmlStreamReader xml(feed);
    QList<UpdateItem> items;
    bool sawRss = false;
    bool sawChannel = false;
    std::optional<RawItem> current;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Without a document type declaration a feed cannot define entities of its own.
        if (token == QXmlStreamReader::DTD)
            return invalid(QStringLiteral("document type declarations are not accepted"));
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            // Elements are told apart by namespace address, not prefix, so the feed may bind any
            // prefix to it.
            const bool inOurs = xml.namespaceUri() == ns;
            const bool plain = xml.namespaceUri().isEmpty();
            if (!sawRss) {
                if (!plain || name != QLatin1String("rss"))
                    return invalid(QStringLiteral("it is not an RSS document"));
                sawRss = true;
                continue;
            }
            if (plain && name == QLatin1String("channel")) {
                sawChannel = true;
            } else if (plain && name == QLatin1String("item")) {
                // current stays set until the item's end tag, so a second start tag before that
                // means nesting.
                if (current)
                    return invalid(QStringLiteral("items are nested"));
                current = RawItem{};
            } else if (current) {
                UpdateItem &item = current->item;
                if (plain && name == QLatin1String("enclosure")) {
                    if (current->hasEnclosure)
                        return invalid(QStringLiteral("an item has more than one enclosure"));
                    const QXmlStreamAttributes attributes = xml.attributes();
                    current->hasEnclosure = true;
                    current->url = attributes.value(QStringLiteral("url")).toString().trimmed();
                    current->length = attributes.value(QStringLiteral("length")).toString().trimmed();
                    current->signature = attributes.value(ns, QStringLiteral("edSignature")).toString();
                    current->sha256 =
                        attributes.value(ns, QStringLiteral("sha256")).toString().trimmed().toLower();
                    item.os = attributes.value(ns, QStringLiteral("os")).toString().trimmed();
                } else if (inOurs && name == QLatin1String("criticalUpdate")) {
                    // The element's presence is enough; its content is not read.
                    item.critical = true;
                } else if ((plain &&
                            (name == QLatin1String("title") || name == QLatin1String("description"))) ||
                           (inOurs && (name == QLatin1String("version") ||
                                       name == QLatin1String("shortVersionString") ||
                                       name == QLatin1String("releaseNotesLink")))) {
                    // The name is a view into the reader's data and must be copied before
                    // readElementText() moves the reader on.
                    const QString key = name.toString();
                    // This reads past the matching end tag, so the loop does not see that tag.
                    // Text inside nested markup is kept rather than treated as an error.
                    const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    // Leaves the while loop; the error check after it turns this into a failure.
                    if (xml.hasError())
                        break;
                    if (key == QLatin1String("title"))
                        item.title = value.trimmed();
                    else if (key == QLatin1String("description"))
                        item.releaseNotes = value.trimmed();
                    else if (key == QLatin1String("version"))
                        item.version = value.trimmed();
                    else if (key == QLatin1String("shortVersionString"))
                        item.displayVersion = value.trimmed();
                    else {
                        // An unsuitable link is dropped and the item stays valid, since the notes
                        // page is optional.
                        const QUrl link(value.trimmed(), QUrl::StrictMode);
                        // Only an https page is ever offered to open.
                        if (link.isValid() && link.scheme() == QLatin1String("https"))
                            item.releaseNotesLink = link;
                    }
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Validation happens only here, once all children have been read. Clearing current
            // lets the next item begin.
            if (current && xml.namespaceUri().isEmpty() && xml.name() == QLatin1String("item")) {
                if (auto finished = finish(*current, architecture, items); !finished.ok())
                    return Failure(finished.error());
                current.reset();
            }
        }
    }
    // atEnd() also becomes true after an error, so a truncated document ends the loop just as a
    // complete one does and is caught here.
    if (xml.hasError())
        return invalid(xml.errorString());
    if (!sawRss || !sawChannel)
        return invalid(QStringLiteral("it has no channel"));
    return items;
}

// Returns the newest suitable item whatever the feed's order, or nothing. Only packages of the
// requested kind are considered, even if another kind has a higher version.
std::optional<UpdateItem> select(const QList<UpdateItem> &items, const QString &currentVersion,
                                 const QString &architecture, UpdatePackageKind kind,
                                 const QString &skippedVersion)
{
    std::optional<UpdateItem> best;
    for (const UpdateItem &item : items) {
        if (!osMatches(item.os, architecture) || item.packageKind() != kind)
            continue;
        if (UpdateVersion::compare(item.version, currentVersion) <= 0)
            continue;
        // Skipping a version also covers the older ones: after skipping 2.1, versions 2.0 and 2.1
        // stay hidden and 2.2 is offered. A critical item ignores the skip, and an empty
        // skippedVersion turns this filter off.
        if (!item.critical && !skippedVersion.isEmpty() &&
            UpdateVersion::compare(item.version, skippedVersion) <= 0)
            continue;
        // The comparison is strict, so of two items with equal versions the one listed first wins.
        if (!best || UpdateVersion::compare(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

} // namespace UpdateFeed

} // namespace orvane
