// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"
#include "fakes/FakeUpdaterEngine.h"

#include "agent/AwakeSchedule.h"
#include "agent/AwakeService.h"
#include "platform/linux/AutostartLoginItem.h"
#include "ui/AboutView.h"
#include "ui/AgentControlsView.h"
#include "ui/ControlView.h"
#include "ui/PopupPanel.h"
#include "ui/PreferencesView.h"
#include "ui/SessionControlsView.h"
#include "ui/ToggleSwitch.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QPushButton>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include <functional>

using namespace orvane;
using namespace orvane::test;

// Drives the whole control panel through its widgets and checks what comes of it, both in the
// labels and in the session, service and power fakes behind them. Qt Test calls init() and
// cleanup() around every test function and data row, so each starts with a new PanelFixture and no
// state carries over. A test usually puts the session or service into some state, builds a view
// with makeView(), shows or activates it, acts on it and then reads both sides. The keyboard tests
// put the view into a PopupPanel instead, because there the path of a key through the window is
// part of what is checked. Views work on the fixture's objects, so they have to be gone before
// cleanup() deletes the fixture.
class TestControlView : public QObject
{
    Q_OBJECT

    PanelFixture *m_fixture = nullptr;

    // Builds the panel on the fixture's service and services. The caller owns it and has to let it
    // go within the test, before cleanup() runs. The height is a parameter because the error, key
    // and smallest-panel tests need more or less room than the usual 330.
    std::unique_ptr<ControlView> makeView(int height = 330)
    {
        return std::make_unique<ControlView>(*m_fixture->service, height, m_fixture->services());
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so a row may change the session, clock
    // or service without undoing it.
    void init() { m_fixture = new PanelFixture; }
    // Runs after the test function has returned, when its local views are already destroyed, also
    // when a check failed half way.
    void cleanup() { delete m_fixture; }

    // The plain state: no error, no session and neither sub-panel open. The width of 340 is the
    // view's own, while the height is the 330 that makeView() passed in.
    void layoutWithoutError()
    {
        auto view = makeView();
        view->show();
        QCOMPARE(view->size(), QSize(340, 330));
        QVERIFY(!view->errorRow()->isVisible());
        QCOMPARE(view->settingsButton()->accessibleName(), QStringLiteral("Settings"));
        QCOMPARE(view->settingsButton()->toolTip(), QStringLiteral("Settings"));
        QCOMPARE(view->aboutButton()->accessibleName(), QStringLiteral("About & privacy"));
        QCOMPARE(view->aboutButton()->text(), QStringLiteral("About && privacy")); // a literal ampersand
        QCOMPARE(view->quitButton()->text(), QStringLiteral("Quit"));
        QVERIFY(!view->showAbout());
        QVERIFY(!view->showPreferences());
        saveScreenshot(view.get(), QStringLiteral("ControlView"));
    }

    // A long error must be readable to its end and can be copied with the mouse. The panel is 450
    // high here so that the wrapped text has room.
    void errorIsShownWholeAndSelectable()
    {
        auto view = makeView(450);
        view->show();
        // Long enough to wrap at the panel's width and with a line break of its own, so both ways
        // of getting a new line are covered.
        const QString error = QStringLiteral(
            "Agent control unavailable: The folder /home/someone/.local/share/app.orvane.Orvane/AgentBridge "
            "could not be created because its parent is not a directory.\nSecond line of the same message.");
        m_fixture->session->setError(error);
        QVERIFY(view->errorRow()->isVisible());
        QCOMPARE(view->errorLabel()->text(), error);
        QVERIFY(view->errorLabel()->wordWrap());
        QVERIFY(view->errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // heightForWidth() is the height the wrapped text needs at the label's present width. A
        // label at least that tall cuts nothing off. The check is polled because the layout may
        // settle only after the text was set.
        QTRY_VERIFY(view->errorLabel()->height() >=
                    view->errorLabel()->heightForWidth(view->errorLabel()->width()));
        // Keeps the check above meaningful: the message has one line break, so needing more than
        // three line heights proves that it really wrapped.
        QVERIFY(view->errorLabel()->heightForWidth(view->errorLabel()->width()) >
                3 * view->errorLabel()->fontMetrics().height());
        saveScreenshot(view.get(), QStringLiteral("ControlView-error"));

        // Any stop clears the error, and the label goes with it.
        m_fixture->session->stop();
        QVERIFY(!view->errorRow()->isVisible());
    }

    // The remaining time must be right as soon as the panel becomes active. A second window takes
    // the activation away first, so that activating the view is a real change and not a repeat.
    void activationBringsTheClockUpToDate()
    {
        auto view = makeView();
        QWidget other;
        other.resize(100, 100);
        m_fixture->session->setDurationMinutes(30);
        m_fixture->session->start(m_fixture->clock->now());
        QVERIFY(showActive(&other));
        m_fixture->clock->advance(4.5);
        QVERIFY(showActive(view.get()));
        // 30 minutes are 1800 seconds; 4.5 seconds later 1795.5 are left, shown as 29:56, which is
        // 1796 seconds. The half second is rounded up.
        QCOMPARE(view->sessionControls()->remainingLabel()->text(), QStringLiteral("29:56 remaining"));

        // Without a session, becoming active changes nothing.
        m_fixture->session->stop();
        QVERIFY(showActive(&other));
        // Created after stop() and after the other window became active, so that only signals
        // caused by the view's activation are counted.
        QSignalSpy changes(m_fixture->session.get(), &AwakeSession::changed);
        m_fixture->clock->advance(60);
        QVERIFY(showActive(view.get()));
        QCOMPARE(changes.size(), 0);
    }

    // Both ways of quitting are tried with a running session, and the button also without one,
    // where there is nothing to stop but the request must still go out.
    void quit_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("button, session running") << true << false;
        QTest::newRow("Ctrl+Q, session running") << true << true;
        QTest::newRow("button, no session") << false << false;
    }
    // Quitting is a matter of order: the session ends and its power hold is released first, then
    // quitRequested is emitted, once.
    void quit()
    {
        QFETCH(bool, running);
        QFETCH(bool, byKey);
        auto view = makeView();
        QVERIFY(showActive(view.get()));
        if (running)
            m_fixture->session->start(m_fixture->clock->now());
        // Starts as true so that the check below fails if the signal never arrives and the lambda
        // never runs.
        bool activeWhenQuitting = true;
        // Looks at the session at the very moment of the signal. Looking only after the click
        // could not tell a stop before the signal from one after it.
        connect(view.get(), &ControlView::quitRequested, this,
                [&] { activeWhenQuitting = m_fixture->session->isActive(); });
        QSignalSpy quits(view.get(), &ControlView::quitRequested);
        if (byKey)
            QTest::keyClick(view.get(), Qt::Key_Q, Qt::ControlModifier);
        else
            QTest::mouseClick(view->quitButton(), Qt::LeftButton);
        QCOMPARE(quits.size(), 1);
        QVERIFY(!activeWhenQuitting); // stopped before the application is asked to quit
        // Stopping has to reach the power fake too: no hold may be left when the application goes
        // away.
        QVERIFY(m_fixture->power->held.empty());
    }

    // Keys as the window system delivers them: to the panel's window, which first asks whether
    // the key is a shortcut and then hands it to the focused control (QTest's key clicks on a
    // widget skip the first step). In the open duration list a key chooses or closes the list
    // and nothing else; on the panel's controls Space works the control and Return the session.
    void keys_data()
    {
        // The first four columns say where the focus is, whether the list is opened first and
        // which key is pressed; "running" is the session's state before the key. The others are
        // the full expected state, so each row also proves that the key did nothing besides its
        // one job.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("openList");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("duration");  // afterwards; it was 15
        QTest::addColumn<bool>("active");   // afterwards
        QTest::addColumn<bool>("display");  // afterwards; it was off
        QTest::addColumn<bool>("agents");   // afterwards; it was off
        QTest::addColumn<bool>("listOpen"); // afterwards
        // Kept as an int because the column is one: Qt Test requires the type of the streamed
        // value to match its column's type.
        const int none = Qt::NoModifier;
        // Down has moved the list from 15 to 30 before the key under test, so 30 means the entry
        // was chosen. The session staying off shows that the same Return did not also start it.
        QTest::newRow("list, Return") << "picker" << true << int(Qt::Key_Return) << none << false << 30
                                      << false << false << false << false;
        // The counterpart with a session: a Return that got past the list would stop it, so
        // "active" has to stay true.
        QTest::newRow("list, Return, running") << "picker" << true << int(Qt::Key_Return) << none << true
                                               << 30 << true << false << false << false;
        // The keypad's Enter is another key code and comes with KeypadModifier, so a shortcut for
        // plain Return alone would not cover it.
        QTest::newRow("list, Enter") << "picker" << true << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                     << false << 30 << false << false << false << false;
        QTest::newRow("list, Space") << "picker" << true << int(Qt::Key_Space) << none << false << 30 << false
                                     << false << false << false;
        // Escape drops the highlighted 30 and keeps 15.
        QTest::newRow("list, Escape") << "picker" << true << int(Qt::Key_Escape) << none << false << 15
                                      << false << false << false << false;
        QTest::newRow("list, Escape, running") << "picker" << true << int(Qt::Key_Escape) << none << true
                                               << 15 << true << false << false << false;
        // With the list closed the picker has no use for Return, so the key starts the session and
        // the duration stays at 15.
        QTest::newRow("picker, Return") << "picker" << false << int(Qt::Key_Return) << none << false << 15
                                        << true << false << false << false;
        // The one row that ends with the list open. Space is the picker's own key and must not
        // touch the session.
        QTest::newRow("picker, Space opens") << "picker" << false << int(Qt::Key_Space) << none << false << 15
                                             << false << false << false << true;
        QTest::newRow("display switch, Space") << "display" << false << int(Qt::Key_Space) << none << false
                                               << 15 << false << true << false << false;
        QTest::newRow("display switch, Return") << "display" << false << int(Qt::Key_Return) << none << false
                                                << 15 << true << false << false << false;
        QTest::newRow("agent switch, Space") << "agents" << false << int(Qt::Key_Space) << none << false << 15
                                             << false << false << true << false;
        // Return stops the running session although a switch has the focus, and the switch itself
        // stays off.
        QTest::newRow("agent switch, Return, running") << "agents" << false << int(Qt::Key_Return) << none
                                                       << true << 15 << false << false << false << false;
        QTest::newRow("main button, Return") << "main" << false << int(Qt::Key_Return) << none << false << 15
                                             << true << false << false << false;
        // Space presses the focused main button, which stops a running session.
        QTest::newRow("main button, Space, running") << "main" << false << int(Qt::Key_Space) << none << true
                                                     << 15 << false << false << false << false;
        // Return belongs to the session even on a footer button: the session starts although About
        // has the focus.
        QTest::newRow("About, Return") << "about" << false << int(Qt::Key_Return) << none << false << 15
                                       << true << false << false << false;
    }
    // Sets the state from before the key, brings the focus to the named control, sends the key and
    // compares all of the state, not just the part the key is meant to change.
    void keys()
    {
        QFETCH(QString, focus);
        QFETCH(bool, openList);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, running);
        QFETCH(int, duration);
        QFETCH(bool, active);
        QFETCH(bool, display);
        QFETCH(bool, agents);
        QFETCH(bool, listOpen);
        // The three settings are set outright so that the expected values in the table do not
        // depend on the defaults.
        m_fixture->session->setDurationMinutes(15);
        m_fixture->session->setKeepDisplayAwake(false);
        m_fixture->service->setEnabled(false);
        if (running)
            m_fixture->session->start(m_fixture->clock->now());
        // The unique_ptr gives the view up here and nothing in this test deletes it, so from now
        // on it is the popup's to keep and free.
        auto *view = makeView(450).release();
        PopupPanel popup(view);
        popup.showNear(QRect(300, 0, 24, 24), QRect(0, 0, 1280, 1000));
        // Needed before any focus is set: QApplication::focusWidget() reports a widget only in the
        // active window.
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        SessionControlsView *session = view->sessionControls();
        QComboBox *picker = session->durationPicker();
        // Turns the names in the "focus" column into widgets. An unknown name yields a null
        // pointer, so a new row needs its control listed here.
        const QMap<QString, QWidget *> targets{
            {QStringLiteral("picker"), picker},
            {QStringLiteral("display"), session->displaySwitch()},
            {QStringLiteral("agents"), view->agentControls()->enabledSwitch()},
            {QStringLiteral("main"), session->mainButton()},
            {QStringLiteral("about"), view->aboutButton()},
        };
        targets.value(focus)->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), targets.value(focus));
        if (openList) {
            // F4 is the combo box's standard key for opening its list. The list is a window of its
            // own, so Down goes to that window, and only once it is visible. Down moves from 15 to
            // the next entry, 30.
            QTest::keyClick(popup.windowHandle(), Qt::Key_F4);
            QTRY_VERIFY(picker->view()->isVisible());
            QTest::keyClick(picker->view()->window()->windowHandle(), Qt::Key_Down);
        }

        // Sent to the panel's window in every row, also while the list is open, so the row shows
        // who gets the key in that case.
        QTest::keyClick(popup.windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(50); // whatever the key set going settles

        QCOMPARE(m_fixture->session->durationMinutes(), duration);
        // An entry's data is its number of minutes. Comparing it as well as the session's value
        // shows that picker and session agree.
        QCOMPARE(picker->currentData().toInt(), duration);
        QCOMPARE(m_fixture->session->isActive(), active);
        QCOMPARE(m_fixture->session->keepDisplayAwake(), display);
        QCOMPARE(m_fixture->service->enabled(), agents);
        QCOMPARE(picker->view()->isVisible(), listOpen);
        QVERIFY(popup.isVisible()); // no key here closes the panel
        // Closes the list before the panel that it belongs to is destroyed.
        if (listOpen)
            picker->hidePopup();
    }

    // Tab goes through the controls in the order they are shown, the schedules' buttons between
    // the agent switch and the footer, and each of those is named after its schedule.
    void tabFollowsTheVisualOrder()
    {
        // Walks the focus once around the panel with Tab, collects the accessible name at every
        // stop and compares the whole list.
        AwakeService &control = *m_fixture->service;
        control.setEnabled(true);
        const double now = m_fixture->clock->now();
        // Two schedules, one and two hours after the fixture's present time. The 60 minutes of the
        // first appear as "1 hour" in its button's name; the one that ends a session shows no
        // duration.
        for (const auto &[action, offset] :
             {std::pair{ScheduleAction::On, 3600}, std::pair{ScheduleAction::Off, 7200}})
            QVERIFY(control.addSchedule(ScheduleCommand{action, now + offset, 60, false}, now).ok());
        QTRY_COMPARE(control.schedules().size(), 2);
        auto *view = makeView(500).release();
        PopupPanel popup(view);
        popup.showNear(QRect(300, 0, 24, 24), QRect(0, 0, 1280, 1000));
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        // The view builds a row for each schedule. The walk must not start before both exist, or
        // their buttons would be missing from the order.
        QTRY_COMPARE(view->agentControls()->scheduleRows().size(), 2);

        view->settingsButton()->setFocus(Qt::TabFocusReason);
        QStringList order;
        // The walk starts on the settings button, so the test for an empty list lets the first
        // round through; after that, coming back to this button ends it. The limit of 12 stops a
        // walk that never comes back and still leaves room for two stops beyond the ten expected,
        // which would then show up in the comparison.
        for (int i = 0; i < 12 && (order.isEmpty() || QApplication::focusWidget() != view->settingsButton());
             ++i) {
            // As assistive technologies hear it: the picker by its label, not its entry.
            order << QAccessible::queryAccessibleInterface(QApplication::focusWidget())
                         ->text(QAccessible::Name);
            QTest::keyClick(popup.windowHandle(), Qt::Key_Tab);
        }
        // The expected dates go through the view's own dateText(), so the comparison does not
        // depend on the locale or time zone of the machine running the test.
        const QString first = AgentControlsView::dateText(control.schedules().at(0).date);
        const QString second = AgentControlsView::dateText(control.schedules().at(1).date);
        QCOMPARE(order, (QStringList{"Settings", "Keep computer awake", "Keep awake for",
                                     "Keep display awake", "Agent setup", "Allow agent control",
                                     "Cancel schedule: Keep awake \u00b7 1 hour, " + first,
                                     "Cancel schedule: End session, " + second, "About & privacy", "Quit"}));
    }

    // The About panel names the edition by how this copy is updated: a copy that its package
    // manager updates does not call itself a direct download, as Settings says the same.
    void aboutNamesTheEdition_data()
    {
        QTest::addColumn<int>("startError"); // 0: the updater starts
        QTest::addColumn<QString>("edition");
        QTest::newRow("direct download") << 0 << "Direct download edition";
        QTest::newRow("package manager") << int(UpdateErrorCode::PackageManaged)
                                         << "Package manager edition: updates come from your package manager";
        // Being unable to update itself is not enough to count as a package: only PackageManaged
        // changes the edition's name.
        QTest::newRow("unpacked elsewhere")
            << int(UpdateErrorCode::NotReleaseArchive) << "Direct download edition";
    }
    void aboutNamesTheEdition()
    {
        QFETCH(int, startError);
        QFETCH(QString, edition);
        // Has to be set before startUpdates(), which is when the fake engine starts and can fail
        // with it. Zero leaves it unset, so that the start succeeds.
        if (startError != 0)
            m_fixture->updates.startError = UpdateError(startError, QStringLiteral("Updated elsewhere."));
        m_fixture->updates.updater->startUpdates(m_fixture->session.get());
        auto view = makeView();
        QVERIFY(showActive(view.get()));
        // Opens the panel through the view's flag rather than a click; subPanels() covers the
        // buttons.
        view->setShowAbout(true);
        QTRY_VERIFY(view->aboutPanel() && view->aboutPanel()->isVisible());
        QCOMPARE(qobject_cast<AboutView *>(view->aboutPanel())->editionLabel()->text(), edition);
        view->setShowAbout(false);
    }

    // At a height of 180 the content does not fit. The middle has to give way by scrolling while
    // the settings button at the top and Quit at the bottom stay in view.
    void smallestPanelKeepsHeaderAndFooter()
    {
        m_fixture->session->setError(
            QStringLiteral("Some error that takes room in the middle of the panel."));
        auto view = makeView(180);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCOMPARE(view->height(), 180);
        // Both buttons may sit inside nested widgets, so their positions are mapped to the panel's
        // coordinates before they are compared with its edges.
        const QRect settings(view->settingsButton()->mapTo(view.get(), QPoint(0, 0)),
                             view->settingsButton()->size());
        const QRect quit(view->quitButton()->mapTo(view.get(), QPoint(0, 0)), view->quitButton()->size());
        QVERIFY(settings.top() >= 0);
        // QRect::bottom() is the last row inside the rectangle, top + height - 1. In a panel 180
        // high the lowest row is 179, hence less than 180.
        QVERIFY2(quit.bottom() < 180, qPrintable(QString::number(quit.bottom())));
        QVERIFY(view->scrollArea()->height() > 0);
        // A scroll range above zero means that the content is taller than its area, so the case of
        // too little room was really reached.
        QVERIFY(view->scrollArea()->verticalScrollBar()->maximum() > 0);
        saveScreenshot(view.get(), QStringLiteral("ControlView-180"));
    }

    // Each button sets its flag at once, while the panel itself may appear a little later and is
    // therefore polled. Closing has to clear the flag as well, or the view would still count the
    // panel as open.
    void subPanels()
    {
        auto view = makeView();
        QVERIFY(showActive(view.get()));

        QTest::mouseClick(view->settingsButton(), Qt::LeftButton);
        QVERIFY(view->showPreferences());
        QTRY_VERIFY(view->preferencesPanel() && view->preferencesPanel()->isVisible());
        QVERIFY(qobject_cast<PreferencesView *>(view->preferencesPanel()));
        saveScreenshot(view->preferencesPanel()->window(), QStringLiteral("ControlView-preferences"));
        // A click outside closes it and clears the flag.
        QTest::mouseClick(view->preferencesPanel()->window(), Qt::LeftButton, {}, QPoint(-30, -30));
        QTRY_VERIFY(!view->showPreferences());

        QTest::mouseClick(view->aboutButton(), Qt::LeftButton);
        QVERIFY(view->showAbout());
        QTRY_VERIFY(view->aboutPanel() && view->aboutPanel()->isVisible());
        QVERIFY(qobject_cast<AboutView *>(view->aboutPanel()));
        saveScreenshot(view->aboutPanel()->window(), QStringLiteral("ControlView-about"));
        view->setShowAbout(false);
        QTRY_VERIFY(!view->showAbout());
    }
};

QTEST_MAIN(TestControlView)
#include "tst_controlview.moc"
