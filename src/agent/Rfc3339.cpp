// SPDX-License-Identifier: MIT
#include "agent/Rfc3339.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvane {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // January and February are counted as the last months of the year before, which puts a leap
    // day at the very end of the counted year. 2024-02-29 becomes year 2023, day 365 counted from
    // 0.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 makes the truncating division round down for negative years. January of year
    // 0000 arrives here as year -1 and gets era -1, yearOfEra 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // For March and later, -3 is converted to unsigned and the sum wraps round to the small value
    // wanted, so March gives 0 and December 9.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 the sum is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct Civil
{
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil, with the same eras and years starting in March.
Civil civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters only on day 146096,
    // the era's final day, which would otherwise land in year 400 instead of 399.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next civil year.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table; parseRfc3339 checks it first.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads forwards only. A failed take leaves the position alone, but digits may have consumed some
// characters before it fails, so parseRfc3339 gives up at the first failure there.
class Cursor
{
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    // The 0 at the end matches no digit or separator, so reading a text that is cut short fails
    // without a bounds check in each caller.
    char16_t peek() const { return atEnd() ? 0 : m_text[m_pos].unicode(); }
    bool isDigit() const { return peek() >= u'0' && peek() <= u'9'; }

    bool take(char16_t c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    /// Exactly `count` decimal digits.
    std::optional<int> digits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!isDigit())
                return std::nullopt;
            value = value * 10 + (peek() - u'0');
            ++m_pos;
        }
        return value;
    }

    /// One or more digits after the decimal point, as a fraction of one. Only the first 15 digits
    /// count: more cannot change a double of today's magnitude.
    std::optional<double> fraction()
    {
        if (!isDigit())
            return std::nullopt;
        std::int64_t mantissa = 0;
        double scale = 1;
        int counted = 0;
        while (isDigit()) {
            if (counted < 15) {
                mantissa = mantissa * 10 + (peek() - u'0');
                scale *= 10;
                ++counted;
            }
            // Digits past the fifteenth are still consumed, or the zone would not be found behind
            // them.
            ++m_pos;
        }
        // Both numbers are at most 10^15 and so exact in a double; only the division rounds. ".25"
        // gives 25 / 100.
        return static_cast<double>(mantissa) / scale;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<double> parseRfc3339(QStringView text)
{
    Cursor in(text);
    const auto year = in.digits(4);
    if (!year || !in.take(u'-'))
        return std::nullopt;
    const auto month = in.digits(2);
    if (!month || *month < 1 || *month > 12 || !in.take(u'-'))
        return std::nullopt;
    const auto day = in.digits(2);
    // Needs the checked year and month, so this test cannot move ahead of theirs.
    if (!day || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;
    if (!in.take(u'T') && !in.take(u't'))
        return std::nullopt;
    const auto hour = in.digits(2);
    if (!hour || *hour > 23 || !in.take(u':'))
        return std::nullopt;
    const auto minute = in.digits(2);
    if (!minute || *minute > 59 || !in.take(u':'))
        return std::nullopt;
    const auto second = in.digits(2);
    if (!second || *second > 59)
        return std::nullopt;

    double fraction = 0;
    if (in.take(u'.')) {
        const auto parsed = in.fraction();
        if (!parsed)
            return std::nullopt;
        fraction = *parsed;
    }

    // East of UTC is positive and is subtracted below: 12:00:00+02:00 gives 7200 and becomes
    // 10:00:00 UTC.
    int offsetSeconds = 0;
    if (in.take(u'Z') || in.take(u'z')) {
        // UTC
    } else {
        int sign = 0;
        if (in.take(u'+'))
            sign = 1;
        else if (in.take(u'-'))
            sign = -1;
        else
            return std::nullopt;
        const auto offsetHour = in.digits(2);
        if (!offsetHour || *offsetHour > 23 || !in.take(u':'))
            return std::nullopt;
        const auto offsetMinute = in.digits(2);
        if (!offsetMinute || *offsetMinute > 59)
            return std::nullopt;
        offsetSeconds = sign * (*offsetHour * 3600 + *offsetMinute * 60);
    }
    if (!in.atEnd())
        return std::nullopt;

    const std::int64_t whole =
        daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
        std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second - offsetSeconds;
    // Only instants the four-digit UTC form can state: an offset can push a time in year 0000
    // before it, or one in 9999 past it.
    static const std::int64_t earliest = daysFromCivil(0, 1, 1) * 86400;
    static const std::int64_t latest = daysFromCivil(9999, 12, 31) * 86400 + 86399;
    if (whole < earliest || whole > latest)
        return std::nullopt;
    // The fraction always moves the instant later, also before 1970: 1969-12-31T23:59:59.25Z is -1
    // + 0.25 = -0.75.
    return static_cast<double>(whole) + fraction;
}

QString formatRfc3339Utc(double secondsSince1970)
{
    const double floored = std::floor(secondsSince1970);
    // Far beyond any date an agent or the session can produce; clamp so the arithmetic stays defined.
    const double limit = 253402300799.0; // 9999-12-31T23:59:59Z
    // NaN and the infinities are not clamped but become 0, printed as 1970-01-01T00:00:00Z.
    const auto whole =
        static_cast<std::int64_t>(std::isfinite(floored) ? std::clamp(floored, -limit, limit) : 0.0);
    std::int64_t days = whole / 86400;
    std::int64_t rest = whole % 86400;
    // Division truncates towards zero, so times before 1970 leave a negative rest. -1 gives day 0,
    // rest -1, corrected to day -1, rest 86399: 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const Civil date = civilFromDays(days);
    return QString::asprintf("%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(date.year),
                             date.month, date.day, static_cast<long long>(rest / 3600),
                             static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
}

} // namespace orvane
