// SPDX-License-Identifier: MIT
#include "platform/HoldReader.h"

#include "common/AppStrings.h"

#include <QDateTime>

#include <QStringList>

#include <array>
#include <utility>

namespace orvane::Holds {

// Turns a Hold into short texts for people and judges whether it is stale. The functions keep no
// state; the caller passes `now`, so calls given the same value agree. A hold without a start time
// never counts as forgotten, nor does one exactly 86400 seconds old.
bool possiblyForgotten(const Hold &hold, double now)
{
    return hold.heldSince && now - *hold.heldSince > forgottenAfterSeconds;
}

QString gnomeFlagsText(quint32 flags)
{
    // gnome-session's own words for its flags (gnome-session-inhibit --inhibit), which are
    // logind's where both have the thing.
    constexpr std::array<std::pair<quint32, const char *>, 5> names{{
        {1, "logout"},
        {2, "switch-user"},
        {4, "suspend"},
        {8, "idle"},
        {16, "automount"},
    }};
    QStringList words;
    quint32 rest = flags;
    for (const auto &[bit, name] : names) {
        if ((flags & bit) != 0) {
            words << QString::fromLatin1(name);
            // Clears each named bit, so what stays in `rest` has no name: 12 gives "suspend:idle",
            // 36 gives "suspend:32", and 0 gives an empty text.
            rest &= ~bit;
        }
    }
    if (rest != 0)
        words << QString::number(rest);
    return words.join(QLatin1Char(':'));
}

QString actionText(const Hold &hold)
{
    using AppStrings::format;
    // The source is tested first because GNOME holds carry an empty mode and would otherwise read
    // as "blocks".
    if (hold.source == Hold::Source::GnomeSession)
        return format(QT_TRANSLATE_NOOP("Localizable", "inhibits %@ in the GNOME session"), {hold.what});
    if (hold.mode == QLatin1String("delay"))
        return format(QT_TRANSLATE_NOOP("Localizable", "delays %@"), {hold.what});
    return format(QT_TRANSLATE_NOOP("Localizable", "blocks %@"), {hold.what});
}

QString forgottenText(const Hold &hold, double now)
{
    // This check also guarantees that `heldSince` has a value, which the dereference below needs.
    if (!possiblyForgotten(hold, now))
        return {};
    const QString since = QDateTime::fromSecsSinceEpoch(qint64(*hold.heldSince))
                              .toLocalTime()
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return AppStrings::format(
        QT_TRANSLATE_NOOP("Localizable", "(possibly forgotten: its program has run since %@)"), {since});
}

QString orvaneMarker(const Hold &hold)
{
    return hold.orvane ? AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "(Orvane)")) : QString();
}

} // namespace orvane::Holds
