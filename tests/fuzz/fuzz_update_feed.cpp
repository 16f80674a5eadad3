// SPDX-License-Identifier: MIT
// The bytes of an update feed as the updater reads them from the network.
#include "updates/UpdateFeed.h"
#include "updates/UpdateVersion.h"

#include <cstdint>
#include <cstdlib>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto parsed = UpdateFeed::parse(bytes, QStringLiteral("x86_64"));
    if (!parsed.ok()) {
        if (parsed.error().code != int(UpdateErrorCode::InvalidFeed) || parsed.error().description.isEmpty())
            std::abort();
        return 0;
    }
    const QList<UpdateItem> &items = *parsed;
    for (const UpdateItem &item : items) {
        // What the parser lets through must be complete: the installer relies on it.
        if (item.version.isEmpty() || item.length <= 0 || item.signature.size() != 64 ||
            !UpdateFeed::osMatches(item.os, QStringLiteral("x86_64")))
            std::abort();
    }
    for (qsizetype i = 0; i + 1 < items.size(); ++i) {
        const int forward = UpdateVersion::compare(items.at(i).version, items.at(i + 1).version);
        const int backward = UpdateVersion::compare(items.at(i + 1).version, items.at(i).version);
        if (forward != -backward)
            std::abort();
    }
    (void)UpdateFeed::select(items, QStringLiteral("1.0"), QStringLiteral("x86_64"),
                             UpdatePackageKind::AppImage, QStringLiteral("1.1"));
    return 0;
}
