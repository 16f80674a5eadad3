// SPDX-License-Identifier: MIT
// The panel of the real application driven by real X key events (xdotool, through XTest) under
// Xvfb with an XEmbed tray: the events travel as a user's keys do, asking first whether they are
// shortcuts, which in-process key clicks skip. The panel opens by itself at the first launch.
// What a screen reader hears is read through AT-SPI, from Python, on the test's own
// accessibility bus.
#include "AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include "agent/AwakeSchedule.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QUuid>

#include <QScopeGuard>

#include <csignal>
#include <functional>

using namespace orvane::test;

namespace {

constexpr int longWait = 60000;
const QString program = QStringLiteral(ORVANE_EXECUTABLE);

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = longWait)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

/// The application's windows by what they are: the panel is its one wide window, the tray icon
/// a small embedded one, and anything else a list or a menu opened from the panel.
struct Windows
{
    QRect panel;
    int others = 0;
};

Windows windowsOf(const XvfbServer &xvfb, qint64 pid)
{
    Windows found;
    for (const QRect &window : xvfb.visibleWindows(pid)) {
        if (window.width() >= 300)
            found.panel = window;
        else if (window.width() > 64 || window.height() > 64)
            ++found.others;
    }
    return found;
}

} // namespace

class TestPanelKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void keys_data();
    void keys();
    void screenReaderNamesAndTabOrder();
    void windowIsMatchedToItsDesktopEntry();

private:
    std::unique_ptr<DBusTestEnvironment> m_env;
};

void TestPanelKeys::init()
{
    m_env = std::make_unique<DBusTestEnvironment>();
    QVERIFY2(m_env->start({DBusTestEnvironment::Service::Logind}), qPrintable(m_env->errorString()));
}

void TestPanelKeys::cleanup()
{
    m_env.reset();
}

void TestPanelKeys::keys_data()
{
    // Each key is one xdotool press and release. The panel opens with its own focus; Tab then
    // reaches the settings button, the main button, the duration picker, the display switch.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("duration"); // afterwards; 15 before
    QTest::addColumn<bool>("active");  // afterwards; no session before
    QTest::addColumn<bool>("display"); // afterwards; off before
    const QStringList toPicker{"Tab", "Tab", "Tab"};
    QTest::newRow("F4 opens the list, Return chooses only")
        << toPicker + QStringList{"F4", "Down", "Return"} << 30 << false << false;
    QTest::newRow("Space opens the list, Space chooses only")
        << toPicker + QStringList{"space", "Down", "space"} << 30 << false << false;
    QTest::newRow("Alt+Down opens the list, Escape closes only the list")
        << toPicker + QStringList{"alt+Down", "Down", "Escape"} << 15 << false << false;
    QTest::newRow("Return on the closed picker starts a session")
        << toPicker + QStringList{"Return"} << 15 << true << false;
    QTest::newRow("Space flips the display switch")
        << toPicker + QStringList{"Tab", "space"} << 15 << false << true;
    QTest::newRow("Return on the main button starts a session")
        << QStringList{"Tab", "Tab", "Return"} << 15 << true << false;
}

void TestPanelKeys::keys()
{
    QFETCH(QStringList, keys);
    QFETCH(int, duration);
    QFETCH(bool, active);
    QFETCH(bool, display);

    XvfbServer xvfb;
    QVERIFY(xvfb.start());
    QVERIFY(xvfb.startTray());
    QVERIFY(m_env->writeSettings({{QStringLiteral("durationMinutes"), 15},
                                  {QStringLiteral("keepDisplayAwake"), false},
                                  {QStringLiteral("agentControlEnabled"), false}}));
    AppProcess app(*m_env, program);
    app.setEnvironment(QStringLiteral("DISPLAY"), xvfb.display());
    QVERIFY(app.start());
    // The first launch opens the panel.
    QVERIFY2(waitUntil([&] { return !windowsOf(xvfb, app.pid()).panel.isEmpty(); }), app.standardError());
    QTest::qWait(500); // the panel has the keyboard

    for (const QString &key : keys) {
        QVERIFY(xvfb.runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), key}));
        QTest::qWait(400); // a list opens, a session starts
    }

    const auto setting = [this](const char *key) {
        QSettings settings(m_env->settingsPath(), QSettings::IniFormat);
        return settings.value(QString::fromLatin1(key)).toString();
    };
    if (active)
        QVERIFY(waitUntil([&] { return !m_env->logindInhibitors().isEmpty(); }));
    else
        QTest::qWait(1000); // a session that should not start would have by now
    QCOMPARE(!m_env->logindInhibitors().isEmpty(), active);
    QCOMPARE(setting("durationMinutes"), QString::number(duration));
    QCOMPARE(setting("keepDisplayAwake"), QString::fromLatin1(display ? "true" : "false"));
    const Windows windows = windowsOf(xvfb, app.pid());
    QVERIFY2(!windows.panel.isEmpty(), "the panel stays open");
    QCOMPARE(windows.others, 0); // no list left open, none opened again

    QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
}

