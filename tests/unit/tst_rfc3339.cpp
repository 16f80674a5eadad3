// SPDX-License-Identifier: MIT
#include "agent/Rfc3339.h"

#include <QTest>

using namespace orvane;

// Checks the conversion between RFC 3339 text and seconds since 1970 held in a double, in both
// directions. Table rows feed parse() and format() with fixed pairs, the rejected spellings among
// them. A last test chains the two functions over a long range of dates, so a disagreement between
// them shows even where no row was written.
class TestRfc3339 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("seconds");
        // 20,240 days of 86,400 s give 1,748,736,000, and 12 hours add 43,200. Most of the
        // accepted rows are offsets from this value.
        const double june1Noon = 1748779200.0; // 2025-06-01T12:00:00Z
        QTest::newRow("Z") << "2025-06-01T12:00:00Z" << true << june1Noon;
        // The offset is subtracted to reach UTC: 14:30 at +02:00 is 12:30Z, 1800 s after noon.
        QTest::newRow("positive offset") << "2025-06-01T14:30:00+02:00" << true << june1Noon + 1800;
        QTest::newRow("negative offset") << "2025-06-01T07:00:00-05:00" << true << june1Noon;
        QTest::newRow("fraction with offset")
            << "2025-06-01T14:30:00.250+02:00" << true << june1Noon + 1800.25;
        QTest::newRow("one fraction digit") << "2025-06-01T12:00:00.5Z" << true << june1Noon + 0.5;
        // A double near 1.7e9 has steps of about 2.4e-7 s, so the later digits are rounded away.
        // They must still be accepted and lead to the nearest value.
        QTest::newRow("long fraction")
            << "2025-06-01T12:00:00.123456789012345Z" << true << june1Noon + 0.123456789012345;
        QTest::newRow("lower-case t and z") << "2025-06-01t12:00:00z" << true << june1Noon;
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << true << 1709164800.0;
        QTest::newRow("epoch") << "1970-01-01T00:00:00Z" << true << 0.0;
        QTest::newRow("before epoch") << "1969-12-31T23:59:59Z" << true << -1.0;
        // In UTC this is 23:30 on 2024-12-31, so applying the offset has to carry through the day,
        // month and year.
        QTest::newRow("offset crosses date") << "2025-01-01T00:30:00+01:00" << true << 1735687800.0;
        QTest::newRow("last second of 9999") << "9999-12-31T23:59:59Z" << true << 253402300799.0;

        QTest::newRow("no zone") << "2025-06-01T12:00:00" << false << 0.0;
        QTest::newRow("fraction without zone") << "2025-06-01T12:00:00.5" << false << 0.0;
        QTest::newRow("date alone") << "2025-06-01" << false << 0.0;
        // The written date is in range, but taking off 20 hours gives 18:29 on the last day of the
        // year before 0000. The next row leaves the range at the other end: 20:00 plus 5 hours is
        // 01:00 in year 10000.
        QTest::newRow("offset back into year -1") << "0000-01-01T14:29:00+20:00" << false << 0.0;
        QTest::newRow("offset past year 9999") << "9999-12-31T20:00:00-05:00" << false << 0.0;
        QTest::newRow("offset without colon") << "2025-06-01T12:00:00+0200" << false << 0.0;
        QTest::newRow("offset hours only") << "2025-06-01T12:00:00+02" << false << 0.0;
        QTest::newRow("space separator") << "2025-06-01 12:00:00Z" << false << 0.0;
        QTest::newRow("no seconds") << "2025-06-01T12:00Z" << false << 0.0;
        QTest::newRow("empty fraction") << "2025-06-01T12:00:00.Z" << false << 0.0;
        QTest::newRow("comma fraction") << "2025-06-01T12:00:00,5Z" << false << 0.0;
        QTest::newRow("basic format") << "20250601T120000Z" << false << 0.0;
        QTest::newRow("week date") << "2025-W22-7T12:00:00Z" << false << 0.0;
        QTest::newRow("ordinal date") << "2025-152T12:00:00Z" << false << 0.0;
        QTest::newRow("February 30") << "2025-02-30T12:00:00Z" << false << 0.0;
        QTest::newRow("February 29 of a common year") << "2025-02-29T12:00:00Z" << false << 0.0;
        QTest::newRow("1900 is no leap year") << "1900-02-29T12:00:00Z" << false << 0.0;
        QTest::newRow("month 13") << "2025-13-01T12:00:00Z" << false << 0.0;
        QTest::newRow("day 0") << "2025-06-00T12:00:00Z" << false << 0.0;
        QTest::newRow("hour 24") << "2025-06-01T24:00:00Z" << false << 0.0;
        QTest::newRow("minute 60") << "2025-06-01T12:60:00Z" << false << 0.0;
        QTest::newRow("leap second") << "2016-12-31T23:59:60Z" << false << 0.0;
        QTest::newRow("offset minute 60") << "2025-06-01T12:00:00+01:60" << false << 0.0;
        QTest::newRow("offset hour 24") << "2025-06-01T12:00:00+24:00" << false << 0.0;
        QTest::newRow("trailing text") << "2025-06-01T12:00:00Zx" << false << 0.0;
        QTest::newRow("leading space") << " 2025-06-01T12:00:00Z" << false << 0.0;
        QTest::newRow("trailing space") << "2025-06-01T12:00:00Z " << false << 0.0;
        QTest::newRow("five-digit year") << "12025-06-01T12:00:00Z" << false << 0.0;
        QTest::newRow("signed year") << "+2025-06-01T12:00:00Z" << false << 0.0;
        // Full-width digits count as digits for Unicode-aware tests such as QChar::isDigit, so the
        // parser has to compare with ASCII 0 to 9.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("２０２５-06-01T12:00:00Z") << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, seconds);
        const auto parsed = parseRfc3339(text);
        // The 0.0 in the rejected rows is only a filler. The epoch row validly gives 0.0 too, so
        // presence is checked apart from the number.
        QCOMPARE(parsed.has_value(), valid);
        // Compared with == because QCOMPARE on doubles allows a relative difference of 1e-12,
        // which at this size would hide errors of more than a millisecond.
        if (valid)
            QVERIFY2(*parsed == seconds, qPrintable(QString::number(*parsed, 'f', 9)));
    }

    void format_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1748779200.0 << "2025-06-01T12:00:00Z";
        QTest::newRow("fraction dropped") << 1748779200.999 << "2025-06-01T12:00:00Z";
        QTest::newRow("epoch") << 0.0 << "1970-01-01T00:00:00Z";
        // Rounding goes down, not towards zero: -0.5 becomes -1, the last second of 1969.
        // Truncation would give the epoch itself.
        QTest::newRow("before epoch rounds to the past") << -0.5 << "1969-12-31T23:59:59Z";
        QTest::newRow("leap day") << 1709164800.0 << "2024-02-29T00:00:00Z";
        QTest::newRow("reference date") << 978307200.0 << "2001-01-01T00:00:00Z";
    }
    void format()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatRfc3339Utc(seconds), text);
    }

    void formatThenParseIsIdentityOnWholeSeconds()
    {
        // Runs from late 1967 to 2469 in steps of 37 days, 1 hour and 7 seconds, so the date and
        // the time of day both shift at each step. The sums are whole numbers far below 2^53, so
        // the double stays exact and == is a fair test.
        for (double seconds = -86400.0 * 800; seconds < 86400.0 * 365 * 500; seconds += 86400.0 * 37 + 3607) {
            const auto back = parseRfc3339(formatRfc3339Utc(seconds));
            QVERIFY2(back && *back == seconds, qPrintable(formatRfc3339Utc(seconds)));
        }
    }
};

QTEST_GUILESS_MAIN(TestRfc3339)
#include "tst_rfc3339.moc"
