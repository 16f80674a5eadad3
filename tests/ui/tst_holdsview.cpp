// SPDX-License-Identifier: MIT
// The panel's section of who keeps the computer awake: read once per opening, collapsed until
// asked, Orvane's own and the possibly forgotten holds marked.
#include "UiTestSupport.h"
#include "fakes/FakeHoldReader.h"

#include "ui/ControlView.h"
#include "ui/HoldsView.h"

#include <QToolButton>

using namespace orvane;
using namespace orvane::test;

Q_DECLARE_METATYPE(orvane::HoldList)

class TestHoldsView : public QObject
{
    Q_OBJECT

    PanelFixture *m_fixture = nullptr;
    FakeHoldReader m_reader;

    std::unique_ptr<ControlView> makeView()
    {
        ControlView::Services services = m_fixture->services();
        services.holds = &m_reader;
        return std::make_unique<ControlView>(*m_fixture->session, *m_fixture->service, 330, services);
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = new PanelFixture;
        m_reader = FakeHoldReader();
    }
    void cleanup() { delete m_fixture; }

    // The lists are read when the panel opens, once per opening; expanding shows what was read.
    void readsOncePerOpening()
    {
        m_reader.list = sampleHolds(m_fixture->clock->now());
        auto view = makeView();
        QVERIFY(view->holdsView());
        QCOMPARE(m_reader.reads, 0);
        QVERIFY(showActive(view.get()));
        QCOMPARE(m_reader.reads, 1);
        QCOMPARE(view->holdsView()->toggleButton()->text(),
                 QStringLiteral("Who keeps the computer awake (3)"));
        QVERIFY(!view->holdsView()->isExpanded());
        QCOMPARE(view->holdsView()->rowTexts(), QStringList());

        m_reader.list = HoldList{};
        QTest::mouseClick(view->holdsView()->toggleButton(), Qt::LeftButton);
        QVERIFY(view->holdsView()->isExpanded());
        QCOMPARE(m_reader.reads, 1);
        QCOMPARE(view->holdsView()->rowTexts().size(), 3);

        view->hide();
        QVERIFY(showActive(view.get()));
        QCOMPARE(m_reader.reads, 2);
        QCOMPARE(view->holdsView()->rowTexts(),
                 QStringList{QStringLiteral("Nothing keeps the computer awake.")});
    }

    void rows_data()
    {
        QTest::addColumn<HoldList>("list");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");
        const double now = 1'750'000'000.0; // the fixture's clock
        QTest::newRow("busy desktop")
            << sampleHolds(now) << "Who keeps the computer awake (3)"
            << QStringList{
                   "Orvane: keep computer awake (Orvane)\nblocks idle · Keeping your computer awake for your "
                   "current "
                   "task · orvane-keeper, pid 4242",
                   "Backup\ndelays sleep · Copying files to the NAS · systemd-inhibit, pid 77\n(possibly "
                   "forgotten: "
                   "its program has run since 2025-06-13 15:06)",
                   "org.gnome.Nautilus\ninhibits suspend:idle in the GNOME session · Copying 3 files",
               };
        QTest::newRow("nothing") << HoldList{} << "Who keeps the computer awake (0)"
                                 << QStringList{"Nothing keeps the computer awake."};
        QTest::newRow("no system bus") << HoldList{{}, false, false} << "Who keeps the computer awake (0)"
                                       << QStringList{"The system's list of holds cannot be read."};
    }
    void rows()
    {
        QFETCH(HoldList, list);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        m_reader.list = list;
        auto view = makeView();
        view->holdsView()->setExpanded(true);
        QVERIFY(showActive(view.get()));
        QCOMPARE(view->holdsView()->toggleButton()->text(), title);
        QCOMPARE(view->holdsView()->rowTexts(), rows);
        saveScreenshot(view.get(), QStringLiteral("holds-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    void noSectionWithoutReader()
    {
        ControlView view(*m_fixture->session, *m_fixture->service, 330, m_fixture->services());
        QVERIFY(!view.holdsView());
    }
};

QTEST_MAIN(TestHoldsView)
#include "tst_holdsview.moc"