void TestPanelKeys::screenReaderNamesAndTabOrder()
{
    XvfbServer xvfb;
    QVERIFY(xvfb.start());
    QVERIFY(xvfb.startTray());
    // The accessibility bus, as a desktop session starts it.
    QProcess launcher;
    m_env->prepare(launcher);
    QProcessEnvironment launcherEnvironment = launcher.processEnvironment();
    launcherEnvironment.insert(QStringLiteral("DISPLAY"), xvfb.display());
    launcher.setProcessEnvironment(launcherEnvironment);
    launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                   {QStringLiteral("--launch-immediately")});
    QVERIFY2(launcher.waitForStarted(30000), "at-spi2-core is not installed");
    const auto stopLauncher = qScopeGuard([&launcher] {
        launcher.terminate();
        if (!launcher.waitForFinished(10000))
            launcher.kill();
        launcher.waitForFinished(10000);
    });

    const double now = double(QDateTime::currentSecsSinceEpoch());
    const QList<orvane::AwakeSchedule> schedules{
        {QUuid::createUuid(), QStringLiteral("on"), now + 3600, 120, true},
        {QUuid::createUuid(), QStringLiteral("off"), now + 5 * 3600, 60, false},
    };
    QVERIFY(m_env->writeSettings({{QStringLiteral("agentControlEnabled"), true}}));
    {
        // Data in the application's own form, which QSettings writes.
        QSettings settings(m_env->settingsPath(), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(orvane::schedulesKey), *orvane::encodeSchedules(schedules));
    }
    AppProcess app(*m_env, program);
    app.setEnvironment(QStringLiteral("DISPLAY"), xvfb.display());
    app.setEnvironment(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QVERIFY(app.start());
    QVERIFY2(waitUntil([&] { return !windowsOf(xvfb, app.pid()).panel.isEmpty(); }), app.standardError());
    QTest::qWait(500);

    const auto ask = [&](const QStringList &arguments) -> QJsonObject {
        QProcess python;
        m_env->prepare(python);
        QProcessEnvironment environment = python.processEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), xvfb.display());
        python.setProcessEnvironment(environment);
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(ORVANE_SOURCE_DIR "/tests/e2e/atspi_panel.py"),
                                 QString::number(app.pid())} +
                         arguments);
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            qWarning("%s", python.readAllStandardError().constData());
            return {};
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    };
    const auto named = [](const QJsonArray &items) {
        QStringList names;
        for (const QJsonValue &item : items)
            names << item.toObject().value(QStringLiteral("name")).toString();
        return names;
    };

    // Tab from the panel's own focus goes through the controls as they are shown, top to bottom;
    // the picker is heard by its label, each cancel button by the schedule it cancels.
    const QJsonObject heard = ask({QStringLiteral("11")});
    const QStringList controls = named(heard.value(QStringLiteral("controls")).toArray());
    QVERIFY2(controls.contains(QStringLiteral("Keep awake for")), qPrintable(controls.join(u'|')));
    const QStringList cancels = controls.filter(QStringLiteral("Cancel schedule"));
    QCOMPARE(cancels.size(), 2);
    QVERIFY2(cancels.at(0).startsWith(QStringLiteral("Cancel schedule: Keep awake \u00b7 2 hours, ")),
             qPrintable(cancels.at(0)));
    QVERIFY2(cancels.at(1).startsWith(QStringLiteral("Cancel schedule: End session, ")),
             qPrintable(cancels.at(1)));

    const QStringList order = named(heard.value(QStringLiteral("order")).toArray());
    const QStringList expected{QStringLiteral("Settings"),
                               QStringLiteral("Keep computer awake"),
                               QStringLiteral("Keep awake for"),
                               QStringLiteral("Keep display awake"),
                               QStringLiteral("Agent setup"),
                               QStringLiteral("Allow agent control"),
                               cancels.at(0),
                               cancels.at(1),
                               QStringLiteral("Who keeps the computer awake"),
                               QStringLiteral("About & privacy"),
                               QStringLiteral("Quit")};
    QCOMPARE(order, expected);

    QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
}

// Without a tray the panel is a window of its own; a task bar finds its icon and name through
// the desktop entry whose StartupWMClass is the window's WM_CLASS.
void TestPanelKeys::windowIsMatchedToItsDesktopEntry()
{
    QSettings entry(QStringLiteral(ORVANE_SOURCE_DIR "/resources/app.orvane.Orvane.desktop"),
                    QSettings::IniFormat);
    const QString wmClass = entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString();
    QCOMPARE(wmClass, QStringLiteral("app.orvane.Orvane"));

    XvfbServer xvfb;
    QVERIFY(xvfb.start());
    AppProcess app(*m_env, program);
    app.setEnvironment(QStringLiteral("DISPLAY"), xvfb.display());
    QVERIFY(app.start());
    QVERIFY2(waitUntil([&] { return !windowsOf(xvfb, app.pid()).panel.isEmpty(); }), app.standardError());
    const auto ids =
        xvfb.runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(app.pid())});
    QVERIFY(ids && !ids->trimmed().isEmpty());
    const QByteArray id = ids->trimmed().split('\n').constFirst();
    const auto property =
        xvfb.runTool(QStringLiteral("xprop"),
                     {QStringLiteral("-id"), QString::fromLatin1(id), QStringLiteral("WM_CLASS")});
    QVERIFY(property);
    // WM_CLASS(STRING) = "instance", "class"
    QVERIFY2(property->contains('"' + wmClass.toLatin1() + '"'), property->constData());
    // The window keeps its fixed size: it offers no maximising (Motif hints, functions field:
    // neither "all" (1) nor "maximise" (16)).
    const auto motif = xvfb.runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(id),
                                                              QStringLiteral("_MOTIF_WM_HINTS")});
    QVERIFY(motif);
    const QList<QByteArray> fields = motif->mid(motif->indexOf('=') + 1).split(',');
    QVERIFY2(fields.size() >= 2, motif->constData());
    bool ok = false;
    const uint functions = fields.at(1).trimmed().toUInt(&ok, 0);
    QVERIFY2(ok && (functions & (1u | 16u)) == 0, motif->constData());

    QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
}

QTEST_GUILESS_MAIN(TestPanelKeys)
#include "tst_panelkeys_e2e.moc"
