// SPDX-License-Identifier: MIT
#include "ui/PopupPanel.h"

#include <QTest>

using namespace orvane;

class TestPopupPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt rounds a scaled window's position and size separately (measured under Xvfb with
    // QT_SCALE_FACTOR=1.25 and xwininfo: 342 points at x 751 become 428 pixels at x 939).
    void deviceGeometryRoundsLikeQt()
    {
        QCOMPARE(PopupPanel::deviceGeometry(QRect(751, 10, 342, 300), 1.25), QRect(939, 13, 428, 375));
        QCOMPARE(PopupPanel::deviceGeometry(QRect(752, 10, 341, 300), 1.25), QRect(940, 13, 426, 375));
        QCOMPARE(PopupPanel::deviceGeometry(QRect(1920 + 100, 0, 342, 300), 1.25, QPoint(1920, 0)),
                 QRect(1920 + 125, 0, 428, 375));
    }

    // Wherever the anchor is and however wide the panel, it stays inside the screen in device
    // pixels: the right and bottom edges are where a rounding pixel would spill over.
    void staysInsideTheScreenInDevicePixels_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QRect>("nativeScreen");
        QTest::addColumn<QRect>("available"); // in points, as Qt reports it for that screen
        QTest::newRow("1.25, 1366 x 768") << 1.25 << QRect(0, 0, 1366, 768) << QRect(0, 0, 1093, 614);
        QTest::newRow("1.25, bar at the bottom") << 1.25 << QRect(0, 0, 1366, 768) << QRect(0, 0, 1093, 590);
        QTest::newRow("1.5, 1920 x 1080") << 1.5 << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1280, 720);
        QTest::newRow("1.75, second screen")
            << 1.75 << QRect(1920, 0, 2560, 1440) << QRect(1920, 27, 1463, 796);
        QTest::newRow("1.0") << 1.0 << QRect(0, 0, 1000, 800) << QRect(0, 0, 1000, 800);
    }
    void staysInsideTheScreenInDevicePixels()
    {
        QFETCH(qreal, scale);
        QFETCH(QRect, nativeScreen);
        QFETCH(QRect, available);
        const QPoint origin = nativeScreen.topLeft();
        const QPoint extent = (available.bottomRight() + QPoint(1, 1) - origin) * scale;
        const QRect nativeAvailable(origin, QSize(extent.x(), extent.y()));
        int nudged = 0;
        for (int width = 290; width <= 400; ++width) {
            for (int anchorX = available.left(); anchorX <= available.right(); anchorX += 7) {
                for (const QRect &anchor :
                     {QRect(anchorX, available.top(), 24, 24),
                      QRect(anchorX, available.bottom() - 24, 24, 24), QRect(anchorX, 0, 0, 0)}) {
                    const QSize size(width, 330 + width % 7);
                    const QPoint position = PopupPanel::placement(size, anchor, available, scale, origin);
                    const QRect device = PopupPanel::deviceGeometry(QRect(position, size), scale, origin);
                    QVERIFY2(nativeScreen.contains(device) && device.right() <= nativeAvailable.right() &&
                                 device.bottom() <= nativeAvailable.bottom(),
                             qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                            .arg(width)
                                            .arg(size.height())
                                            .arg(position.x())
                                            .arg(position.y())));
                    // Only a rounding pixel moves it: never more than one point from the plain place.
                    const QPoint plain = PopupPanel::placement(size, anchor, available);
                    QVERIFY((plain - position).manhattanLength() <= 2);
                    nudged += plain != position;
                }
            }
        }
        if (scale != 1.0)
            QVERIFY(nudged > 0); // the edge cases were reached
        else
            QCOMPARE(nudged, 0);
    }
};

QTEST_GUILESS_MAIN(TestPopupPanel)
#include "tst_popuppanel.moc"
