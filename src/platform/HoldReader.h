// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

/// One hold that keeps the computer (or part of it) from sleeping, idling or logging out, as the
/// system's lists show it.
struct Hold
{
    enum class Source
    {
        Logind,       ///< org.freedesktop.login1 (system bus)
        GnomeSession, ///< org.gnome.SessionManager (session bus)
    };

    Source source = Source::Logind;
    QString who;  ///< logind: who; GNOME: the application id
    QString why;  ///< the holder's reason
    QString what; ///< colon-separated, logind's words ("idle:sleep"); GNOME's flags in the same words
    QString mode; ///< logind: "block" or "delay"; GNOME: empty
    quint32 uid = 0;
    quint32 pid = 0;   ///< 0 when the source does not say (GNOME)
    quint32 flags = 0; ///< GNOME's Inhibit flags; 0 for logind
    /// The holder process's name, when its process could be looked at.
    QString program;
    /// When the holder process started (seconds since 1970): the hold is at most this old. None
    /// when not known (GNOME names no process).
    std::optional<double> heldSince;
    /// One of Orvane's own keepers holds it.
    bool orvane = false;
};

/// Everything the system's lists showed at one moment.
struct HoldList
{
    QList<Hold> holds;
    /// The system bus answered; without it nothing could be listed.
    bool systemBusReachable = true;
    /// logind answered ListInhibitors (its holds are in `holds`).
    bool logindListed = true;
};

/// Reads who holds the computer awake now. Reads are synchronous with short timeouts, each a
/// fresh look (nothing is cached or followed).
class HoldReader
{
public:
    virtual ~HoldReader() = default;
    virtual HoldList read() = 0;
};

namespace Holds {

/// Past this age a hold counts as possibly forgotten.
inline constexpr double forgottenAfterSeconds = 24.0 * 60 * 60;

/// Whether the hold has existed, as far as can be known, for longer than a day at `now`.
bool possiblyForgotten(const Hold &hold, double now);

/// GNOME's Inhibit flags in logind's words, colon-separated ("suspend:idle"); unknown bits as
/// their number.
QString gnomeFlagsText(quint32 flags);

/// What the hold keeps from happening, for people: "blocks idle", "delays sleep", "inhibits
/// suspend:idle in the GNOME session".
QString actionText(const Hold &hold);

/// "(possibly forgotten: its program has run since 2027-01-02 10:00)" for a hold that is
/// `possiblyForgotten` at `now`, else empty. The time is local.
QString forgottenText(const Hold &hold, double now);

/// "(Orvane)" for Orvane's own, else empty.
QString orvaneMarker(const Hold &hold);

} // namespace Holds
} // namespace orvane
