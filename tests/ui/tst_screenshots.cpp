// SPDX-License-Identifier: MIT
// Renders every panel in the light and the dark palette. With ORVANE_SCREENSHOT_DIR set (as
// scripts/screenshots does) the pictures go there, for docs/screenshots/; otherwise they are test
// artifacts. Every panel must render to a picture of its own size.
#include "UiTestSupport.h"
#include "fakes/FakeUpdaterEngine.h"

#include "agent/AwakeSchedule.h"
#include "agent/AwakeService.h"
#include "app/StatusItem.h"
#include "app/TrayInk.h"
#include "platform/linux/AutostartLoginItem.h"
#include "ui/AboutView.h"
#include "ui/AgentSetupView.h"
#include "ui/ControlView.h"
#include "ui/PopupPanel.h"
#include "ui/PreferencesView.h"
#include "ui/UiStyle.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>

#include <ctime>
#include <functional>

using namespace orvane;
using namespace orvane::test;

class TestScreenshots : public QObject
{
    Q_OBJECT

    QString m_dir;

    void save(QWidget *content, const QString &name, bool dark)
    {
        PopupPanel popup(content);
        popup.showNear(QRect(300, 0, 24, 24), QRect(0, 0, 1280, 1000));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        const QImage image = popup.grab().toImage();
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), popup.size() * popup.devicePixelRatio());
        const QString file = QStringLiteral("%1/%2-%3.png").arg(m_dir, name, dark ? "dark" : "light");
        QVERIFY2(image.save(file), qPrintable(file));
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
        m_dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR",
                                     QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR "/screenshots"));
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
        AwakeService control(*f.session, *f.store, AwakeService::Options{.startsTimers = false});
        const ControlView::Services services{&loginItems, updates.updater.get()};
        updates.updater->startUpdates(f.session.get());
        QTRY_VERIFY(updates.updater->canCheckForUpdates());

        save(new ControlView(*f.session, control, 330, services), QStringLiteral("control-panel-off"), dark);

        f.session->setDurationMinutes(60);
        f.session->start(f.clock->now());
        f.clock->advance(754);
        f.session->tick(f.clock->now());
        save(new ControlView(*f.session, control, 450, services),
             QStringLiteral("control-panel-on-schedules"), dark);

        f.session->stop();
        f.power->failWith = 3;
        f.session->start(f.clock->now());
        save(new ControlView(*f.session, control, 450, services), QStringLiteral("control-panel-error"),
             dark);

        save(new PreferencesView(*f.session, loginItems, *updates.updater), QStringLiteral("preferences"),
             dark);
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
        AwakeService control(*f.session, *f.store, AwakeService::Options{.startsTimers = false});
        const ControlView::Services services{&loginItems, updates.updater.get()};
        updates.updater->startUpdates(f.session.get());
        QTRY_VERIFY(updates.updater->canCheckForUpdates());
        f.session->setDurationMinutes(60);
        f.session->start(f.clock->now());
        f.clock->advance(754);
        f.session->tick(f.clock->now());
        f.power->failWith = 3;
        f.session->setKeepDisplayAwake(true); // fails: the session keeps running and shows the error
        QVERIFY(f.session->error());

        QList<QImage> pictures;
        const auto shoot = [&](QWidget *content, const std::function<void()> &check = {}) {
            PopupPanel popup(content);
            popup.showNear(QRect(300, 0, 24, 24), QRect(0, 0, 1280, 1400));
            QVERIFY(QTest::qWaitForWindowExposed(&popup));
            QTest::qWait(50); // a panel that grows as it is shown settles
            // Nothing is cut: every wrapped text has the height it needs at its width.
            for (QLabel *label : content->findChildren<QLabel *>()) {
                if (label->isVisible() && label->wordWrap() && !label->text().isEmpty())
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(label->text()));
            }
            // Nothing runs past the frame: every control shown lies inside the panel.
            for (QWidget *child : content->findChildren<QWidget *>()) {
                if (!child->isVisibleTo(&popup) || child->isWindow() || child->size().isEmpty())
                    continue;
                const QRect inPanel(child->mapTo(&popup, QPoint(0, 0)), child->size());
                QVERIFY2(QRect(QPoint(0, 0), popup.size()).contains(inPanel),
                         qPrintable(QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 in %7x%8")
                                        .arg(QString::fromLatin1(child->metaObject()->className()),
                                             child->accessibleName().isEmpty() ? child->objectName()
                                                                               : child->accessibleName())
                                        .arg(inPanel.x())
                                        .arg(inPanel.y())
                                        .arg(inPanel.width())
                                        .arg(inPanel.height())
                                        .arg(popup.width())
                                        .arg(popup.height())));
            }
            if (check)
                check();
            pictures << popup.grab().toImage();
        };

        // The control panel sized as the status item sizes it, on a screen of 1400 points.
        ControlView probe(*f.session, control, 330, services);
        probe.show();
        QCoreApplication::processEvents(); // the schedule rows appear
        const int height = StatusItem::popoverHeight(control.schedules().size(), 1400, probe.contentHeight());
        auto *panel = new ControlView(*f.session, control, height, services);
        shoot(panel, [panel] {
            QVERIFY(panel->errorRow()->isVisible());
            QCOMPARE(panel->scrollArea()->verticalScrollBar()->maximum(), 0);
        });

        shoot(new PreferencesView(*f.session, loginItems, *updates.updater));
        shoot(new AboutView);
        shoot(new AgentSetupView);

        if (points == 11)
            return; // checked, not kept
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
        const QString file =
            QStringLiteral("%1/panels-%2.png").arg(m_dir, QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(sheet.save(file), qPrintable(file));
    }

    void statusIcons_data() { panels_data(); }
    void statusIcons()
    {
        QFETCH(bool, dark);
        UiStyle::applyPalette(dark);
        // The icons as a panel that follows the theme shows them, in the ink chosen for it.
        const QPalette palette = QApplication::palette();
        const QColor ink = TrayInk::choose({}, palette, QString());
        QImage strip(QSize(4 * 56, 56), QImage::Format_ARGB32);
        strip.fill(palette.color(QPalette::Window));
        QPainter painter(&strip);
        int x = 4;
        for (const char *name : {"orvane-inactive", "orvane-active"}) {
            for (int size : {22, 48}) {
                const QPixmap icon = UiStyle::tintedSvg(
                    QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)), ink, QSize(size, size));
                QVERIFY(!icon.isNull());
                painter.drawPixmap(x, (56 - size) / 2, icon);
                x += 56;
            }
        }
        painter.end();
        QVERIFY(strip.save(QStringLiteral("%1/status-icons-%2.png").arg(m_dir, dark ? "dark" : "light")));
    }
};

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
