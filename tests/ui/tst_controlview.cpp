// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"
#include "fakes/FakeUpdaterEngine.h"

#include "agent/AgentControl.h"
#include "platform/linux/AutostartLoginItem.h"
#include "ui/AboutView.h"
#include "ui/AgentControlsView.h"
#include "ui/ControlView.h"
#include "ui/PreferencesView.h"
#include "ui/SessionControlsView.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

using namespace orvane;
using namespace orvane::test;

class TestControlView : public QObject
{
    Q_OBJECT

    PanelFixture *m_fixture = nullptr;

    std::unique_ptr<ControlView> makeView(int height = 330)
    {
        return std::make_unique<ControlView>(*m_fixture->session, *m_fixture->service, height,
                                             m_fixture->services());
    }

private Q_SLOTS:
    void init() { m_fixture = new PanelFixture; }
    void cleanup() { delete m_fixture; }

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

    void errorIsShownWholeAndSelectable()
    {
        auto view = makeView(450);
        view->show();
        const QString error = QStringLiteral(
            "Agent control unavailable: The folder /home/someone/.local/share/app.orvane.Orvane/AgentBridge "
            "could not be created because its parent is not a directory.\nSecond line of the same message.");
        m_fixture->session->setError(error);
        QVERIFY(view->errorRow()->isVisible());
        QCOMPARE(view->errorLabel()->text(), error);
        QVERIFY(view->errorLabel()->wordWrap());
        QVERIFY(view->errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QTRY_VERIFY(view->errorLabel()->height() >=
                    view->errorLabel()->heightForWidth(view->errorLabel()->width()));
        QVERIFY(view->errorLabel()->heightForWidth(view->errorLabel()->width()) >
                3 * view->errorLabel()->fontMetrics().height());
        saveScreenshot(view.get(), QStringLiteral("ControlView-error"));

        // Any stop clears the error, and the label goes with it.
        m_fixture->session->stop();
        QVERIFY(!view->errorRow()->isVisible());
    }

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
        QCOMPARE(view->sessionControls()->remainingLabel()->text(), QStringLiteral("29:56 remaining"));

        // Without a session, becoming active changes nothing.
        m_fixture->session->stop();
        QVERIFY(showActive(&other));
        QSignalSpy changes(m_fixture->session.get(), &AwakeSession::changed);
        m_fixture->clock->advance(60);
        QVERIFY(showActive(view.get()));
        QCOMPARE(changes.size(), 0);
    }

    void quit_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("button, session running") << true << false;
        QTest::newRow("Ctrl+Q, session running") << true << true;
        QTest::newRow("button, no session") << false << false;
    }
    void quit()
    {
        QFETCH(bool, running);
        QFETCH(bool, byKey);
        auto view = makeView();
        QVERIFY(showActive(view.get()));
        if (running)
            m_fixture->session->start(m_fixture->clock->now());
        bool activeWhenQuitting = true;
        connect(view.get(), &ControlView::quitRequested, this,
                [&] { activeWhenQuitting = m_fixture->session->isActive(); });
        QSignalSpy quits(view.get(), &ControlView::quitRequested);
        if (byKey)
            QTest::keyClick(view.get(), Qt::Key_Q, Qt::ControlModifier);
        else
            QTest::mouseClick(view->quitButton(), Qt::LeftButton);
        QCOMPARE(quits.size(), 1);
        QVERIFY(!activeWhenQuitting); // stopped before the application is asked to quit
        QVERIFY(m_fixture->power->held.empty());
    }

    void smallestPanelKeepsHeaderAndFooter()
    {
        m_fixture->session->setError(
            QStringLiteral("Some error that takes room in the middle of the panel."));
        auto view = makeView(180);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCOMPARE(view->height(), 180);
        const QRect settings(view->settingsButton()->mapTo(view.get(), QPoint(0, 0)),
                             view->settingsButton()->size());
        const QRect quit(view->quitButton()->mapTo(view.get(), QPoint(0, 0)), view->quitButton()->size());
        QVERIFY(settings.top() >= 0);
        QVERIFY2(quit.bottom() < 180, qPrintable(QString::number(quit.bottom())));
        QVERIFY(view->scrollArea()->height() > 0);
        QVERIFY(view->scrollArea()->verticalScrollBar()->maximum() > 0);
        saveScreenshot(view.get(), QStringLiteral("ControlView-180"));
    }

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
