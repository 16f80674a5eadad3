// SPDX-License-Identifier: MIT
// Renders every panel in the light and the dark palette. With ORVANE_SCREENSHOT_DIR set (as
// scripts/screenshots does) the pictures go there, for docs/screenshots/; otherwise they are test
// artifacts. Every panel must render to a picture of its own size.
#include "UiTestSupport.h"
#include "fakes/FakeBatteryMonitor.h"
#include "fakes/FakeHoldReader.h"
#include "fakes/FakeUpdaterEngine.h"
#include "fakes/RecordingNotifier.h"

#include "agent/AwakeSchedule.h"
#include "agent/AwakeService.h"
#include "agent/BatteryFloor.h"
#include "agent/SessionNotices.h"
#include "app/tray/StatusItem.h"
#include "app/tray/TrayInk.h"
#include "platform/linux/AutostartLoginItem.h"
#include "ui/AboutView.h"
#include "ui/AgentSetupView.h"
#include "ui/ControlView.h"
#include "ui/HoldsView.h"
#include "ui/PopupPanel.h"
#include "ui/PreferencesView.h"
#include "ui/UiStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTranslator>

#include <ctime>
#include <functional>

using namespace orvane;
using namespace orvane::test;

class TestScreenshots : public QObject
{
    Q_OBJECT

    QString m_dir;

    // Where a control of `content` is cut: a wrapped text shorter than its lines, or a control
    // that runs past the popup's frame. Empty when nothing is.
    static QString cutControl(PopupPanel &popup, QWidget *content)
    {
        for (QLabel *label : content->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            if (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                  : label->width() < label->minimumSizeHint().width())
                return QStringLiteral("text cut: ") + label->text();
        }
        // A button or a picker squeezed below its smallest size cuts its text.
        QList<QWidget *> controls;
        for (QWidget *child : content->findChildren<QWidget *>()) {
            if (qobject_cast<QAbstractButton *>(child) || qobject_cast<QComboBox *>(child))
                controls << child;
        }
        for (QWidget *control : controls) {
            // A picker narrower than its longest entry shows it cut ("Bis zum Ausscha").
            const QSize least =
                qobject_cast<QComboBox *>(control) ? control->sizeHint() : control->minimumSizeHint();
            if (control->isVisible() && least.isValid() &&
                (control->width() < least.width() || control->height() < least.height()))
                return QStringLiteral("%1 \"%2\" squeezed to %3x%4")
                    .arg(QString::fromLatin1(control->metaObject()->className()), control->accessibleName())
                    .arg(control->width())
                    .arg(control->height());
        }
        for (QWidget *child : content->findChildren<QWidget *>()) {
            if (!child->isVisibleTo(&popup) || child->isWindow() || child->size().isEmpty())
                continue;
            const QRect inPanel(child->mapTo(&popup, QPoint(0, 0)), child->size());
            if (!QRect(QPoint(0, 0), popup.size()).contains(inPanel))
                return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 in %7x%8")
                    .arg(QString::fromLatin1(child->metaObject()->className()),
                         child->accessibleName().isEmpty() ? child->objectName() : child->accessibleName())
                    .arg(inPanel.x())
                    .arg(inPanel.y())
                    .arg(inPanel.width())
                    .arg(inPanel.height())
                    .arg(popup.width())
                    .arg(popup.height());
        }
        return {};
    }

    void saveSheet(const QList<QImage> &pictures, bool dark, const QString &name)
    {
        int width = 16, tallest = 0;
        for (const QImage &picture : pictures) {
            width += picture.width() + 16;
            tallest = std::max(tallest, picture.height());
        }
        QImage sheet(width, tallest + 32, QImage::Format_ARGB32);
        sheet.fill(dark ? QColor(0x12, 0x12, 0x14) : QColor(0xd8, 0xd8, 0xd8));
        QPainter painter(&sheet);
        int x = 16;
        for (const QImage &picture : pictures) {
            painter.drawImage(x, 16, picture);
            x += picture.width() + 16;
        }
        painter.end();
        const QString file = QStringLiteral("%1/%2.png").arg(m_dir, name);
        QVERIFY2(sheet.save(file), qPrintable(file));
    }

