// SPDX-License-Identifier: MIT
// The panel's section of who keeps the computer awake: read once per opening, collapsed until
// asked, Orvane's own and the possibly forgotten holds marked.
#include "UiTestSupport.h"
#include "fakes/FakeHoldReader.h"

#include "ui/ControlView.h"
#include "ui/HoldsView.h"

#include <QSignalSpy>
#include <QToolButton>

using namespace orvane;
using namespace orvane::test;

// Puts a FakeHoldReader behind the panel and checks when HoldsView asks it for the list and how it
// words the answer. A test sets the reader's list, shows the view and waits for listShown before
// it looks at the rows, because the result comes in later than the request. The reader's count of
// reads tells a fresh read from a list that was kept. The declaration here lets a HoldList be a
// column of test data.
Q_DECLARE_METATYPE(orvane::HoldList)

class TestHoldsView : public QObject
{
    Q_OBJECT

    PanelFixture *m_fixture = nullptr;
    // Shared with the view through its services, so a test can change the list and count the reads
    // while the view is alive.
    std::shared_ptr<FakeHoldReader> m_reader;

    // Takes the fixture's usual services and adds the reader, without which the panel has no holds
    // section.
    std::unique_ptr<ControlView> makeView()
    {
        ControlView::Services services = m_fixture->services();
        services.holds = m_reader;
        return std::make_unique<ControlView>(*m_fixture->service, 330, services);
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = new PanelFixture;
        m_reader = std::make_shared<FakeHoldReader>();
    }
    void cleanup() { delete m_fixture; }

    // The lists are read when the panel opens, once per opening; expanding shows what was read.
    void readsOncePerOpening()
    {
        m_reader->list = sampleHolds(m_fixture->clock->now());
        auto view = makeView();
        QVERIFY(view->holdsView());
        QSignalSpy shown(view->holdsView(), &HoldsView::listShown);
        // Building the view alone reads nothing; only opening it does.
        QCOMPARE(m_reader->reads, 0);
        QVERIFY(showActive(view.get()));
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(m_reader->reads, 1);
        QCOMPARE(view->holdsView()->toggleButton()->text(), QStringLiteral("Who keeps the computer awake"));
        QVERIFY(!view->holdsView()->isExpanded());
        QCOMPARE(view->holdsView()->rowTexts(), QStringList());

        // The reader would now answer with an empty list. Three rows after expanding therefore
        // prove that they come from the first read.
        m_reader->list = HoldList{};
        QTest::mouseClick(view->holdsView()->toggleButton(), Qt::LeftButton);
        QVERIFY(view->holdsView()->isExpanded());
        QCOMPARE(m_reader->reads, 1);
        QCOMPARE(view->holdsView()->rowTexts().size(), 3);

        // Hiding and showing again counts as a new opening. The section is still expanded, so the
        // new, empty answer is visible without another click.
        view->hide();
        QVERIFY(showActive(view.get()));
        QTRY_COMPARE(shown.count(), 2);
        QCOMPARE(m_reader->reads, 2);
        QCOMPARE(view->holdsView()->rowTexts(),
                 QStringList{QStringLiteral("Nothing keeps the computer awake.")});
    }

    void rows_data()
    {
        QTest::addColumn<HoldList>("list");
        QTest::addColumn<QStringList>("rows");
        const double now = 1'750'000'000.0; // the fixture's clock
        QTest::newRow("busy desktop")
            << sampleHolds(now)
            << QStringList{
                   "Orvane: keep computer awake (Orvane)\nblocks idle · Keeping your computer awake for your "
                   "current "
                   "task · orvane-keeper, pid 4242",
                   "Backup\ndelays sleep · Copying files to the NAS · systemd-inhibit, pid 77\n(possibly "
                   "forgotten: "
                   "its program has run since 2025-06-13 15:06)",
                   "org.gnome.Nautilus\ninhibits suspend:idle in the GNOME session · Copying 3 files",
               };
        QTest::newRow("nothing") << HoldList{} << QStringList{"Nothing keeps the computer awake."};
        // A list that could not be read must not look like an empty one: with both flags false the
        // row says so instead of claiming that nothing keeps the computer awake.
        QTest::newRow("no system bus")
            << HoldList{{}, false, false} << QStringList{"The system's list of holds cannot be read."};
    }
    // Expanded beforehand, since a collapsed section has no row texts. The spy is in place before
    // the view opens so that it cannot miss the signal.
    void rows()
    {
        QFETCH(HoldList, list);
        QFETCH(QStringList, rows);
        m_reader->list = list;
        auto view = makeView();
        view->holdsView()->setExpanded(true);
        QSignalSpy shown(view->holdsView(), &HoldsView::listShown);
        QVERIFY(showActive(view.get()));
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(view->holdsView()->rowTexts(), rows);
        saveScreenshot(view.get(), QStringLiteral("holds-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // Refreshes asked for while a read runs do not start reads side by side: one more follows.
    void refreshDuringARead()
    {
        // The first call starts a read. The other two come before the event loop has run again and
        // are merged into one more, so three requests give two reads and two signals.
        auto view = makeView();
        QSignalSpy shown(view->holdsView(), &HoldsView::listShown);
        view->holdsView()->refresh();
        view->holdsView()->refresh();
        view->holdsView()->refresh();
        QTRY_COMPARE(shown.count(), 2);
        QCOMPARE(m_reader->reads, 2);
    }

    // The fixture's own services carry no reader; the section is then left out altogether and
    // holdsView() is null.
    void noSectionWithoutReader()
    {
        ControlView view(*m_fixture->service, 330, m_fixture->services());
        QVERIFY(!view.holdsView());
    }
};

QTEST_MAIN(TestHoldsView)
#include "tst_holdsview.moc"
