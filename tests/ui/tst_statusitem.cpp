// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"
#include "fakes/FakeUpdaterEngine.h"
#include "fakes/PowerWait.h"

#include "agent/AwakeSchedule.h"
#include "agent/AwakeService.h"
#include "app/tray/StatusItem.h"
#include "platform/linux/AutostartLoginItem.h"
#include "ui/PopupPanel.h"

#include <QSignalSpy>

using namespace orvane;
using namespace orvane::test;

// Checks the tray item: what its icon and tooltip show, which clicks toggle the session or open
// the panel, and how large the panel is and where it goes. Each test and data row gets a new
// PanelFixture from init(), and tests that need an item build it with makeItem(). Clicks go
// straight into clicked(), which changes the session at once, while icon and tooltip follow
// through a queued connection and so are waited for. The size and placement tests call static
// functions and need no item.
class TestStatusItem : public QObject
{
    Q_OBJECT

    PanelFixture *m_fixture = nullptr;
    // Built on the fixture's service and services, so it must not outlive m_fixture.
    std::unique_ptr<StatusItem> m_item;

    /// A status item wired as the application wires it: refreshed after every session change.
    StatusItem &makeItem(StatusItem::IconPolicy policy = StatusItem::IconPolicy::Always)
    {
        m_item = std::make_unique<StatusItem>(*m_fixture->service, m_fixture->services(), policy);
        // Queued, so the item is refreshed only when the event loop runs; a plain check right
        // after a session change would still see the old icon and tooltip.
        connect(m_fixture->session.get(), &AwakeSession::changed, m_item.get(), &StatusItem::updateStatusItem,
                Qt::QueuedConnection);
        return *m_item;
    }

