// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"

#include "agent/AwakeSchedule.h"
#include "agent/AwakeService.h"
#include "ui/AgentControlsView.h"
#include "ui/AgentSetupView.h"
#include "ui/PopupPanel.h"
#include "ui/ToggleSwitch.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <ctime>

using namespace orvane;
using namespace orvane::test;

namespace {

// Drives AgentControlsView over a real AwakeService whose session runs on the fixture's fake clock
// and power service. Most tests store schedules and the enabled flag first, then remake the
// service so that it starts from them, and only then build the view and compare its rows with the
// service. Clicks on the switch and the cancel buttons travel the other way, from the view into
// the service and the settings store. The view works on a reference to the service, so the service
// must outlive it. Dates are expected in Tokyo time, which is set once before the first test.
AwakeSchedule schedule(const char *id, const QString &action, double date, qint64 minutes = 60)
{
    return AwakeSchedule{QUuid(QString::fromLatin1(id)), action, date, minutes, false};
}

// Fixed ids in the braced form that QUuid parses, all different, so that a test can tell which
// schedules are left after one was cancelled.
const char *idA = "{0a000000-0000-4000-8000-00000000000a}";
const char *idB = "{0b000000-0000-4000-8000-00000000000b}";
const char *idC = "{0c000000-0000-4000-8000-00000000000c}";

} // namespace

class TestAgentControlsView : public QObject
{
    Q_OBJECT

    SessionFixture *m_fixture = nullptr;
    // Borrowed from m_fixture, which owns the service. Remaking the service destroys the one
    // before, so earlier pointers, references and views on it must no longer be used.
    AwakeService *m_control = nullptr;

    /// Agent control with these schedules already stored, as after a restart.
    AwakeService &controlWith(const QList<AwakeSchedule> &schedules, bool enabled = true)
    {
        // Both settings have to be in the store before remakeService below, since the new service
        // is made from what is stored at that moment.
        m_fixture->store->setBoolean(QStringLiteral("agentControlEnabled"), enabled);
        m_fixture->store->setData(QString::fromLatin1(schedulesKey), *encodeSchedules(schedules));
        m_control = &m_fixture->remakeService();
        return *m_control;
    }

    static QString rowText(QWidget *row, const char *name)
    {
        // The name is the object name of a label inside the row. It has to exist, as the result of
        // findChild is used directly.
        return row->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Schedules are shown in the local zone, whatever zone the agent wrote.
        qputenv("TZ", "Asia/Tokyo");
        // Makes the C library take up the new TZ value; without it, a zone read earlier in the
        // process could stay in force and shift the expected times.
        tzset();
    }
    // Qt Test calls this before every test function and every data row, so no settings or
    // schedules carry over from one to the next.
    void init() { m_fixture = new SessionFixture; }
    void cleanup()
    {
        // The service goes away with the fixture. Views that a test keeps on its stack are already
        // destroyed here, because cleanup runs after the test function has returned.
        m_control = nullptr;
        delete m_fixture;
    }

    void withoutSchedules()
    {
        AwakeService &control = controlWith({}, false);
        AgentControlsView view(control);
        view.resize(304, view.sizeHint().height());
        view.show();
        QVERIFY(!view.scheduleBlock()->isVisible());
        QVERIFY(!view.enabledSwitch()->isChecked());
        QCOMPARE(view.enabledSwitch()->accessibleName(), QStringLiteral("Allow agent control"));
        QCOMPARE(view.setupButton()->accessibleName(), QStringLiteral("Agent setup"));
        QCOMPARE(view.setupButton()->toolTip(), QStringLiteral("Agent setup"));
        saveScreenshot(&view, QStringLiteral("AgentControlsView-off"));

        // One click has to reach three places: the running service, the stored setting and the
        // switch itself. The schedule block stays hidden even then, as there is still nothing to
        // list.
        QTest::mouseClick(view.enabledSwitch(), Qt::LeftButton);
        QVERIFY(control.enabled());
        QCOMPARE(m_fixture->store->boolean(QStringLiteral("agentControlEnabled")), std::optional<bool>(true));
        QVERIFY(view.enabledSwitch()->isChecked());
        QVERIFY(!view.scheduleBlock()->isVisible());
    }

