// SPDX-License-Identifier: MIT
// The stored schedule list: never crash, and what decodes encodes and decodes to the same list.
#include "agent/AwakeSchedule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Seconds since 2001 become seconds since 1970 and back: one rounding each way at most.
double tolerance(double date)
{
    const double scale = std::max({1.0, std::abs(date), orvane::referenceDateOffset});
    return 4 * std::numeric_limits<double>::epsilon() * scale;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    orvane::DecodedSchedules stored = orvane::decodeSchedules(bytes);
    QList<orvane::AwakeSchedule> *decoded = &stored.schedules;
    const auto encoded = orvane::encodeSchedules(*decoded);
    if (!encoded)
        std::abort();
    // What was kept of any input writes a list that reads back whole.
    const orvane::DecodedSchedules rereadList = orvane::decodeSchedules(*encoded);
    const QList<orvane::AwakeSchedule> *again = &rereadList.schedules;
    if (!rereadList.isClean() || again->size() != decoded->size())
        std::abort();
    for (qsizetype i = 0; i < again->size(); ++i) {
        const auto &a = (*again)[i];
        const auto &b = (*decoded)[i];
        // The date passes through the 2001 reference date twice; it must survive to the second.
        if (a.id != b.id || a.action != b.action || a.durationMinutes != b.durationMinutes ||
            a.keepDisplayAwake != b.keepDisplayAwake || std::abs(a.date - b.date) > tolerance(b.date))
            std::abort();
    }
    orvane::sortSchedules(*decoded);
    for (qsizetype i = 1; i < decoded->size(); ++i) {
        if ((*decoded)[i].date < (*decoded)[i - 1].date)
            std::abort();
    }
    return 0;
}
