// SPDX-License-Identifier: MIT
#include "app/tray/TrayPlacement.h"

#include <QTest>

#include <optional>

// Checks where a tray panel lands on the screen and which bar a click belongs to. The tests pass
// plain rectangles to two static functions, so no window or real screen takes part. Each data
// function fills a table and the slot of the same name runs once per row. The bar that barFor()
// picks is of the type againstBar() takes.
Q_DECLARE_METATYPE(std::optional<QRect>)

using namespace orvane;

class TestTrayPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A 1280 × 800 screen, a panel of 342 × 400 (the control panel with its frame).
    void againstBar_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<std::optional<QRect>>("bar");
        QTest::addColumn<QPoint>("topLeft");
        const QRect top(0, 0, 1280, 28), bottom(0, 768, 1280, 32), left(0, 0, 40, 800),
            right(1240, 0, 40, 800);
        // Centring alone gives x = 12 - 342 / 2 = -159, so x becomes 0; y is the bar's height 28
        // plus a gap of 4.
        QTest::newRow("top bar, icon at the left: clamped to the screen's left edge")
            << QPoint(12, 14) << std::optional(top) << QPoint(0, 32);
        QTest::newRow("top bar, icon in the middle: centred on the click")
            << QPoint(640, 14) << std::optional(top) << QPoint(469, 32);
        QTest::newRow("top bar, icon at the right: clamped to the right edge")
            << QPoint(1270, 14) << std::optional(top) << QPoint(938, 32);
        // y = 768 - 4 - 400 = 364; x is held at 1280 - 342 = 938.
        QTest::newRow("bottom bar: above it")
            << QPoint(1260, 784) << std::optional(bottom) << QPoint(938, 364);
        QTest::newRow("bottom bar, icon at the left")
            << QPoint(20, 784) << std::optional(bottom) << QPoint(0, 364);
        QTest::newRow("left bar: beside it, centred on the click")
            << QPoint(20, 300) << std::optional(left) << QPoint(44, 100);
        // x = 1240 - 4 - 342 = 894. Centring gives y = 790 - 200 = 590, past the last fitting
        // value of 800 - 400 = 400.
        QTest::newRow("right bar near the bottom: beside it, clamped")
            << QPoint(1260, 790) << std::optional(right) << QPoint(894, 400);
        // The gap of 4 is now counted from the click: 10 + 4 = 14, and in the next row 790 - 4 -
        // 400 = 386.
        QTest::newRow("no bar, click in the upper half: below the click")
            << QPoint(640, 10) << std::optional<QRect>() << QPoint(469, 14);
        QTest::newRow("no bar, click in the lower half: above the click")
            << QPoint(640, 790) << std::optional<QRect>() << QPoint(469, 386);
    }
    void againstBar()
    {
        QFETCH(QPoint, click);
        QFETCH(std::optional<QRect>, bar);
        QFETCH(QPoint, topLeft);
        const QRect screen(0, 0, 1280, 800);
        const QPoint placed = TrayPlacement::againstBar(QSize(342, 400), click, bar, screen);
        QCOMPARE(placed, topLeft);
        QVERIFY(screen.contains(QRect(placed, QSize(342, 400))));
    }

    void barFor_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<std::optional<QRect>>("bar");
        const QRect top(0, 0, 1280, 28), bottom(0, 768, 1280, 32);
        QTest::newRow("on the top bar") << QPoint(10, 10) << std::optional(top);
        QTest::newRow("on the bottom bar") << QPoint(10, 780) << std::optional(bottom);
        QTest::newRow("on a menu that dropped from the top bar") << QPoint(40, 70) << std::optional(top);
        // 68 pixels above the bar still counts as near it; the 368 of the next row does not.
        QTest::newRow("on a menu that rose from the bottom bar")
            << QPoint(1200, 700) << std::optional(bottom);
        QTest::newRow("far from every bar") << QPoint(640, 400) << std::optional<QRect>();
    }
    void barFor()
    {
        QFETCH(QPoint, point);
        QFETCH(std::optional<QRect>, bar);
        const QList<QRect> bars{QRect(0, 0, 1280, 28), QRect(0, 768, 1280, 32)};
        QCOMPARE(TrayPlacement::barFor(point, bars), bar);
    }
};

QTEST_GUILESS_MAIN(TestTrayPlacement)
#include "tst_trayplacement.moc"
