// SPDX-License-Identifier: MIT
#include "app/tray/TrayInk.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

// Checks how the tray icon's ink is chosen and how the tray's own colours are read. The choice
// goes from the surest source to the weakest: a foreground named by the tray, then contrast with
// the tray's background, then a desktop known to have a dark bar, then the application's palette.
// The other two tests cover the readers that take a background from a picture and a foreground
// from a list of channel values. The declaration lets Host be a column of a test table.
Q_DECLARE_METATYPE(orvane::TrayInk::Host)

using namespace orvane;

namespace {

// Pairs the window colour with a readable text colour. The expected inks are neither pure white
// nor pure black, so a palette text passed straight through would fail.
QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    // The application's text colour, which the icon used to take whatever the tray looked like.
    palette.setColor(QPalette::WindowText, window.lightness() < 128 ? Qt::white : Qt::black);
    return palette;
}

qreal luminanceOf(QRgb rgb)
{
    const auto channel = [](int value) {
        const qreal c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The strongest contrast (WCAG) of anything in `icon` laid over `background` against it.
qreal bestContrast(const QImage &icon, const QColor &background)
{
    QImage shown(icon.size(), QImage::Format_RGB32);
    shown.fill(background);
    QPainter(&shown).drawImage(0, 0, icon);
    const qreal back = luminanceOf(background.rgb());
    qreal best = 1;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const qreal l = luminanceOf(shown.pixel(x, y));
            best = std::max(best, (std::max(l, back) + 0.05) / (std::min(l, back) + 0.05));
        }
    }
    return best;
}

} // namespace

class TestTrayInk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choose_data()
    {
        using Host = TrayInk::Host;
        QTest::addColumn<Host>("host");
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QColor>("ink");
        const QColor light(0xf6, 0xf5, 0xf4), dark(0x2e, 0x34, 0x36), orange(0xff, 0x80, 0x00);
        const QColor lightWindow(0xf6, 0xf5, 0xf4), darkWindow(0x2b, 0x2b, 0x2e);
        QTest::newRow("the tray's foreground wins")
            << Host{orange, Qt::white} << lightWindow << "KDE" << orange;
        // The fault this guards: a dark panel with a light application theme (Xfce's default).
        QTest::newRow("dark tray, light theme")
            << Host{{}, QColor(0x20, 0x20, 0x20)} << lightWindow << "XFCE" << light;
        QTest::newRow("light tray, dark theme")
            << Host{{}, QColor(0xe0, 0xe0, 0xe0)} << darkWindow << "XFCE" << dark;
        // By WCAG contrast the light ink reaches about 3.6 on this grey and the dark one about
        // 3.2.
        QTest::newRow("mid-grey tray: the better contrast")
            << Host{{}, QColor(0x80, 0x80, 0x80)} << darkWindow << "" << light;
        QTest::newRow("saturated blue tray")
            << Host{{}, QColor(0x1a, 0x5f, 0xb4)} << lightWindow << "" << light;
        QTest::newRow("GNOME's top bar is dark") << Host{} << lightWindow << "ubuntu:GNOME" << light;
        QTest::newRow("unknown tray, light palette") << Host{} << lightWindow << "XFCE" << dark;
        QTest::newRow("unknown tray, dark palette") << Host{} << darkWindow << "KDE" << light;
        // An invalid colour falls through to the next source, here the dark palette.
        QTest::newRow("an invalid foreground is no word") << Host{QColor(), {}} << darkWindow << "" << light;
    }
    void choose()
    {
        QFETCH(TrayInk::Host, host);
        QFETCH(QColor, window);
        QFETCH(QString, desktop);
        QFETCH(QColor, ink);
        QCOMPARE(TrayInk::choose(host, paletteWithWindow(window), desktop), ink);
    }

    void backgroundOfAPictureOfTheIcon()
    {
        QImage picture(24, 24, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x22, 0x24));
        {
            // The inner scope ends the painter before the picture is read and changed.
            QPainter painter(&picture);
            painter.fillRect(4, 6, 16, 14, Qt::black); // the icon, away from the corners
        }
        QCOMPARE(TrayInk::backgroundOf(picture), QColor(0x20, 0x22, 0x24));
        // A neighbour or an edge in one corner: not the tray's colour, so nothing is claimed.
        picture.setPixel(23, 23, qRgb(0xf0, 0xf0, 0xf0));
        // One differing corner out of four is enough for no answer at all.
        QCOMPARE(TrayInk::backgroundOf(picture), std::nullopt);
        QCOMPARE(TrayInk::backgroundOf(QImage()), std::nullopt);
    }

    // Images for a host whose colours are unknown read on a dark and on a light panel, whichever
    // ink they were drawn in; without the rim the ink that matches the panel all but vanishes.
    void rimmedImagesReadOnEveryPanel_data()
    {
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("panel");
        const QColor darkPanel(0x2b, 0x2b, 0x2b), lightPanel(0xf2, 0xf2, 0xf2);
        QTest::newRow("dark ink, dark panel") << TrayInk::darkInk() << darkPanel;
        QTest::newRow("dark ink, light panel") << TrayInk::darkInk() << lightPanel;
        QTest::newRow("light ink, dark panel") << TrayInk::lightInk() << darkPanel;
        QTest::newRow("light ink, light panel") << TrayInk::lightInk() << lightPanel;
    }

    void rimmedImagesReadOnEveryPanel()
    {
        QFETCH(QColor, ink);
        QFETCH(QColor, panel);
        QImage icon(22, 22, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            QPainter painter(&icon);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawEllipse(QRectF(4, 4, 14, 14));
        }
        QVERIFY(bestContrast(TrayInk::withRim(icon, ink), panel) >= 3.0);
        const bool matches = (ink == TrayInk::darkInk()) == (panel.lightness() < 128);
        if (matches)
            QVERIFY(bestContrast(icon, panel) < 3.0);
    }

    // The first three values are red, green and blue, cut to 8 bits: 0x8080 becomes 0x80. The rest
    // are ignored.
    void foregroundOfTheTrayColours()
    {
        // 16 bits per channel: foreground, error, warning, success.
        QCOMPARE(TrayInk::foregroundOf({0xffff, 0x8080, 0x0000, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                 QColor(0xff, 0x80, 0x00));
        // A value beyond 16 bits still gives a full channel, not an overflow into another one.
        QCOMPARE(TrayInk::foregroundOf({0x1ffff, 0, 0}), QColor(0xff, 0, 0));
        // Two values cannot make a colour.
        QCOMPARE(TrayInk::foregroundOf({0xffff, 0xffff}), std::nullopt);
    }
};

QTEST_MAIN(TestTrayInk)
#include "tst_trayink.moc"
