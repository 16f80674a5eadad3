// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"

#include "common/AppIdentity.h"
#include "ui/AboutView.h"
#include "ui/PopupPanel.h"

#include <QLabel>
#include <QTranslator>
#include <QUrl>

using namespace orvane;
using namespace orvane::test;

// Builds a fresh AboutView in each test that needs one and reads its labels back to check the
// version line, links, fixed texts, heading colour, wrapping and German wording. The version slots
// pass a raw version through versionText and then versionLine, and contentAndLinks compares the
// result with the label on screen. Link targets are cut out of the labels' rich text by linkOf.
// Screenshots are saved after the checks they accompany.
class TestAboutView : public QObject
{
    Q_OBJECT

    static QUrl linkOf(QLabel *label)
    {
        const QString html = label->text();
        // The 6 is the length of href=" and moves start to the first character of the address. In
        // <a href="..."> the match is at 3, so the address begins at 9 and runs up to the next
        // quote. The label must contain such an attribute, because a missing one is not reported
        // here.
        const qsizetype start = html.indexOf(QLatin1String("href=\"")) + 6;
        return QUrl(html.mid(start, html.indexOf(QLatin1Char('"'), start) - start));
    }

private Q_SLOTS:
    void versionText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << ""
                                 << "1.0";
        QTest::newRow("present") << "2.4.1"
                                 << "2.4.1";
    }
    void versionText()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(AboutView::versionText(raw), shown);
        const QString line = AboutView::versionLine(AboutView::versionText(raw));
        QVERIFY2(line.startsWith(QStringLiteral("Version ") + shown + QStringLiteral(" \u00B7 ")),
                 qPrintable(line));
        // For 2.4.1 the prefix with its separator is 16 characters long, so the line needs at
        // least 17: something must follow the dot.
        QVERIFY(line.size() > QStringLiteral("Version  \u00B7 ").size() + shown.size());
    }

    void contentAndLinks()
    {
        AboutView view;
        view.show();
        QCOMPARE(view.width(), 300);
        QCOMPARE(view.versionLabel()->text(), AboutView::versionLine(AppIdentity::shortVersion()));

        const QUrl privacy = linkOf(view.privacyLink());
        QCOMPARE(privacy.scheme(), QStringLiteral("https"));
        QCOMPARE(privacy.path(), QStringLiteral("/updates/privacy.html"));
        QVERIFY(view.privacyLink()->text().contains(QStringLiteral(">Update &amp; privacy information<")));
        // With this set, QLabel opens the address itself on a click instead of only emitting
        // linkActivated.
        QVERIFY(view.privacyLink()->openExternalLinks());
        const QUrl maker = linkOf(view.makerLink());
        QCOMPARE(maker.scheme(), QStringLiteral("https"));
        QVERIFY(!maker.host().isEmpty());
        QVERIFY(view.makerLink()->openExternalLinks());

        QStringList texts;
        for (QLabel *label : view.findChildren<QLabel *>())
            texts << label->text();
        for (const char *expected :
             {"Orvane", "A little coffee for your computer.", "Private by design", "Direct download edition"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        saveScreenshot(&view, QStringLiteral("AboutView"));
    }

    // The headings read in the text colour; the rest is secondary.
    void headingsInTheTextColour()
    {
        AboutView view;
        view.show();
        const QColor text = view.palette().color(QPalette::WindowText);
        QCOMPARE(view.headings().size(), 2);
        for (QLabel *heading : view.headings())
            QCOMPARE(heading->palette().color(QPalette::WindowText), text);
        QVERIFY(view.editionLabel()->palette().color(QPalette::WindowText) != text);
    }

    void longParagraphsWrapAndShowWhole()
    {
        // As the panel is shown: in a popup that takes the panel's size.
        auto *about = new AboutView;
        PopupPanel popup(about);
        popup.showNear(QRect(200, 10, 20, 20), QRect(0, 0, 1024, 768));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QCOMPARE(about->width(), 300);
        const AboutView &view = *about;
        int wrapped = 0;
        for (QLabel *label : view.findChildren<QLabel *>()) {
            // QRect::right() is left + width - 1, so in a panel 300 wide a label that just reaches
            // the edge gives 299 and passes, while 300 is one pixel too far.
            QVERIFY(label->geometry().right() < view.width());
            // Only labels that need more than two font heights at their present width count as
            // long paragraphs; with a font height of 15 that means over 30 pixels.
            if (label->wordWrap() &&
                label->heightForWidth(label->width()) > label->fontMetrics().height() * 2) {
                ++wrapped;
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            }
        }
        // Keeps the loop from passing without having met any long paragraph.
        QVERIFY(wrapped >= 2);
        saveScreenshot(&popup, QStringLiteral("AboutView-popup"));
    }

    void germanTranslation()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/orvane_de.qm")));
        QCoreApplication::installTranslator(&translator);
        AboutView view;
        view.show();
        QStringList texts;
        for (QLabel *label : view.findChildren<QLabel *>())
            texts << label->text();
        // The texts were copied out while the translator was installed, so removing it cannot
        // change them. It goes before the checks because a failed one returns from the function at
        // once.
        QCoreApplication::removeTranslator(&translator);
        QVERIFY(!texts.contains(QStringLiteral("A little coffee for your computer.")));
        QVERIFY(texts.contains(QStringLiteral("Orvane")));
        saveScreenshot(&view, QStringLiteral("AboutView-de"));
    }
};

QTEST_MAIN(TestAboutView)
#include "tst_aboutview.moc"
