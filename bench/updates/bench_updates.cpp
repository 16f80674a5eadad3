// SPDX-License-Identifier: MIT
// Update engine benchmarks. Run by hand:
//
//   bench_updates verify [MIB]   time and resident-memory growth of verifying a package of MIB
//                                mebibytes (default 256) as the engine does: the item's signed
//                                metadata, then the whole file's SHA-256 against the signed one
//   bench_updates feed [ITEMS]   time to parse and select from a feed of ITEMS items (default 1000)
#include "updates/UpdateFeed.h"
#include "updates/UpdateSignature.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

using namespace orvane;

namespace {

// Times two parts of the update engine on made-up input and prints one result line per run. The
// first argument picks the benchmark. One writes a package to a temporary directory, signs its
// metadata with a fresh key pair, then times the signature check and file hash between two
// readings of resident memory. The other builds a feed in memory and times parsing and selection
// separately. Input is prepared before a timer starts, so its cost stays out of the figures.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For a line such as "VmRSS:    5120 kB", mid(6) drops the label, trimmed() the padding,
        // and the first field gives 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int verify(int mebibytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package"));
    const auto keys = UpdateSignature::generateKeyPair();
    QByteArray chunk(1 << 20, '\0');
    // Gives the bytes 7, 38, 69 and so on, a pattern that repeats every 256 bytes.
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 31 + 7);
    {
        // The inner block closes the file, which flushes buffered data before the package is
        // hashed below.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < mebibytes; ++i)
            file.write(chunk);
    }
    UpdateItem item;
    item.version = QStringLiteral("1.2.0");
    item.os = QStringLiteral("linux-x86_64");
    item.url = QUrl(QStringLiteral("https://u.invalid/Orvane.AppImage"));
    // Widened before the shift: 2048 MiB is 2^31 bytes, one more than a 32-bit int holds.
    item.length = qint64(mebibytes) << 20;
    item.sha256 = UpdateSignature::fileSha256(path).value_or(QByteArray());
    // Signed last, because the signed text is made from the fields set above.
    item.signature = UpdateSignature::sign(UpdateFeed::signedText(item), keys->secretKey);
    const long before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    // The hash runs only if the signature holds, so a time printed with INVALID may not include
    // reading the package.
    const bool valid =
        UpdateSignature::verify(UpdateFeed::signedText(item), item.signature, keys->publicKey) &&
        UpdateSignature::fileSha256(path) == item.sha256;
    const qint64 ms = timer.elapsed();
    const long after = residentKiB();
    // 256 MiB in 500 ms prints 512 MiB/s; a run under 1 ms prints 0 instead of dividing by zero.
    std::printf("verify %d MiB: %s in %lld ms (%.0f MiB/s), resident memory %+ld KiB\n", mebibytes,
                valid ? "valid" : "INVALID", static_cast<long long>(ms),
                ms > 0 ? mebibytes * 1000.0 / ms : 0.0, after - before);
    return valid ? 0 : 1;
}

int feed(int items)
{
    // Filler of fixed size: 64 bytes become 88 base64 characters, and the 32 bytes below become 64
    // hex digits.
    const QByteArray signature = QByteArray(64, 's').toBase64();
    const QByteArray sha256 = QByteArray(32, 'h').toHex();
    QByteArray xml = "<rss version=\"2.0\" xmlns:orvane=\"urn:orvane:update\"><channel>";
    for (int i = 0; i < items; ++i) {
        // Item 57 becomes 1.5.7, so versions are distinct and rise through the feed.
        const QByteArray version = "1." + QByteArray::number(i / 10) + "." + QByteArray::number(i % 10);
        // Items 0, 3, 6 and so on are for aarch64, the others for x86_64, so the feed mixes both
        // architectures.
        xml += "<item><title>Orvane " + version + "</title><orvane:version>" + version +
               "</orvane:version><description><![CDATA[<p>Changes in " + version +
               "</p>]]></description><enclosure url=\"https://u.invalid/Orvane-" + version +
               ".AppImage\" length=\"50000000\" orvane:os=\"" + (i % 3 ? "linux-x86_64" : "linux-aarch64") +
               "\" orvane:edSignature=\"" + signature + "\" orvane:sha256=\"" + sha256 + "\"/></item>";
    }
    xml += "</channel></rss>";
    QElapsedTimer timer;
    timer.start();
    const auto parsed = UpdateFeed::parse(xml, QStringLiteral("x86_64"));
    const qint64 parseUs = timer.nsecsElapsed() / 1000;
    if (!parsed.ok())
        return 1;
    // Restarted so that the selection time leaves out the parse and its check.
    timer.restart();
    const auto chosen = UpdateFeed::select(*parsed, QStringLiteral("1.0.0"), QStringLiteral("x86_64"),
                                           UpdatePackageKind::AppImage, QString());
    const qint64 selectUs = timer.nsecsElapsed() / 1000;
    std::printf("feed of %d items (%lld KiB): parse %lld us, select %lld us, chosen %s\n", items,
                static_cast<long long>(xml.size() / 1024), static_cast<long long>(parseUs),
                static_cast<long long>(selectUs), chosen ? qPrintable(chosen->version) : "none");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString what = arguments.value(1);
    // Without an argument, value(1) is an empty string and control falls through to the usage
    // text, which exits with 2; a failed run exits with 1.
    if (what == QLatin1String("verify"))
        return verify(arguments.size() > 2 ? arguments.at(2).toInt() : 256);
    if (what == QLatin1String("feed"))
        return feed(arguments.size() > 2 ? arguments.at(2).toInt() : 1000);
    std::fputs("usage: bench_updates verify [MIB] | feed [ITEMS]\n", stderr);
    return 2;
}
