// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"
#include "updates/UpdateError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

/// The package an update item offers; it must fit how the running copy is installed.
enum class UpdatePackageKind
{
    AppImage,
    Archive,
    Unknown
};

/// One version offered by the update feed, for one system.
struct UpdateItem
{
    QString title;
    QString version;        // machine version, compared with UpdateVersion::compare
    QString displayVersion; // shown to the user
    QUrl releaseNotesLink;  // https, or empty
    QString releaseNotes;   // inline notes (the item's description), or empty
    bool critical = false;
    QUrl url;
    qint64 length = 0;
    QByteArray signature; // 64 raw bytes of Ed25519 over `UpdateFeed::signedText(*this)`
    QByteArray sha256;    // 32 raw bytes: the package's SHA-256
    QString os;           // "linux" or "linux-<arch>"

    UpdatePackageKind packageKind() const;
};

/// The update feed: RSS 2.0 with elements and attributes in the `urn:orvane:update` namespace.
///
///     <rss version="2.0" xmlns:orvane="urn:orvane:update"><channel><item>
///       <title>Orvane 1.2</title>
///       <orvane:version>1.2.0</orvane:version>
///       <orvane:shortVersionString>1.2</orvane:shortVersionString>
///       <orvane:releaseNotesLink>https://…</orvane:releaseNotesLink>  (or <description>…</description>)
///       <orvane:criticalUpdate/>                                      (optional)
///       <enclosure url="https://…/Orvane-1.2-x86_64.AppImage" length="123456"
///                  type="application/octet-stream" orvane:os="linux-x86_64"
///                  orvane:sha256="64 hex digits" orvane:edSignature="base64…"/>
///     </item></channel></rss>
///
/// The signature covers `signedText`: the version, the OS tag, the package kind, the length and
/// the SHA-256, so none of them can be changed without the key. Items whose enclosure names
/// another system are ignored without further checks; an enclosure without an OS tag, or an item
/// for Linux that lacks a version the engine can order, a URL, a length, the SHA-256 or a
/// well-formed signature, makes the whole feed invalid.
namespace UpdateFeed {

inline constexpr char namespaceUri[] = "urn:orvane:update";
/// Feeds larger than this are refused while they arrive.
inline constexpr qint64 maximumFeedSize = qint64{4} * 1024 * 1024;

/// The architecture part of the OS tag for this build ("x86_64", "aarch64", …).
QString currentArchitecture();
/// Whether an item's OS tag names this system: "linux" or "linux-<architecture>".
bool osMatches(const QString &os, const QString &architecture);

/// The text that an item's signature covers, one "key: value" line each, in this order:
///
///     orvane-update-item-1
///     version: 1.2.0
///     os: linux-x86_64
///     package: appimage          (or "archive")
///     length: 123456
///     sha256: <64 lower-case hex digits>
QByteArray signedText(const UpdateItem &item);
QByteArray signedText(const QString &version, const QString &os, UpdatePackageKind kind, qint64 length,
                      const QByteArray &sha256);

/// The Linux items of the feed, or why it is invalid (code InvalidFeed).
Result<QList<UpdateItem>, UpdateError> parse(const QByteArray &feed, const QString &architecture);

/// The newest item that is newer than `currentVersion`, fits `architecture` and `kind`, and is
/// not at or below `skippedVersion` (critical items ignore the skip).
std::optional<UpdateItem> select(const QList<UpdateItem> &items, const QString &currentVersion,
                                 const QString &architecture, UpdatePackageKind kind,
                                 const QString &skippedVersion);

} // namespace UpdateFeed

} // namespace orvane
