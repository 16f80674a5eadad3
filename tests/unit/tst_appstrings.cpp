// SPDX-License-Identifier: MIT
#include "common/AppStrings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <QTranslator>

#include <optional>

using namespace orvane;

// Before the first use: a specialization declared after its instantiation is ill-formed.
Q_DECLARE_METATYPE(std::optional<double>)

class TestAppStrings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected texts such as 12,345 depend on the locale, so it is fixed here and does not come
    // from the machine running the tests.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void durationLabel_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << qint64(0) << "Until turned off";
        QTest::newRow("15") << qint64(15) << "15 minutes";
        QTest::newRow("30") << qint64(30) << "30 minutes";
        // Labels exist for a fixed set of lengths. Any other value tried here, 45 as well as -15,
        // gets the same label as 0 and is not rounded to a neighbour.
        QTest::newRow("45 is not offered") << qint64(45) << "Until turned off";
        QTest::newRow("60") << qint64(60) << "1 hour";
        QTest::newRow("120") << qint64(120) << "2 hours";
        QTest::newRow("240") << qint64(240) << "4 hours";
        QTest::newRow("480") << qint64(480) << "8 hours";
        QTest::newRow("negative") << qint64(-15) << "Until turned off";
    }
    void durationLabel()
    {
        QFETCH(qint64, minutes);
        QFETCH(QString, label);
        QCOMPARE(AppStrings::durationLabel(minutes), label);
    }

    void textWithoutTranslationIsTheKey()
    {
        QCOMPARE(AppStrings::text(QStringLiteral("No such key · here")),
                 QStringLiteral("No such key · here"));
    }

    void format_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "Agent control unavailable: %@" << QVariantList{"disk full"}
                              << "Agent control unavailable: disk full";
        // %d groups digits by the default locale, so 12345 becomes 12,345 in US English.
        QTest::newRow("integer with grouping")
            << "The system could not start the awake session (%d)." << QVariantList{12345}
            << "The system could not start the awake session (12,345).";
        QTest::newRow("negative integer") << "code %d" << QVariantList{-3} << "code -3";
        // The width applies to the second number only: 5 stays 5, while 7 is padded to 07.
        QTest::newRow("zero padded") << "%d:%02d" << QVariantList{5, 7} << "5:07";
        // The number before $ picks the argument counting from one, so %2$@ takes b although it
        // comes first in the pattern.
        QTest::newRow("positional") << "%2$@ then %1$@" << QVariantList{"a", "b"} << "b then a";
        QTest::newRow("percent sign") << "100%% sure %@" << QVariantList{"yes"} << "100% sure yes";
        // A placeholder without an argument becomes empty text, which leaves the spaces on both
        // sides of it next to each other.
        QTest::newRow("missing argument") << "x %@ y" << QVariantList{} << "x  y";
        QTest::newRow("trailing percent") << "50%" << QVariantList{} << "50%";
        // %s is not a supported conversion: it stays in the text and the argument z goes unused.
        QTest::newRow("unknown conversion kept") << "a %s b" << QVariantList{"z"} << "a %s b";
    }
    void format()
    {
        QFETCH(QString, pattern);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings::format(pattern, arguments), expected);
    }

    // Remaining time is rounded up to whole seconds before it is split into fields, and the hour
    // field appears only from 3600 seconds on.
    void remainingText_data()
    {
        QTest::addColumn<std::optional<double>>("deadline");
        QTest::addColumn<double>("now");
        QTest::addColumn<QString>("expected");
        const double now = 1'000'000.0;
        QTest::newRow("no deadline") << std::optional<double>() << now << "Until you turn it off";
        // 7509 is 2 * 3600 + 5 * 60 + 9; minutes and seconds are padded to two digits once a
        // larger field precedes them.
        QTest::newRow("2h 5m 9s") << std::optional<double>(now + 7509) << now << "2:05:09 remaining";
        // 65.2 rounds up to 66 seconds, which is one minute and six seconds.
        QTest::newRow("65.2 s rounds up") << std::optional<double>(now + 65.2) << now << "1:06 remaining";
        // A deadline already passed reads as zero, never as a negative time.
        QTest::newRow("past deadline") << std::optional<double>(now - 0.4) << now << "0:00 remaining";
        QTest::newRow("exactly an hour") << std::optional<double>(now + 3600) << now << "1:00:00 remaining";
        // 3599.99 becomes 3600 before the layout is chosen. Choosing the layout from the unrounded
        // value would give 60:00.
        QTest::newRow("a hundredth under an hour")
            << std::optional<double>(now + 3599.99) << now << "1:00:00 remaining";
        QTest::newRow("3599 s") << std::optional<double>(now + 3599) << now << "59:59 remaining";
        QTest::newRow("zero") << std::optional<double>(now) << now << "0:00 remaining";
        QTest::newRow("ten hours") << std::optional<double>(now + 36000) << now << "10:00:00 remaining";
    }
    void remainingText()
    {
        QFETCH(std::optional<double>, deadline);
        QFETCH(double, now);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings::remainingText(deadline, now), expected);
    }

    void germanTranslationIsShipped()
    {
        // The default locale has to change before the load below, because QLocale() returns that
        // default and the translator picks its file by it.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QTranslator translator;
        QVERIFY(translator.load(QLocale(), QStringLiteral("orvane"), QStringLiteral("_"),
                                QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&translator);

        QCOMPARE(AppStrings::durationLabel(60), QStringLiteral("1 Stunde"));
        QCOMPARE(AppStrings::remainingText(100.0 + 65, 100.0), QStringLiteral("noch 1:05"));
        // %d follows the locale: German groups thousands with a dot.
        QCOMPARE(
            AppStrings::format(QStringLiteral("The system could not start the awake session (%d)."), {4321}),
            QStringLiteral("Das System konnte die Wach-Sitzung nicht starten (4.321)."));
        // A key the translation lacks still shows its English text.
        QCOMPARE(AppStrings::text(QStringLiteral("Not translated")), QStringLiteral("Not translated"));

        // The translator and the default locale apply to the whole process, so both are undone
        // here; otherwise tests run later would see German text and number grouping. The
        // translator is also a local object that ends with this method.
        QCoreApplication::removeTranslator(&translator);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

// Creates a QCoreApplication without a GUI, which is what the translator is installed on.
QTEST_GUILESS_MAIN(TestAppStrings)
#include "tst_appstrings.moc"