    // Adds schedules that start one day apart, so no two share a time, and confirms that all of
    // them were taken.
    void addSchedules(int count)
    {
        m_fixture->service->setEnabled(true);
        for (int i = 0; i < count; ++i) {
            const auto result = m_fixture->service->addSchedule(
                {ScheduleAction::On, 4070944800.0 + i * 86400.0, 60, false}, m_fixture->clock->now());
            // The message depends on the same ok() as the check, so error() is read only from a
            // failed result.
            QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().message));
        }
        QCOMPARE(m_fixture->service->schedules().size(), count);
    }

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row as well, so rows do not share a
    // session.
    void init() { m_fixture = new PanelFixture; }
    void cleanup()
    {
        // The item goes first, as it still refers to the service that the fixture owns.
        m_item.reset();
        delete m_fixture;
    }

    void popoverHeight_data()
    {
        QTest::addColumn<int>("schedules");
        QTest::addColumn<int>("visible"); // -1: no screen
        QTest::addColumn<int>("height");
        // The rows follow one pattern: 330 with no schedule and 60 more for each one.
        QTest::newRow("none, tall screen") << 0 << 1000 << 330;
        QTest::newRow("one") << 1 << 1000 << 390;
        QTest::newRow("two") << 2 << 1000 << 450;
        // Five schedules would need 330 + 5 * 60 = 630, but the height stops at 510, well within
        // this screen.
        QTest::newRow("five, 900") << 5 << 900 << 510;
        // The panel leaves 32 of the screen's height free: 300 - 32 = 268.
        QTest::newRow("five, 300") << 5 << 300 << 268;
        // 150 - 32 would give 118, but the height does not go below 180, even where that is more
        // than the screen has.
        QTest::newRow("five, 150") << 5 << 150 << 180;
        QTest::newRow("none, no screen") << 0 << -1 << 330;
        // With no screen to fit, the limit of 510 still holds.
        QTest::newRow("five, no screen") << 5 << -1 << 510;
    }
    void popoverHeight()
    {
        QFETCH(int, schedules);
        QFETCH(int, visible);
        QFETCH(int, height);
        QCOMPARE(
            StatusItem::popoverHeight(schedules, visible < 0 ? std::nullopt : std::optional<int>(visible)),
            height);
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("position");
        const QRect screen(0, 0, 1000, 800);
        // The icon covers 500 to 523, so its centre is 511 in whole numbers. Half the panel's
        // width to the left gives 341, and 4 below the icon's 24 gives 28.
        QTest::newRow("under an icon at the top") << QRect(500, 0, 24, 24) << QPoint(511 - 170, 28);
        // Below the icon the panel would start at 804, past the screen's 800, so it goes above:
        // 776 - 4 - 330 = 442.
        QTest::newRow("above an icon at the bottom")
            << QRect(500, 776, 24, 24) << QPoint(511 - 170, 776 - 4 - 330);
        // Centred on 994 the panel would reach from 824 to 1164, so it is moved left until it ends
        // at 1000.
        QTest::newRow("kept on screen at the right edge") << QRect(990, 0, 10, 24) << QPoint(1000 - 340, 28);
        // An anchor without a size is a point: the panel's left edge starts there instead of being
        // centred on it, still 4 below.
        QTest::newRow("at the pointer") << QRect(QPoint(100, 100), QSize(0, 0)) << QPoint(100, 104);
    }
    void placement()
    {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, position);
        QCOMPARE(PopupPanel::placement(QSize(340, 330), anchor, QRect(0, 0, 1000, 800)), position);
    }

    void iconAndToolTipFollowTheSession()
    {
        m_fixture->session->setDurationMinutes(60);
        StatusItem &item = makeItem();
        QVERIFY(item.trayIcon());
        QVERIFY(!item.showsActiveIcon());
        QCOMPARE(item.accessibleName(), QStringLiteral("Orvane off"));
        QCOMPARE(item.trayIcon()->toolTip(),
                 QStringLiteral("Orvane off. Click to keep awake. Right-click for controls."));
        // The cache key stands for the icon's contents, so comparing keys shows whether another
        // icon was set without looking at pixels.
        const qint64 inactiveIcon = item.trayIcon()->icon().cacheKey();

        item.clicked(QSystemTrayIcon::Trigger, Qt::NoModifier);
        // The session changes within the click, so this needs no waiting; the icon below does.
        QVERIFY(m_fixture->session->isActive());
        QTRY_VERIFY(item.showsActiveIcon());
        QCOMPARE(item.accessibleName(), QStringLiteral("Orvane on"));
        QCOMPARE(item.trayIcon()->toolTip(),
                 QStringLiteral(
                     "Computer awake \u00B7 1:00:00 remaining. Click to stop. Right-click for controls."));
        QVERIFY(item.trayIcon()->icon().cacheKey() != inactiveIcon);
        QVERIFY(!item.isPopoverShown());

        // Every tick of the clock reaches the tool-tip.
        m_fixture->clock->advance(61);
        // 3600 - 61 = 3539 seconds, which is 58:59.
        m_fixture->session->tick(m_fixture->clock->now());
        QTRY_COMPARE(item.trayIcon()->toolTip(),
                     QStringLiteral(
                         "Computer awake \u00B7 58:59 remaining. Click to stop. Right-click for controls."));

        item.clicked(QSystemTrayIcon::Trigger, Qt::NoModifier);
        QVERIFY(!m_fixture->session->isActive());
        QTRY_VERIFY(!item.showsActiveIcon());
        QCOMPARE(item.trayIcon()->toolTip(),
                 QStringLiteral("Orvane off. Click to keep awake. Right-click for controls."));
    }

    void iconTakesThePanelsTextColour_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("light");
        QTest::newRow("no desktop named: the palette's text") << "" << false;
        QTest::newRow("KDE: the palette's text") << "KDE" << false;
        QTest::newRow("GNOME: the dark top bar") << "GNOME" << true;
        // The variable can hold several names separated by colons; GNOME has to be found behind
        // the first one too.
        QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME" << true;
    }
    void iconTakesThePanelsTextColour()
    {
        QFETCH(QString, desktop);
        QFETCH(bool, light);
        // Set only while the item is built, which is when the item must read it, and removed
        // before a check can fail so that later tests do not see it.
        qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
        StatusItem &item = makeItem();
        qunsetenv("XDG_CURRENT_DESKTOP");
        // A format with plain, not premultiplied, alpha, so the brightness of a pixel is not
        // lowered by its transparency.
        const QImage image =
            item.trayIcon()->icon().pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0, bright = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 200) {
                    // Only nearly solid pixels count; the soft edges of the drawing would blur the
                    // result.
                    ++opaque;
                    bright += qGray(image.pixel(x, y)) > 160;
                }
        // Without this an empty icon would pass as dark, since 0 bright pixels out of 0 are not
        // more than half.
        QVERIFY(opaque > 20);
        // The icon is light when more than half of its solid pixels are: of 100, at least 51.
        QCOMPARE(bright > opaque / 2, light);
    }

    void clickRules_data()
    {
        // Reason and modifiers travel as plain integers, which need no metatype of their own, and
        // are cast back in clickRules().
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << int(Qt::NoModifier) << true;
        QTest::newRow("shift-click") << int(QSystemTrayIcon::Trigger) << int(Qt::ShiftModifier) << true;
        QTest::newRow("alt-click") << int(QSystemTrayIcon::Trigger) << int(Qt::AltModifier) << true;
        QTest::newRow("super-click") << int(QSystemTrayIcon::Trigger) << int(Qt::MetaModifier) << true;
        // Ctrl decides, also together with Shift: the click opens the panel instead of toggling
        // the session.
        QTest::newRow("ctrl-click") << int(QSystemTrayIcon::Trigger) << int(Qt::ControlModifier) << false;
        QTest::newRow("ctrl-shift-click")
            << int(QSystemTrayIcon::Trigger) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("right click") << int(QSystemTrayIcon::Context) << int(Qt::NoModifier) << false;
        // Xfce's panel sends the middle button as SecondaryActivate: the panel, not nothing.
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << int(Qt::NoModifier) << false;
    }
    // Each click does exactly one of two things: it toggles the session or opens the panel, so
    // both are checked against the same column.
    void clickRules()
    {
        QFETCH(int, reason);
        QFETCH(int, modifiers);
        QFETCH(bool, toggles);
        StatusItem &item = makeItem();
        const auto activation = QSystemTrayIcon::ActivationReason(reason);
        item.clicked(activation, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_fixture->session->isActive(), toggles);
        QCOMPARE(item.isPopoverShown(), !toggles);
        if (!toggles) {
            // The window system activates the panel some time after it is shown, so this waits
            // before the screenshot.
            QTRY_VERIFY(item.popover()->isActiveWindow());
            saveScreenshot(item.popover(), QStringLiteral("StatusItem-popover"));
            // The same click again closes the panel; the session stays as it was.
            item.clicked(activation, Qt::KeyboardModifiers(modifiers));
            QVERIFY(!item.isPopoverShown());
            QVERIFY(!m_fixture->session->isActive());
        }
    }

    // Neither reason may toggle the session or open the panel, so both can be sent in a row before
    // checking.
    void otherActivationsDoNothing()
    {
        StatusItem &item = makeItem();
        item.clicked(QSystemTrayIcon::DoubleClick, Qt::NoModifier);
        item.clicked(QSystemTrayIcon::Unknown, Qt::NoModifier);
        QVERIFY(!m_fixture->session->isActive());
        QVERIFY(!item.isPopoverShown());
    }

    // A click on the icon while the panel is open: the panel closes on the press (it holds the
    // pointer), and the host's activation for the same click must not open it again.
    void clickOnTheIconClosesTheOpenPanel_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("right click") << int(QSystemTrayIcon::Context);
        QTest::newRow("left click") << int(QSystemTrayIcon::Trigger);
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick);
    }
    void clickOnTheIconClosesTheOpenPanel()
    {
        QFETCH(int, reason);
        StatusItem &item = makeItem();
        item.showPopover();
        QVERIFY(item.isPopoverShown());
        // A press outside closes the popup, as on the icon in the tray.
        QTest::mouseClick(item.popover(), Qt::LeftButton, {}, QPoint(-20, -20));
        // Sent straight after the press, as a tray host would. For a left click the session check
        // below matters as well: the click that closed the panel must not also start a session.
        item.clicked(QSystemTrayIcon::ActivationReason(reason), Qt::NoModifier);
        QVERIFY(!item.isPopoverShown());
        QVERIFY(!m_fixture->session->isActive());
        // Later clicks mean what they always mean.
        QTest::qWait(500);
        item.clicked(QSystemTrayIcon::ActivationReason(reason), Qt::NoModifier);
        // A left click now starts the session and the other two open the panel, so either result
        // will do for all rows.
        QCOMPARE(item.isPopoverShown() || m_fixture->session->isActive(), true);
    }

    // Where no tray shows the item (here: no tray at all), the panel is an ordinary window
    // titled "Orvane"; closing it leaves everything running, and showing it again brings it back.
    void withoutATrayThePanelIsAWindow()
    {
        StatusItem &item = makeItem(StatusItem::IconPolicy::AlwaysUnlessNoTray);
        QVERIFY(!item.hasTrayHost());
        // Started first, so that closing the window can be seen to leave a running session alone.
        m_fixture->session->start(m_fixture->clock->now());
        item.showPopover();
        QVERIFY(item.showsWindow());
        QVERIFY(item.isPopoverShown());
        QCOMPARE(item.popover()->windowType(), Qt::Window);
        QCOMPARE(item.popover()->windowTitle(), QStringLiteral("Orvane"));
        // close() returns true only when the widget was closed; the window must not refuse it.
        QVERIFY(item.popover()->close());
        QVERIFY(!item.isPopoverShown());
        QVERIFY(m_fixture->session->isActive());
        item.showPopover();
        QVERIFY(item.isPopoverShown());
        QVERIFY(item.controlView());
    }

    // Without a known icon position the panel goes to the end of the edge that holds the panel bar.
    void edgePlacement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("position");
        const QRect screen(0, 0, 1000, 800);
        // The bar takes the top 32, so the panel starts 4 below it, at 36, and ends 8 short of the
        // right edge.
        QTest::newRow("bar at the top") << QRect(0, 32, 1000, 768) << QPoint(1000 - 340 - 8, 36);
        // The usable area ends at 760, so the panel of height 400 starts at 760 - 400 - 4 = 356.
        QTest::newRow("bar at the bottom") << QRect(0, 0, 1000, 760) << QPoint(1000 - 340 - 8, 760 - 400 - 4);
        // With nothing taken from the screen, the top edge is used.
        QTest::newRow("no bar") << screen << QPoint(1000 - 340 - 8, 4);
    }
    void edgePlacement()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, position);
        QCOMPARE(StatusItem::edgePlacement(QSize(340, 400), QRect(0, 0, 1000, 800), available), position);
    }

    // The icon is drawn once per state; only the tool-tip follows each second.
    void iconIsSetOnlyWhenItsStateChanges()
    {
        m_fixture->session->setDurationMinutes(60);
        StatusItem &item = makeItem();
        const qint64 first = item.trayIcon()->icon().cacheKey();
        m_fixture->session->start(m_fixture->clock->now());
        QTRY_VERIFY(item.showsActiveIcon());
        const qint64 active = item.trayIcon()->icon().cacheKey();
        QVERIFY(active != first);
        // Each tick changes the tooltip but must leave the icon's key alone.
        for (int second = 0; second < 5; ++second) {
            m_fixture->clock->advance(1);
            m_fixture->session->tick(m_fixture->clock->now());
            QTRY_VERIFY(item.trayIcon()->toolTip().contains(QStringLiteral("remaining")));
            QCOMPARE(item.trayIcon()->icon().cacheKey(), active);
        }
        m_fixture->session->stop();
        QTRY_VERIFY(!item.showsActiveIcon());
        // The same key as at the beginning: the idle icon is used again, as one drawn anew would
        // have a key of its own.
        QCOMPARE(item.trayIcon()->icon().cacheKey(), first);
    }

    void failedLeftClickOpensThePanelWithTheError()
    {
        StatusItem &item = makeItem();
        // The fake power refuses the start. A left click normally leaves the panel closed, but
        // here it has to open to show the error.
        m_fixture->power->failWith = 3;
        item.clicked(QSystemTrayIcon::Trigger, Qt::NoModifier);
        QVERIFY(!m_fixture->session->isActive());
        QVERIFY(item.isPopoverShown());
        QVERIFY(item.controlView()->errorRow()->isVisible());
        QVERIFY(!item.showsActiveIcon());
        saveScreenshot(item.popover(), QStringLiteral("StatusItem-popover-error"));
    }

    void panelIsRebuiltOnlyWhenItsHeightChanges()
    {
        StatusItem &item = makeItem();
        item.showPopover();
        // Kept to tell by its address whether a later showPopover() reuses the view or builds
        // another.
        ControlView *first = item.controlView();
        QCOMPARE(first->panelHeight(), 330);
        QCOMPARE(item.controlView()->size(), QSize(340, 330));
        item.closePopover();
        item.showPopover();
        QCOMPARE(item.controlView(), first);
        item.closePopover();

        // The offscreen screen is 800 x 600: 568 usable, so 4 schedules give 510.
        addSchedules(4);
        // The panel was closed while the schedules were added, so this call must notice that the
        // height has changed and replace the view.
        item.showPopover();
        QVERIFY(item.controlView() != first);
        QCOMPARE(item.controlView()->panelHeight(), 510);
        saveScreenshot(item.popover(), QStringLiteral("StatusItem-popover-schedules"));
        // The frame, not just the contents, must lie within the usable part of the screen.
        const QRect available = item.popover()->screen()->availableGeometry();
        QVERIFY(available.contains(item.popover()->frameGeometry()));
    }

    void quitFromThePanel()
    {
        StatusItem &item = makeItem();
        QSignalSpy quits(&item, &StatusItem::quitRequested);
        m_fixture->session->start(m_fixture->clock->now());
        item.showPopover();
        // The shortcut is delivered only in an active window, so this has to come before the key
        // press.
        QVERIFY(QTest::qWaitForWindowActive(item.popover()));
        QTest::keyClick(item.controlView(), Qt::Key_Q, Qt::ControlModifier);
        // The item only asks to quit and leaves the rest to whoever listens, so the test can go
        // on. The session has to be ended and the panel closed by then.
        QCOMPARE(quits.size(), 1);
        QVERIFY(!m_fixture->session->isActive());
        QVERIFY(!item.isPopoverShown());
    }
};

// Supplies main() with the application object for the widgets and the tray icon; the moc include
// after it serves the Q_OBJECT class declared above.
QTEST_MAIN(TestStatusItem)
#include "tst_statusitem.moc"