    // Rows are widgets: none are built while nobody can see them, and only as many as the
    // panel shows, however many schedules are stored.
    void rowsOnlyWhileShownAndOnlyWhatIsSeen()
    {
        QList<AwakeSchedule> many;
        // The dates lie far ahead of the fixture clock's 1750000000 and rise by one minute each,
        // so list order and date order are the same and a row's index tells which schedule it must
        // show.
        for (int i = 0; i < 10000; ++i)
            many.append(
                AwakeSchedule{QUuid::createUuid(), QStringLiteral("on"), 4102444800.0 + i * 60, 60, false});
        AwakeService &control = controlWith(many);
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *view = new AgentControlsView(control);
        // The scroll area takes ownership of the view, which is why it is made with new and not
        // deleted here.
        area.setWidget(view);
        area.resize(330, 400);
        QVERIFY(view->scheduleRows().isEmpty());

        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // The first showing builds exactly one batch, although 10000 schedules are stored.
        QCOMPARE(view->scheduleRows().size(), AgentControlsView::rowBatch);
        QCOMPARE(view->scheduleRows().first()->property("scheduleId").toUuid(), many.first().id);

        // Scrolling towards the end builds the next rows, in list order.
        QScrollBar *bar = area.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0); // once the rows are laid out
        // Jumping to the end is what asks for more rows. They may come after the event loop has
        // run, so the next line polls instead of checking once.
        bar->setValue(bar->maximum());
        QTRY_VERIFY(view->scheduleRows().size() > AgentControlsView::rowBatch);
        // An upper bound well below 10000: reaching the end may add some rows but must not build
        // the whole list.
        QVERIFY(view->scheduleRows().size() < 200);
        // Rows are a prefix of the list, so with n rows the last one shows the schedule at index n
        // - 1; with 80 rows that would be index 79.
        QCOMPARE(view->scheduleRows().last()->property("scheduleId").toUuid(),
                 many.at(view->scheduleRows().size() - 1).id);

