// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"

#include "fakes/FakeProcessWatch.h"
#include "ui/SessionControlsView.h"
#include "ui/ToggleSwitch.h"
#include "ui/UiStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

#include <cmath>

using namespace orvane;
using namespace orvane::test;

// Drives a SessionControlsView as a user would and compares what its widgets show with the session
// behind it. Session tests build their own SessionFixture for each data row, so nothing carries
// over between them. Time moves by setting or advancing the fixture's clock; a tick or a click
// then makes the session take notice. Two tests use no session: they measure colour contrast, and
// because the palette they change belongs to the whole application, they put the light one back.
// Data row names also end the screenshot names.
class TestSessionControlsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The status line says which process holds the session; an end time, when there is one,
    // says more, and is shown instead.
    void processHolds_data()
    {
        // The numbers match the fake watch set up in processHolds(): 1 is make, 2 is ninja.
        QTest::addColumn<QList<qint64>>("pids");
        QTest::addColumn<double>("until"); // seconds after now; 0: none
        QTest::addColumn<QString>("remaining");
        // Empty when the end of the first process is expected to end the session too.
        QTest::addColumn<QString>("afterFirstEnds");
        QTest::newRow("one process") << QList<qint64>{1} << 0.0 << "While make runs"
                                     << "";
        // The line names the first process and counts the others. Once make ends, ninja is alone,
        // so the count goes and "run" becomes "runs".
        QTest::newRow("two processes") << QList<qint64>{1, 2} << 0.0 << "While make and 1 more run"
                                       << "While ninja runs";
        // 900 seconds are 15:00. The clock stands still until the label is read, so the whole time
        // is still left.
        QTest::newRow("a process and an end time") << QList<qint64>{1} << 900.0 << "15:00 remaining"
                                                   << "";
    }
    // Places one hold per pid, checks the label, then ends only the first process and checks what
    // the remaining holds leave on show.
    void processHolds()
    {
        QFETCH(QList<qint64>, pids);
        QFETCH(double, until);
        QFETCH(QString, remaining);
        QFETCH(QString, afterFirstEnds);
        SessionFixture f;
        // The setting is in the store before the service is remade, so it is already there when
        // the service is constructed.
        f.store->setBoolean(QStringLiteral("agentControlEnabled"), true);
        auto watch = std::make_shared<FakeProcessWatch>();
        watch->running = {{1, QStringLiteral("make")}, {2, QStringLiteral("ninja")}};
        // The view and the holds below must both use the service returned here, since that is the
        // one given the fake process watch.
        AwakeService &service = f.remakeService({.startsTimers = false, .processWatch = watch});
        SessionControlsView view(service);
        // An until of 0 becomes no end time; 900 becomes the clock's time plus 900. The callback
        // drops the result, so a refused hold shows up only as a session that never becomes
        // active.
        for (const qint64 pid : pids) {
            service.holdWhile(
                HoldCommand{pid, until > 0 ? std::optional<double>(f.clock->now() + until) : std::nullopt,
                            false},
                f.clock->now(), [](const ServiceResult<void> &) {});
        }
        // holdWhile() answers through a callback, so the event loop is given time to run before
        // the session is expected to be active.
        QTRY_VERIFY(f.session->isActive());
        view.resize(304, view.sizeHint().height());
        view.show();
        QLabel *label = view.remainingLabel();
        // Whole, or elided to fit with the whole text as its tooltip.
        QCOMPARE(label->toolTip().isEmpty() ? label->text() : label->toolTip(), remaining);
        // The text as drawn must fit the label, which a clipped text would not. The next check
        // keeps the label's last pixel column inside the view.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        QVERIFY(label->geometry().right() < view.width());
        saveScreenshot(&view, QStringLiteral("SessionControlsView-holds-") + QTest::currentDataTag());
        watch->end(pids.first());
        // The checks after the end do not wait: session and label must have changed by the time
        // end() returns. In the row with an end time, the process ends the session although its 15
        // minutes are not over.
        if (afterFirstEnds.isEmpty()) {
            QVERIFY(!f.session->isActive());
            QVERIFY(!view.remainingLabel()->isVisible());
        } else {
            QCOMPARE(label->text(), afterFirstEnds);
            // An empty tooltip means that the shorter text is shown whole, not elided.
            QVERIFY(label->toolTip().isEmpty());
        }
    }

    void states_data()
    {
        QTest::addColumn<int>("duration");
        // Also the expected state of the status dot.
        QTest::addColumn<bool>("start");
        QTest::addColumn<double>("advance");
        QTest::addColumn<QString>("status");
        // Empty when the label is expected to be hidden.
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("symbol");

        QTest::newRow("inactive") << 30 << false << 0.0 << "Ready when you are"
                                  << ""
                                  << "Keep computer awake"
                                  << "bolt.fill";
        // 30 minutes are 1800 seconds; one second later 1799 are left, which is 29:59, with no
        // hours part.
        QTest::newRow("active timed") << 30 << true << 1.0 << "Your computer is awake"
                                      << "29:59 remaining"
                                      << "End session"
                                      << "stop.fill";
        // A full hour is the case where the hours part appears.
        QTest::newRow("active for an hour") << 60 << true << 0.0 << "Your computer is awake"
                                            << "1:00:00 remaining"
                                            << "End session"
                                            << "stop.fill";
        // A duration of 0 means no deadline, so the five seconds that pass leave the text as it
        // is.
        QTest::newRow("active until turned off") << 0 << true << 5.0 << "Your computer is awake"
                                                 << "Until you turn it off"
                                                 << "End session"
                                                 << "stop.fill";
    }
    // The duration is set before the view exists, so the picker must read it on construction; the
    // session starts afterwards, so the other widgets must follow a change.
    void states()
    {
        QFETCH(int, duration);
        QFETCH(bool, start);
        QFETCH(double, advance);
        QFETCH(QString, status);
        QFETCH(QString, remaining);
        QFETCH(QString, button);
        QFETCH(QString, symbol);

        SessionFixture f;
        f.session->setDurationMinutes(duration);
        SessionControlsView view(*f.service);
        if (start)
            f.session->start(f.clock->now());
        f.clock->advance(advance);
        // Advancing the clock alone tells the session nothing; the tick hands it the new time and
        // brings the label up to date.
        f.session->tick(f.clock->now());
        view.resize(304, view.sizeHint().height());
        // A child widget's isVisible() is false until its window is shown, so this has to come
        // before the check on the remaining label.
        view.show();

        QCOMPARE(view.statusLabel()->text(), status);
        QCOMPARE(view.remainingLabel()->isVisible(), !remaining.isEmpty());
        if (!remaining.isEmpty())
            QCOMPARE(view.remainingLabel()->text(), remaining);
        QCOMPARE(view.mainButton()->text(), button);
        QCOMPARE(view.mainSymbol(), symbol);
        QCOMPARE(view.statusDot()->isActive(), start);
        QCOMPARE(view.durationPicker()->currentData().toInt(), duration);
        saveScreenshot(&view, QStringLiteral("SessionControlsView-") + QTest::currentDataTag());
    }

    // A click just after a schedule's time, before its timer has fired, comes after the
    // schedule: the schedule runs first, and what the user clicked is what stays in force.
    void aClickAfterADueScheduleIsTheLastWord_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("runningBefore");
        QTest::addColumn<bool>("activeAfter");
        // Run after the click, the due off would end the session that the click has just started.
        QTest::newRow("start after a due off") << "off" << false << true;
        // The due on runs first and starts a session by itself. The click must still count as a
        // start, not as a toggle that ends that session again.
        QTest::newRow("start after a due on") << "on" << false << true;
        // Run after the click, the due on would start again what the user has just ended.
        QTest::newRow("end after a due on") << "on" << true << false;
    }
    void aClickAfterADueScheduleIsTheLastWord()
    {
        QFETCH(QString, action);
        QFETCH(bool, runningBefore);
        QFETCH(bool, activeAfter);
        SessionFixture f;
        f.store->setBoolean(QStringLiteral("agentControlEnabled"), true);
        AwakeService &service = f.remakeService();
        // Differs from the schedule's 120, so the deadline checked at the end can only come from
        // the user's own length.
        f.session->setDurationMinutes(15);
        if (runningBefore)
            f.session->start(f.clock->now());
        // The schedule is added while its time is still one second ahead; the clock then jumps to
        // half a second past it. No event loop runs between the click and runDueSchedules(), so
        // the order of the two calls is fixed.
        const double due = f.clock->now() + 1;
        QVERIFY(service
                    .addSchedule({action == QLatin1String("on") ? ScheduleAction::On : ScheduleAction::Off,
                                  due, 120, true},
                                 f.clock->now())
                    .ok());
        SessionControlsView view(service);
        view.show();
        f.clock->set(due + 0.5);

        view.mainButton()->click();
        service.runDueSchedules(f.clock->now()); // the schedule timer, a moment late
        // The click has already used up the schedule, so the late run finds nothing to do and
        // leaves the session alone.
        QVERIFY(service.schedules().isEmpty());
        QCOMPARE(f.session->isActive(), activeAfter);
        if (action == QLatin1String("off") && activeAfter) // the user's own length
            QCOMPARE(f.session->deadline(), std::optional<double>(f.clock->now() + 15 * 60));
    }

    // Reads labels and data in one pass, so a label that drifts from its number of minutes fails
    // one of the two comparisons.
    void pickerListsEveryDurationInOrder()
    {
        SessionFixture f;
        SessionControlsView view(*f.service);
        const QStringList expected{"Until turned off", "15 minutes", "30 minutes", "1 hour",
                                   "2 hours",          "4 hours",    "8 hours"};
        QStringList labels;
        QList<int> minutes;
        for (int i = 0; i < view.durationPicker()->count(); ++i) {
            labels << view.durationPicker()->itemText(i);
            minutes << view.durationPicker()->itemData(i).toInt();
        }
        QCOMPARE(labels, expected);
        // 0 is the value behind "Until turned off". The extra parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        QCOMPARE(minutes, (QList<int>{0, 15, 30, 60, 120, 240, 480}));
        QCOMPARE(view.durationPicker()->accessibleName(), QStringLiteral("Keep awake for"));
        QCOMPARE(view.durationPicker()->toolTip(),
                 QStringLiteral("Changing the duration restarts the timer."));
        QVERIFY(view.durationPicker()->maximumWidth() <= 155);
    }

    void pickingADuration_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("while a session runs") << true;
        QTest::newRow("while inactive") << false;
    }
    void pickingADuration()
    {
        QFETCH(bool, running);
        SessionFixture f;
        f.session->setDurationMinutes(15);
        SessionControlsView view(*f.service);
        // Key presses and focus need an active window, which show() alone does not promise.
        QVERIFY(showActive(&view));
        if (running) {
            f.session->start(f.clock->now());
            f.clock->advance(5 * 60); // 10 minutes left
            f.session->tick(f.clock->now());
        }
        // Counted after the session has started, so the assertion made by that start is not taken
        // for one made by picking.
        const int createsBefore = f.power->createCount();

        // 15 minutes -> 30 -> 1 hour -> 2 hours, as a user steps through the picker.
        view.durationPicker()->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(view.durationPicker(), Qt::Key_Down);

        QCOMPARE(f.session->durationMinutes(), 120);
        // The choice reaches the store whether or not a session is running.
        QCOMPARE(f.store->integer("durationMinutes"), std::optional<qint64>(120));
        QCOMPARE(f.session->isActive(), running);
        if (running) {
            // The two hours count from now, not from the start five minutes ago.
            QCOMPARE(f.session->deadline(), std::optional<double>(f.clock->now() + 7200));
            QCOMPARE(view.remainingLabel()->text(), QStringLiteral("2:00:00 remaining"));
            // Each pick restarts the timer: the held assertion takes each new timeout in place.
            QCOMPARE(f.power->createCount(), createsBefore);
            // One for each key press; the start and the tick before them retime nothing.
            QCOMPARE(f.power->retimeCount(), 3);
        } else {
            QCOMPARE(f.power->createCount(), createsBefore);
        }
        saveScreenshot(&view, QStringLiteral("SessionControlsView-picked-") + QTest::currentDataTag());
    }

    // The focus is on the display switch, not on the main button, to show that Return works the
    // session from another control in the view.
    void returnKeyTogglesTheSession()
    {
        SessionFixture f;
        SessionControlsView view(*f.service);
        QVERIFY(showActive(&view));
        view.displaySwitch()->setFocus();

        QTest::keyClick(view.displaySwitch(), Qt::Key_Return);
        QVERIFY(f.session->isActive());
        QCOMPARE(view.mainButton()->text(), QStringLiteral("End session"));
        saveScreenshot(&view, QStringLiteral("SessionControlsView-after-return"));

        QTest::keyClick(view.displaySwitch(), Qt::Key_Return);
        QVERIFY(!f.session->isActive());
        // With a modifier, Return is not the main button's key.
        QTest::keyClick(view.displaySwitch(), Qt::Key_Return, Qt::ShiftModifier);
        // The session is idle before this key press, so a Return wrongly accepted with Shift would
        // show as an active session.
        QVERIFY(!f.session->isActive());
    }

    // Return in the open drop-down chooses the duration; it neither starts an idle session nor
    // ends a running one.
    void returnInTheOpenDropDownOnlyChooses_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("while a session runs") << true;
        QTest::newRow("while inactive") << false;
    }
    // Goes through the real popup, since an open list receives the keys itself and Return there
    // must not reach the view's own handling of that key.
    void returnInTheOpenDropDownOnlyChooses()
    {
        QFETCH(bool, running);
        SessionFixture f;
        f.session->setDurationMinutes(15);
        SessionControlsView view(*f.service);
        QVERIFY(showActive(&view));
        if (running)
            f.session->start(f.clock->now());
        view.durationPicker()->setFocus();
        QTest::keyClick(view.durationPicker(), Qt::Key_Space); // opens the list, as a user does
        QTRY_VERIFY(view.durationPicker()->view()->isVisible());
        // While the list is open, keys go to the widget that has the focus then, not to the
        // picker, so the test asks for it.
        QWidget *list = QApplication::focusWidget();
        QVERIFY(list);
        // One step down from 15 minutes is 30; Return takes it and closes the list.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!view.durationPicker()->view()->isVisible());
        QCOMPARE(f.session->durationMinutes(), 30);
        QCOMPARE(f.session->isActive(), running);
        if (running)
            QCOMPARE(f.session->deadline(), std::optional<double>(f.clock->now() + 1800));
    }

    // White on the main button's colour reads at 4.5:1 or better (WCAG AA), and so do the
    // secondary texts on both palettes' backgrounds.
    static double ratio(const QColor &a, const QColor &b)
    {
        // Relative luminance: each sRGB channel is made linear, then weighted by how bright the
        // eye sees it. The weights add up to 1, so white gives 1 and black 0.
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) {
                return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a), lb = luminance(b);
        // The lighter colour is divided by the darker, so the order of the arguments does not
        // matter. Equal colours give 1; white and black give 1.05 / 0.05 = 21.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    void contrast()
    {
        QVERIFY(ratio(Qt::white, UiStyle::accentColor()) >= 4.5);
        QVERIFY(ratio(Qt::white, UiStyle::accentColor().darker(110)) >= 4.5); // hovered
        for (bool dark : {false, true}) {
            // Changes the palette of the whole application, so palette() has to be read after it,
            // once for each theme.
            UiStyle::applyPalette(dark);
            const QPalette palette = QApplication::palette();
            const QColor window = palette.color(QPalette::Window);
            QVERIFY2(ratio(UiStyle::secondaryColor(palette), window) >= 4.5, dark ? "dark" : "light");
            QVERIFY(ratio(UiStyle::errorColor(palette), window) >= 4.5);
        }
        UiStyle::applyPalette(false);
    }

    // The focus ring of a switch stands apart from its track, also when the track is on and has
    // the ring's colour: across the middle of the switch from its left edge, the ring, then a
    // gap that contrasts with it (3:1), then the track.
    void focusRingOfASwitchThatIsOn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("on");
        QTest::newRow("light, on") << false << true;
        QTest::newRow("dark, on") << true << true;
        QTest::newRow("light, off") << false << false;
    }
    void focusRingOfASwitchThatIsOn()
    {
        QFETCH(bool, dark);
        QFETCH(bool, on);
        UiStyle::applyPalette(dark);
        // A failed check returns from the function at once; the guard puts the light palette back
        // on that path too.
        const auto restore = qScopeGuard([] { UiStyle::applyPalette(false); });
        QWidget window;
        // The window paints its own background, so the gap around the track has a definite colour
        // in the image.
        window.setAutoFillBackground(true);
        auto *toggle = new ToggleSwitch(QStringLiteral("Switch"), &window);
        toggle->setChecked(on);
        toggle->resize(toggle->sizeHint());
        QVERIFY(showActive(&window));
        toggle->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(toggle->hasFocus());
        // Grabs the window's part under the switch rather than the switch alone, so the window's
        // background shows through the gap.
        const QImage image = window.grab(toggle->geometry()).toImage();
        const QColor ring = toggle->palette().color(QPalette::Highlight);
        const int y = image.height() / 2;
        int x = 0;
        // Equal colours have a ratio of 1, so up to 1.5 counts as the ring and leaves room for
        // smoothed edges. If no ring is found, x stops at the middle, the second loop does not run
        // and the check below fails.
        while (x < image.width() / 2 && ratio(image.pixelColor(x, y), ring) > 1.5)
            ++x; // up to the ring
        const int ringAt = x;
        // If the track touched the ring in the same colour, the ratio would stay below 3 and the
        // scan would go on towards the middle.
        while (x < image.width() / 2 && ratio(image.pixelColor(x, y), ring) < 3.0)
            ++x; // across it, to a gap that stands off it
        QVERIFY2(x < image.width() / 2,
                 qPrintable(QStringLiteral("no gap after the ring at %1").arg(ringAt)));
        saveScreenshot(&window, QStringLiteral("ToggleSwitch-focus-") + QTest::currentDataTag());
    }

    void mainButtonClick()
    {
        SessionFixture f;
        SessionControlsView view(*f.service);
        view.show();
        QTest::mouseClick(view.mainButton(), Qt::LeftButton);
        QVERIFY(f.session->isActive());
        QTest::mouseClick(view.mainButton(), Qt::LeftButton);
        QVERIFY(!f.session->isActive());

        // Set only once the session is idle, so the next click is a start that the fake power
        // refuses. The session must stay off, keep the error, and the button must still offer to
        // start.
        f.power->failWith = 7;
        QTest::mouseClick(view.mainButton(), Qt::LeftButton);
        QVERIFY(!f.session->isActive());
        QCOMPARE(view.mainButton()->text(), QStringLiteral("Keep computer awake"));
        QVERIFY(f.session->error().has_value());
    }

    void displaySwitch()
    {
        SessionFixture f;
        f.session->setDurationMinutes(30);
        SessionControlsView view(*f.service);
        view.show();
        QVERIFY(view.displaySwitch()->isChecked());
        QCOMPARE(view.displaySwitch()->toolTip(), QStringLiteral("Computer and display stay awake."));
        QCOMPARE(view.displaySwitch()->accessibleName(), QStringLiteral("Keep display awake"));

        f.session->start(f.clock->now());
        // Kept to show that the switch does not restart the timer: a restart after these 60
        // seconds would move the deadline 60 seconds later.
        const auto deadline = f.session->deadline();
        QVERIFY(f.power->lastRequest().keepDisplayAwake);
        f.clock->advance(60);
        QTest::mouseClick(view.displaySwitch(), Qt::LeftButton);
        QVERIFY(!f.session->keepDisplayAwake());
        QVERIFY(!view.displaySwitch()->isChecked());
        QCOMPARE(view.displaySwitch()->toolTip(), QStringLiteral("Computer stays awake. Display can rest."));
        QCOMPARE(f.session->deadline(), deadline);
        // The running session has to pass the change on to the power side, not just remember it.
        QVERIFY(!f.power->lastRequest().keepDisplayAwake);
        saveScreenshot(&view, QStringLiteral("SessionControlsView-display-off"));

        // A refused change: the switch goes back to what the session holds.
        f.power->failWith = 9;
        // The click flips the switch by itself, so the view has to set it back once the session
        // has refused.
        QTest::mouseClick(view.displaySwitch(), Qt::LeftButton);
        QVERIFY(!f.session->keepDisplayAwake());
        QVERIFY(!view.displaySwitch()->isChecked());
        QVERIFY(f.session->error().has_value());
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSessionControlsView)
#include "tst_sessioncontrolsview.moc"
