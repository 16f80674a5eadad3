// SPDX-License-Identifier: MIT
#pragma once

#include "platform/HoldReader.h"

#include <atomic>

namespace orvane::test {

/// Answers every read with `list` and counts the reads. Reads come from a worker thread: change
/// `list` only while no read runs.
class FakeHoldReader final : public HoldReader
{
public:
    HoldList list;
    std::atomic<int> reads = 0;

    HoldList read() override
    {
        ++reads;
        return list;
    }
};

/// The holds a busy desktop shows: Orvane's keeper, a backup started two days ago (so possibly
/// forgotten at `now`) and a GNOME file copy.
inline HoldList sampleHolds(double now)
{
    Hold own;
    own.who = QStringLiteral("Orvane: keep computer awake");
    own.why = QStringLiteral("Keeping your computer awake for your current task");
    own.what = QStringLiteral("idle");
    own.mode = QStringLiteral("block");
    own.pid = 4242;
    own.program = QStringLiteral("orvane-keeper");
    own.heldSince = now - 600;
    own.orvane = true;
    Hold backup;
    backup.who = QStringLiteral("Backup");
    backup.why = QStringLiteral("Copying files to the NAS");
    backup.what = QStringLiteral("sleep");
    backup.mode = QStringLiteral("delay");
    backup.pid = 77;
    backup.program = QStringLiteral("systemd-inhibit");
    backup.heldSince = now - 2 * 24 * 3600;
    Hold copy;
    copy.source = Hold::Source::GnomeSession;
    copy.who = QStringLiteral("org.gnome.Nautilus");
    copy.why = QStringLiteral("Copying 3 files");
    copy.flags = 4 | 8;
    copy.what = Holds::gnomeFlagsText(copy.flags);
    return HoldList{{own, backup, copy}, true, true};
}

} // namespace orvane::test
