// SPDX-License-Identifier: MIT
#pragma once

#include "platform/HoldReader.h"

#include <QDBusConnection>

#include <optional>

namespace orvane {

/// What /proc tells of one process.
struct ProcessFacts
{
    QString name;     ///< the kernel's short name (comm)
    double startTime; ///< seconds since 1970
};

/// The facts of process `pid` under `procRoot` (normally "/proc"): its stat line's name and start
/// (clock ticks after boot) against the boot time in `procRoot`/stat. None when the process is
/// gone, hidden or its files cannot be read.
std::optional<ProcessFacts> readProcessFacts(quint32 pid, const QString &procRoot = QStringLiteral("/proc"));

/// The holds of logind (`ListInhibitors` on the system bus) and, where it runs, GNOME's session
/// manager (`GetInhibitors` and each inhibitor's object on the session bus). Orvane's own are the
/// logind locks named as its keeper names them and held by a process called `orvane-keeper` of
/// this user, and the GNOME inhibitors with Orvane's application id.
class BusHoldReader final : public HoldReader
{
public:
    /// A disconnected `sessionBus` leaves GNOME's list out; a disconnected `systemBus` makes every
    /// read say the system bus could not be reached.
    BusHoldReader(QDBusConnection systemBus, QDBusConnection sessionBus,
                  QString procRoot = QStringLiteral("/proc"));

    HoldList read() override;

    /// How long each call may take: a hung service must not hold the panel or a script up.
    static constexpr int callTimeoutMs = 2000;

private:
    bool readLogind(QList<Hold> &holds) const;
    void readGnome(QList<Hold> &holds) const;
    void addProcessFacts(Hold &hold) const;

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_procRoot;
};

} // namespace orvane
