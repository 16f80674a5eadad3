// SPDX-License-Identifier: MIT
#include "common/AppStrings.h"
#include "common/PlatformWording.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace orvane;

namespace {

struct Entry
{
    QString translation;
    // False by default, so looking up a text that is not in a map gives an entry that counts as
    // untranslated.
    bool finished = false;
};

// The "Localizable" messages of a .ts file that lupdate has not marked as gone.
QMap<QString, Entry> readTs(const QString &path)
{
    // A file that cannot be opened gives an empty map, not an error, so callers check the size. A
    // text that occurs twice keeps its last entry.
    QMap<QString, Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QXmlStreamReader xml(&file);
    QString context;
    // The reader moves forward only, so the last name and source are remembered until their
    // translation element arrives.
    QString source;
    // atEnd() is also true after a parse error, so a broken file gives the entries read up to that
    // point.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation") && context == QLatin1String("Localizable")) {
            // Read before readElementText(), which moves the reader past the start element and its
            // attributes.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            if (type == QLatin1String("vanished") || type == QLatin1String("obsolete"))
                continue;
            const QString translation = xml.readElementText();
            // Any type left at this point, such as "unfinished", means the translation is not
            // done, even if it has text.
            entries.insert(source, {translation, type.isEmpty() && !translation.isEmpty()});
        }
    }
    return entries;
}

// Position numbers are removed and the list is sorted, because a translation may change the word
// order: "%2$@ %1$d" and "%d %@" both give "%@" and "%d". Repeats stay in the list, so a
// placeholder used twice must appear twice, and a width such as in "%02d" must match.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("%(?:\\d+\\$)?0?\\d*[@d]"));
    QStringList found;
    for (const auto &match : pattern.globalMatch(text))
        found << match.captured().remove(QRegularExpression(QStringLiteral("\\d+\\$")));
    found.sort();
    return found;
}

} // namespace

// Checks the German translation file against the source code and against the rules for its texts.
// initTestCase() loads it once into m_german, which the tests then only read. One test runs
// lupdate over the sources and looks for texts without a finished translation; the others compare
// placeholders and search for another platform's words.
class TestTranslations : public QObject
{
    Q_OBJECT

    QMap<QString, Entry> m_german;

private Q_SLOTS:
    void initTestCase()
    {
        m_german = readTs(QStringLiteral(ORVANE_SOURCE_DIR "/resources/translations/orvane_de.ts"));
        // An empty map would let the placeholder test pass with nothing compared. When this check
        // fails, QTest does not run the test functions.
        QVERIFY(m_german.size() > 100);
    }

    // What Qt's own tool finds in the code is what the German file must hold: a text the tool
    // cannot see would be dropped from the file the next time it runs, and a text missing from
    // the file shows in English.
    void everyTextInTheCodeIsTranslated()
    {
        QTemporaryDir dir;
        // lupdate writes its findings into a new file in a temporary directory, so the real
        // translation file is not touched by the test.
        const QString ts = dir.filePath(QStringLiteral("found_de.ts"));
        QProcess lupdate;
        // Error output is merged in, so the failure message below shows what lupdate complained
        // about.
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(ORVANE_LUPDATE),
                      {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                       QStringLiteral(ORVANE_SOURCE_DIR "/src"), QStringLiteral("-ts"), ts});
        QVERIFY(lupdate.waitForFinished(120000));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());
        const QMap<QString, Entry> found = readTs(ts);
        // Every text of the panels, the status item and the updater: far more than a handful.
        QVERIFY2(found.size() > 100, qPrintable(QString::number(found.size())));

        QStringList missing;
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            // Missing and unfinished texts are treated alike. The check goes one way: entries in
            // the German file that lupdate did not find are not reported.
            if (!m_german.value(it.key()).finished)
                missing << it.key();
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in orvane_de.ts:\n  ") +
                                               missing.join(QStringLiteral("\n  "))));
    }

    void germanKeepsEveryPlaceholder()
    {
        // Unfinished entries are compared too, so an empty translation of a text with "%d" fails
        // here.
        for (auto it = m_german.cbegin(); it != m_german.cend(); ++it)
            QVERIFY2(placeholders(it.key()) == placeholders(it->translation), qPrintable(it.key()));
    }

    // The texts that name the platform, as this build shows them, in English and in German.
    void platformWording_data()
    {
        // The key is also the English text, and it names the row, so a failure shows which wording
        // is at fault.
        QTest::addColumn<QString>("key");
        for (const char *key :
             {PlatformWording::statusAwake, PlatformWording::keepAwakeButton,
              PlatformWording::displayAwakeHelp, PlatformWording::displayRestsHelp,
              PlatformWording::activeToolTip, PlatformWording::agentSetupNote, PlatformWording::aboutTagline,
              PlatformWording::aboutSummary, PlatformWording::aboutPrivacy,
              PlatformWording::loginItemApproval, PlatformWording::openLoginItems,
              PlatformWording::assertionFailed, PlatformWording::assertionLost,
              PlatformWording::assertionName, PlatformWording::assertionReason,
              PlatformWording::mcpInstructions, PlatformWording::scheduleToolDescription})
            QTest::newRow(key) << QString::fromUtf8(key);
    }
    void platformWording()
    {
        QFETCH(QString, key);
        // The word boundaries keep words like "Machine" from matching. macOS needs its own
        // alternative because the pattern is case-sensitive.
        static const QRegularExpression mac(QStringLiteral("\\bMac\\b|macOS|System Settings|Login Items"));
        QVERIFY(!key.contains(mac));
        // A key without a German entry is checked in English only; the test against lupdate's
        // findings is the one that reports missing entries.
        if (m_german.contains(key))
            QVERIFY2(!m_german.value(key).translation.contains(mac),
                     qPrintable(m_german.value(key).translation));
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