    // Callers pass a newly made widget and never delete it themselves. A failed check returns from
    // this function only, so panels() still goes on to its next picture, though the test counts as
    // failed.
    void save(QWidget *content, const QString &name, bool dark)
    {
        PopupPanel popup(content);
        popup.showNear(QRect(300, 0, 24, 24), QRect(0, 0, 1280, 1000));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        const QImage image = popup.grab().toImage();
        QVERIFY(!image.isNull());
        // The grabbed picture is measured in device pixels and the popup in logical ones. A popup
        // of 330 by 400 at a ratio of 2 must give 660 by 800.
        QCOMPARE(image.size(), popup.size() * popup.devicePixelRatio());
        const QString file = QStringLiteral("%1/%2-%3.png").arg(m_dir, name, dark ? "dark" : "light");
        QVERIFY2(image.save(file), qPrintable(file));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Schedules are stored as absolute times, so the hours drawn from them would vary with the
        // machine's zone. tzset makes the C library take up the changed variable.
        qputenv("TZ", "UTC");
        tzset();
        m_dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR",
                                     QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR "/screenshots"));
        // mkpath also succeeds when the folder is already there, so a second run overwrites the
        // earlier pictures.
        QVERIFY(QDir().mkpath(m_dir));
    }
    void cleanupTestCase() { UiStyle::applyPalette(false); }

    void panels_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void panels()
    {
        QFETCH(bool, dark);
        UiStyle::applyPalette(dark);

        SessionFixture f;
        UpdaterFixture updates;
        AutostartLoginItem loginItems(f.dir.filePath("autostart"), QStringLiteral("/usr/bin/orvane"),
                                      [](const QString &) { return true; });
        f.store->setBoolean(QStringLiteral("agentControlEnabled"), true);
        const double day = 1781172000.0; // 2026-06-11 10:00 UTC
        const QList<AwakeSchedule> schedules{
            {QUuid::createUuid(), QStringLiteral("on"), day + 3600, 120, true},
            {QUuid::createUuid(), QStringLiteral("off"), day + 5 * 3600, 60, false},
        };
        f.store->setData(QString::fromLatin1(schedulesKey), *encodeSchedules(schedules));
        f.clock->set(day);
        AwakeService &control = f.remakeService();
        const ControlView::Services services{&loginItems, updates.updater.get()};
        updates.updater->startUpdates(f.session.get());
        QTRY_VERIFY(updates.updater->canCheckForUpdates());

        save(new ControlView(control, 330, services), QStringLiteral("control-panel-off"), dark);

        f.session->setDurationMinutes(60);
        f.session->start(f.clock->now());
        f.clock->advance(754);
        f.session->tick(f.clock->now());
        save(new ControlView(control, 450, services), QStringLiteral("control-panel-on-schedules"), dark);

        f.session->stop();
        f.power->failWith = 3;
        f.session->start(f.clock->now());
        save(new ControlView(control, 450, services), QStringLiteral("control-panel-error"), dark);

        save(new PreferencesView(control, loginItems, *updates.updater), QStringLiteral("preferences"), dark);
        // With the rules beside the session, as the application shows them: the battery floor on
        // a computer without a battery says that it has no effect.
        FakeBatteryMonitor battery;
        battery.set(BatteryReading{BatteryReading::Source::NoBattery});
        BatteryFloor floor(control, *f.store, battery);
        RecordingNotifier notifier;
        SessionNotices notices(control, *f.store, notifier);
        save(new PreferencesView(control, loginItems, *updates.updater, {&floor, &notices}),
             QStringLiteral("preferences-rules"), dark);
        save(new AboutView, QStringLiteral("about"), dark);
        save(new AgentSetupView, QStringLiteral("agent-setup"), dark);
    }

    // Every panel at the common desktop font sizes, in English and German: heights come from the
    // content, so no text is cut and the control panel does not scroll with two schedules and an
    // error. With a size in the name, the pictures go side by side onto one sheet per language,
    // size and palette.
    void panelsAtFontSizes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("dark");
        for (const char *language : {"en", "de"}) {
            for (int points : {9, 11, 12}) {
                for (bool dark : {false, true}) {
                    QTest::addRow("%s-%dpt-%s", language, points, dark ? "dark" : "light")
                        << QString::fromLatin1(language) << points << dark;
                }
            }
        }
    }
    void panelsAtFontSizes()
    {
        QFETCH(QString, language);
        QFETCH(int, points);
        QFETCH(bool, dark);
        UiStyle::applyPalette(dark);
        const QFont oldFont = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        QTranslator german;
        const QLocale oldLocale;
        if (language == QLatin1String("de")) {
            QVERIFY(german.load(QStringLiteral(":/i18n/orvane_de.qm")));
            QCoreApplication::installTranslator(&german);
            // Dates and times as a German desktop writes them, with the German texts.
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        }
        const auto restore = qScopeGuard([&] {
            QCoreApplication::removeTranslator(&german);
            QLocale::setDefault(oldLocale);
            QApplication::setFont(oldFont);
        });

        SessionFixture f;
        UpdaterFixture updates;
        AutostartLoginItem loginItems(f.dir.filePath("autostart"), QStringLiteral("/usr/bin/orvane"),
                                      [](const QString &) { return true; });
        {
            // The approval hint and its button: the longest state of the settings panel.
            QDir().mkpath(f.dir.filePath("autostart"));
            QFile entry(loginItems.entryPath());
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(AutostartLoginItem::entryText(QStringLiteral("/bin/sh")) + "Hidden=true\n");
        }
        f.store->setBoolean(QStringLiteral("agentControlEnabled"), true);
        const double day = 1781172000.0; // 2026-06-11 10:00 UTC
        f.store->setData(
            QString::fromLatin1(schedulesKey),
            *encodeSchedules({{QUuid::createUuid(), QStringLiteral("on"), day + 3600, 120, true},
                              {QUuid::createUuid(), QStringLiteral("off"), day + 5 * 3600, 60, false}}));
        f.clock->set(day);
        AwakeService &control = f.remakeService();
        const ControlView::Services services{&loginItems, updates.updater.get()};
        updates.updater->startUpdates(f.session.get());
        QTRY_VERIFY(updates.updater->canCheckForUpdates());
        f.session->setDurationMinutes(60);
        f.session->start(f.clock->now());
        f.clock->advance(754);
        f.session->tick(f.clock->now());
        f.power->failWith = 3;
        f.session->setKeepDisplayAwake(false); // fails: the session keeps running and shows the error
        QVERIFY(f.session->error());

        QList<QImage> pictures;
        const auto shoot = [&](QWidget *content, const std::function<void()> &check = {}) {
            PopupPanel popup(content);
            popup.showNear(QRect(300, 0, 24, 24), QRect(0, 0, 1280, 1400));
            QVERIFY(QTest::qWaitForWindowExposed(&popup));
            QTest::qWait(50); // a panel that grows as it is shown settles
            // Nothing is cut: every wrapped text has the height it needs at its width, and every
            // control shown lies inside the panel.
            QCOMPARE(cutControl(popup, content), QString());
            if (check)
                check();
            pictures << popup.grab().toImage();
        };

        // The control panel sized as the status item sizes it, on a screen of 1400 points.
        ControlView probe(control, 330, services);
        probe.show();
        QCoreApplication::processEvents(); // the schedule rows appear
        const int height = StatusItem::popoverHeight(control.schedules().size(), 1400, probe.contentHeight());
        auto *panel = new ControlView(control, height, services);
        shoot(panel, [panel] {
            QVERIFY(panel->errorRow()->isVisible());
            QCOMPARE(panel->scrollArea()->verticalScrollBar()->maximum(), 0);
        });

        shoot(new PreferencesView(control, loginItems, *updates.updater));
        FakeBatteryMonitor battery;
        battery.set(BatteryReading{BatteryReading::Source::NoBattery});
        BatteryFloor floor(control, *f.store, battery);
        RecordingNotifier notifier;
        SessionNotices notices(control, *f.store, notifier);
        shoot(new PreferencesView(control, loginItems, *updates.updater, {&floor, &notices}));
        shoot(new AboutView);
        shoot(new AgentSetupView);

        if (points == 11)
            return; // checked, not kept
        saveSheet(pictures, dark, QStringLiteral("panels-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // The section of who keeps the computer awake, opened in the panel as a user opens it: the
    // panel grows by the rows (up to the screen), and nothing is cut, in English and German.
    void holdsSection_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("points");
        for (const char *language : {"en", "de"}) {
            for (int points : {9, 12})
                QTest::addRow("%s-%dpt", language, points) << QString::fromLatin1(language) << points;
        }
    }
    void holdsSection()
    {
        QFETCH(QString, language);
        QFETCH(int, points);
        UiStyle::applyPalette(false);
        const QFont oldFont = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        QTranslator german;
        if (language == QLatin1String("de")) {
            QVERIFY(german.load(QStringLiteral(":/i18n/orvane_de.qm")));
            QCoreApplication::installTranslator(&german);
        }
        const auto restore = qScopeGuard([&] {
            QCoreApplication::removeTranslator(&german);
            QApplication::setFont(oldFont);
        });

        SessionFixture f;
        UpdaterFixture updates;
        AutostartLoginItem loginItems(f.dir.filePath("autostart"), QStringLiteral("/usr/bin/orvane"),
                                      [](const QString &) { return true; });
        const double day = 1781172000.0; // 2026-06-11 10:00 UTC
        f.clock->set(day);
        f.session->start(f.clock->now());
        AwakeService &control = f.remakeService();
        auto holds = std::make_shared<FakeHoldReader>();
        holds->list = sampleHolds(day);
        const ControlView::Services services{&loginItems, updates.updater.get(), nullptr, nullptr, holds};

        ControlView probe(control, 330, services);
        const int height = StatusItem::popoverHeight(0, 1400, probe.contentHeight());
        auto *panel = new ControlView(control, height, services);
        PopupPanel popup(panel);
        popup.showNear(QRect(300, 0, 24, 24), QRect(0, 0, 1280, 1400));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QTest::mouseClick(panel->holdsView()->toggleButton(), Qt::LeftButton);
        QTRY_COMPARE(panel->holdsView()->rowTexts().size(), 3);
        QTest::qWait(50); // the panel grows by the rows
        // Taller than the test's screen at the larger sizes, the middle scrolls instead.
        QCOMPARE(cutControl(popup, panel), QString());
        const QString file = QStringLiteral("%1/control-panel-holds-%2.png")
                                 .arg(m_dir, QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(popup.grab().save(file), qPrintable(file));
    }

    // The control panel opened as the status item opens it, then changed while it stays open:
    // a session started, an error shown, schedules listed. At each step it is resized so that
    // nothing is cut, in English and German at 9 to 12 points.
    void controlPanelChangesWhileOpen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("points");
        for (const char *language : {"en", "de"}) {
            for (int points : {9, 10, 11, 12})
                QTest::addRow("%s-%dpt", language, points) << QString::fromLatin1(language) << points;
        }
    }
    void controlPanelChangesWhileOpen()
    {
        QFETCH(QString, language);
        QFETCH(int, points);
        UiStyle::applyPalette(false);
        const QFont oldFont = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        QTranslator german;
        const QLocale oldLocale;
        if (language == QLatin1String("de")) {
            QVERIFY(german.load(QStringLiteral(":/i18n/orvane_de.qm")));
            QCoreApplication::installTranslator(&german);
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        }
        const auto restore = qScopeGuard([&] {
            QCoreApplication::removeTranslator(&german);
            QLocale::setDefault(oldLocale);
            QApplication::setFont(oldFont);
        });

        SessionFixture f;
        UpdaterFixture updates;
        AutostartLoginItem loginItems(f.dir.filePath("autostart"), QStringLiteral("/usr/bin/orvane"),
                                      [](const QString &) { return true; });
        f.store->setBoolean(QStringLiteral("agentControlEnabled"), true);
        const double day = 1781172000.0; // 2026-06-11 10:00 UTC
        f.clock->set(day);
        f.session->setDurationMinutes(60);
        AwakeService &control = f.remakeService();
        const ControlView::Services services{&loginItems, updates.updater.get()};

        const QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect available = screen->availableGeometry();
        ControlView probe(control, 330, services);
        const int height = StatusItem::popoverHeight(0, available.height(), probe.contentHeight());
        auto *panel = new ControlView(control, height, services);
        PopupPanel popup(panel);
        popup.showNear(QRect(available.center().x(), available.top(), 24, 24), available);
        QVERIFY(QTest::qWaitForWindowExposed(&popup));

        QList<QImage> pictures;
        const auto look = [&](const char *state) {
            QTest::qWait(100); // the change is laid out, and the popup refitted, on later turns
            QTRY_COMPARE(cutControl(popup, panel), QString());
            // Everything in view: the middle scrolls only where the screen is too short.
            if (popup.height() < available.height() - 32)
                QVERIFY2(panel->scrollArea()->verticalScrollBar()->maximum() == 0, state);
            QVERIFY2(available.contains(popup.geometry()), state);
            pictures << popup.grab().toImage();
        };
        look("off");
        if (QTest::currentTestFailed())
            return;

        f.session->start(f.clock->now());
        f.clock->advance(754);
        f.session->tick(f.clock->now());
        look("on");
        if (QTest::currentTestFailed())
            return;

        f.power->failWith = 3;
        // The other display choice needs a new hold, which fails: the session runs on and shows the error.
        f.session->setKeepDisplayAwake(!f.session->keepDisplayAwake());
        QVERIFY(f.session->error());
        look("error");
        if (QTest::currentTestFailed())
            return;

        for (const auto &[action, offset] :
             {std::pair{ScheduleAction::On, 3600}, std::pair{ScheduleAction::Off, 5 * 3600}})
            QVERIFY(
                control.addSchedule(ScheduleCommand{action, day + offset, 120, false}, f.clock->now()).ok());
        QTRY_COMPARE(control.schedules().size(), 2);
        look("schedules");
        if (QTest::currentTestFailed())
            return;

        saveSheet(pictures, false,
                  QStringLiteral("panel-while-open-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    void statusIcons_data() { panels_data(); }
    void statusIcons()
    {
        QFETCH(bool, dark);
        UiStyle::applyPalette(dark);
        // The icons as a panel that follows the theme shows them, in the ink chosen for it.
        const QPalette palette = QApplication::palette();
        const QColor ink = TrayInk::choose({}, palette, QString());
        // Four cells of 56 by 56, for two icons at two sizes. Adding an icon or a size means
        // widening the strip, or the last ones are drawn outside it.
        QImage strip(QSize(4 * 56, 56), QImage::Format_ARGB32);
        strip.fill(palette.color(QPalette::Window));
        QPainter painter(&strip);
        int x = 4;
        for (const char *name : {"orvane-inactive", "orvane-active"}) {
            for (int size : {22, 48}) {
                const QPixmap icon = UiStyle::tintedSvg(
                    QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)), ink, QSize(size, size));
                QVERIFY(!icon.isNull());
                // x runs 4, 60, 116, 172, so a 48 pixel icon has 4 pixels free on each side and
                // the last one ends at 220 of 224. A 22 pixel icon is centred only vertically, at
                // y = 17.
                painter.drawPixmap(x, (56 - size) / 2, icon);
                x += 56;
            }
        }
        painter.end();
        QVERIFY(strip.save(QStringLiteral("%1/status-icons-%2.png").arg(m_dir, dark ? "dark" : "light")));
    }
};

// The class with Q_OBJECT lives in this source file, so the generated moc code has to be included
// below it.
QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
