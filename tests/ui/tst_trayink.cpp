// SPDX-License-Identifier: MIT
#include "app/tray/TrayInk.h"

#include <QImage>
#include <QPainter>
#include <QTest>

Q_DECLARE_METATYPE(orvane::TrayInk::Host)

using namespace orvane;

namespace {

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    // The application's text colour, which the icon used to take whatever the tray looked like.
    palette.setColor(QPalette::WindowText, window.lightness() < 128 ? Qt::white : Qt::black);
    return palette;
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
        QTest::newRow("mid-grey tray: the better contrast")
            << Host{{}, QColor(0x80, 0x80, 0x80)} << darkWindow << "" << light;
        QTest::newRow("saturated blue tray")
            << Host{{}, QColor(0x1a, 0x5f, 0xb4)} << lightWindow << "" << light;
        QTest::newRow("GNOME's top bar is dark") << Host{} << lightWindow << "ubuntu:GNOME" << light;
        QTest::newRow("unknown tray, light palette") << Host{} << lightWindow << "XFCE" << dark;
        QTest::newRow("unknown tray, dark palette") << Host{} << darkWindow << "KDE" << light;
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
            QPainter painter(&picture);
            painter.fillRect(4, 6, 16, 14, Qt::black); // the icon, away from the corners
        }
        QCOMPARE(TrayInk::backgroundOf(picture), QColor(0x20, 0x22, 0x24));
        // A neighbour or an edge in one corner: not the tray's colour, so nothing is claimed.
        picture.setPixel(23, 23, qRgb(0xf0, 0xf0, 0xf0));
        QCOMPARE(TrayInk::backgroundOf(picture), std::nullopt);
        QCOMPARE(TrayInk::backgroundOf(QImage()), std::nullopt);
    }

    void foregroundOfTheTrayColours()
    {
        // 16 bits per channel: foreground, error, warning, success.
        QCOMPARE(TrayInk::foregroundOf({0xffff, 0x8080, 0x0000, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                 QColor(0xff, 0x80, 0x00));
        QCOMPARE(TrayInk::foregroundOf({0x1ffff, 0, 0}), QColor(0xff, 0, 0));
        QCOMPARE(TrayInk::foregroundOf({0xffff, 0xffff}), std::nullopt);
    }
};

QTEST_MAIN(TestTrayInk)
#include "tst_trayink.moc"
