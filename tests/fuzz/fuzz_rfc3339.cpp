// SPDX-License-Identifier: MIT
// Agents' "at" texts: never crash, and whatever parses formats and parses back to the same second.
#include "agent/Rfc3339.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto parsed = orvane::parseRfc3339(text);
    if (!parsed)
        return 0;
    if (!std::isfinite(*parsed))
        std::abort();
    const QString formatted = orvane::formatRfc3339Utc(*parsed);
    const auto again = orvane::parseRfc3339(formatted);
    if (!again || *again != std::floor(*parsed) || formatted.size() != 20)
        std::abort();
    return 0;
}