        // A change while hidden drops the rows; the next showing builds them anew.
        area.hide();
        // Cancels through the service, not the view, to show that the hidden view follows changes
        // made elsewhere. The rows must be gone as soon as the call returns, since no events are
        // processed in between.
        control.cancelSchedule(many.first().id);
        QVERIFY(view->scheduleRows().isEmpty());
        area.show();
        QCOMPARE(view->scheduleRows().first()->property("scheduleId").toUuid(), many.at(1).id);
    }

    void scheduleRows_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("on for an hour") << "on" << qint64(60) << "Keep awake \u00B7 1 hour"
                                        << "bolt";
        QTest::newRow("off") << "off" << qint64(60) << "End session"
                             << "stop.circle";
        // 45 minutes is kept as stored but has no title of its own, so the row falls back to the
        // wording for no time limit.
        QTest::newRow("on with a stored duration not offered")
            << "on" << qint64(45) << "Keep awake \u00B7 Until turned off"
            << "bolt";
        // The action is compared with its case: "On" is not "on", so the row is shown as ending a
        // session and its 30 minutes do not appear.
        QTest::newRow("action not exactly on") << "On" << qint64(30) << "End session"
                                               << "stop.circle";
    }
    void scheduleRows()
    {
        QFETCH(QString, action);
        QFETCH(qint64, minutes);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        // 2026-03-05T22:30:00Z, which is the morning of the 6th in Tokyo.
        AwakeService &control = controlWith({schedule(idA, action, 1772749800.0, minutes)});
        AgentControlsView view(control);
        view.resize(304, view.sizeHint().height());
        view.show();
        QVERIFY(view.scheduleBlock()->isVisible());
        QCOMPARE(view.scheduleRows().size(), 1);
        QWidget *row = view.scheduleRows().first();
        QCOMPARE(rowText(row, "title"), title);
        // The icon label carries the symbol's name as its object name, so finding it is the check
        // for the right icon.
        QVERIFY(row->findChild<QLabel *>(symbol));
        // Compares with the view's own formatter, so this only shows that the row uses it; the
        // wording itself is checked in dateText.
        QCOMPARE(rowText(row, "date"), AgentControlsView::dateText(1772749800.0));
        auto *cancel = row->findChild<QToolButton *>(QStringLiteral("cancel"));
        QCOMPARE(cancel->size(), QSize(24, 24));
        // A screen reader names the schedule that each of several buttons cancels.
        QCOMPARE(
            cancel->accessibleName(),
            QStringLiteral("Cancel schedule: %1, %2").arg(title, AgentControlsView::dateText(1772749800.0)));
        QCOMPARE(cancel->toolTip(), QStringLiteral("Cancel schedule"));
        // The data tag keeps the rows' pictures apart. saveScreenshot turns its spaces into
        // underscores, as in AgentControlsView-on_for_an_hour.png.
        saveScreenshot(&view, QStringLiteral("AgentControlsView-") + QTest::currentDataTag());
    }

    // Day, abbreviated month and time as the locale writes them, without year or seconds.
    // 2026-12-18 13:00 UTC, 22:00 in Tokyo where these tests run.
    void dateText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("C") << "C" << QStringLiteral("18 Dec, 22:00");
        QTest::newRow("en_US") << "en_US" << QStringLiteral("Dec 18, 10:00 PM");
        QTest::newRow("en_GB") << "en_GB" << QStringLiteral("18 Dec, 22:00");
        QTest::newRow("de_DE") << "de_DE" << QStringLiteral("18. Dez., 22:00");
        QTest::newRow("fr_FR") << "fr_FR" << QStringLiteral("18 d\u00e9c., 22:00");
        QTest::newRow("es_ES") << "es_ES" << QStringLiteral("18 de dic, 22:00");
        QTest::newRow("ja_JP") << "ja_JP" << QStringLiteral("12\u670818\u65e5, 22:00");
    }
    void dateText()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // The locale is passed in, so the machine's own language does not matter, but the hour
        // does depend on the zone set in initTestCase: 13:00 UTC plus 9 hours gives 22:00.
        QCOMPARE(AgentControlsView::dateText(1797598800.0, QLocale(locale)), expected);
    }

    void switchingOffClearsTheList()
    {
        AwakeService &control =
            controlWith({schedule(idA, "on", 1772749800.0), schedule(idB, "off", 1772753400.0)});
        AgentControlsView view(control);
        view.show();
        QCOMPARE(view.scheduleRows().size(), 2);
        QTest::mouseClick(view.enabledSwitch(), Qt::LeftButton);
        QVERIFY(!control.enabled());
        QVERIFY(!view.enabledSwitch()->isChecked());
        // Switching off discards the schedules in the service as well; they are not merely hidden
        // until control is switched on again.
        QVERIFY(control.schedules().isEmpty());
        QVERIFY(view.scheduleRows().isEmpty());
        QVERIFY(!view.scheduleBlock()->isVisible());
    }

    void cancellingTakesClicksInTheWholeSquare_data()
    {
        QTest::addColumn<QPoint>("where");
        // The button covers 0 to 23 in both directions, so 1 and 22 lie one pixel inside opposite
        // corners, where a click would miss if only the icon reacted.
        QTest::newRow("top left corner") << QPoint(1, 1);
        QTest::newRow("centre") << QPoint(12, 12);
        QTest::newRow("bottom right corner") << QPoint(22, 22);
    }
    void cancellingTakesClicksInTheWholeSquare()
    {
        QFETCH(QPoint, where);
        AwakeService &control =
            controlWith({schedule(idA, "on", 1772749800.0), schedule(idB, "off", 1772753400.0),
                         schedule(idC, "on", 1772757000.0, 15)});
        AgentControlsView view(control);
        view.show();
        QWidget *first = view.scheduleRows().first();

        // The text does not cancel.
        QTest::mouseClick(first->findChild<QLabel *>(QStringLiteral("title")), Qt::LeftButton);
        QCOMPARE(control.schedules().size(), 3);

        // The row in first belongs to the schedule cancelled here, so it is not used after this
        // click and the rows are fetched from the view again.
        QTest::mouseClick(first->findChild<QToolButton *>(QStringLiteral("cancel")), Qt::LeftButton, {},
                          where);
        QList<QUuid> ids;
        for (const AwakeSchedule &s : control.schedules())
            ids << s.id;
        // The remaining schedules keep their order. The extra parentheses stop the macro from
        // taking the comma inside the braces as one between its arguments.
        QCOMPARE(ids, (QList<QUuid>{QUuid(QString::fromLatin1(idB)), QUuid(QString::fromLatin1(idC))}));
        QCOMPARE(view.scheduleRows().size(), 2);
        QCOMPARE(view.scheduleRows().first()->property("scheduleId").toUuid(),
                 QUuid(QString::fromLatin1(idB)));
        QCOMPARE(rowText(view.scheduleRows().at(1), "title"), QStringLiteral("Keep awake \u00B7 15 minutes"));
        // Reads the settings store again, to show that the cancellation was saved and not only
        // applied in memory.
        QVERIFY(*loadSchedules(*m_fixture->store).constBegin() == control.schedules().first());
    }

    // A stored list with an element that cannot be read: the others are listed, and the panel
    // says that more was stored; a clean list says nothing of the kind.
    void unreadableStoredSchedulesAreMentioned()
    {
        m_fixture->store->setBoolean(QStringLiteral("agentControlEnabled"), true);
        QByteArray stored = *encodeSchedules(
            {AwakeSchedule{QUuid(QString::fromLatin1(idA)), QStringLiteral("on"), 2e9, 30, true}});
        // Position 1 is just after the opening bracket of the array, so the bad element comes
        // first and its trailing comma separates it from the good one. Its id is no UUID and it
        // has no date, yet the schedule after it must still be read.
        stored.insert(1, R"({"id":"bad","action":"on"},)");
        m_fixture->store->setData(QString::fromLatin1(schedulesKey), stored);
        // Remakes the service directly, because controlWith would encode a list of its own over
        // the damaged text.
        m_control = &m_fixture->remakeService();
        {
            // This view lives in its own block so that it is destroyed before controlWith below
            // replaces the service it refers to.
            AgentControlsView view(*m_control);
            view.resize(304, view.sizeHint().height());
            QVERIFY(showActive(&view));
            QCOMPARE(view.scheduleRows().size(), 1);
            QVERIFY(view.unreadableNote()->isVisible());
            QCOMPARE(view.unreadableNote()->text(),
                     QStringLiteral("Some stored schedules could not be read."));
            saveScreenshot(&view, QStringLiteral("AgentControlsView-unreadable"));
        }

        AgentControlsView clean(controlWith({}));
        QVERIFY(showActive(&clean));
        QVERIFY(!clean.unreadableNote()->isVisible());
    }

    void setupButtonOpensAFreshSetupPanel()
    {
        AwakeService &control = controlWith({});
        AgentControlsView view(control);
        QVERIFY(showActive(&view));
        QVERIFY(!view.showSetup());
        QTest::mouseClick(view.setupButton(), Qt::LeftButton);
        QVERIFY(view.showSetup());
        QVERIFY(view.setupView());
        QTRY_VERIFY(view.setupView()->isVisible());
        // Puts the first panel into its copied state, so that the second opening can prove that it
        // starts without it.
        view.setupView()->copyConfiguration();
        QVERIFY(view.setupView()->copied());
        saveScreenshot(view.setupView()->window(), QStringLiteral("AgentControlsView-setup-open"));

        // A click outside closes the panel and clears the flag.
        QWidget *popup = view.setupView()->window();
        // The point is relative to the popup's top left corner, so -20, -20 lies outside it.
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-20, -20));
        QTRY_VERIFY(!view.showSetup());

        QTest::mouseClick(view.setupButton(), Qt::LeftButton);
        QTRY_VERIFY(view.setupView());
        QVERIFY(!view.setupView()->copied());
        QCOMPARE(view.setupView()->copyButton()->text(), QStringLiteral("Copy MCP configuration"));
        // The flag works in both directions: clearing it from code closes the panel, just as
        // closing the panel clears it.
        view.setShowSetup(false);
        QTRY_VERIFY(!view.showSetup());
    }
};

QTEST_MAIN(TestAgentControlsView)
#include "tst_agentcontrolsview.moc"
