// SPDX-License-Identifier: MIT
// The status item in the panels users really have, driven by real X input (xdotool) under Xvfb on
// a private session bus: Debian's xfce4-panel with its systray plugin (and its own xfconfd, fed an
// xfce4-panel.xml from the test's XDG_CONFIG_HOME), and lxqt-panel with its status notifier plugin
// (its own panel.conf). These hosts call the item's menu and its Activate methods their own way,
// which a mocked watcher does not show. The test process is an X client of the same server, to
// find the icon in the bar by its pixels and to save what the screen shows.
#include "agent/AwakeSchedule.h"
#include "support/DBusTestEnvironment.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace orvane::test;

namespace {

constexpr int longWait = 30000;

void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

QString &display()
{
    static QString value;
    return value;
}

/// Runs a short helper (xdotool) against the test's display; its standard output.
QByteArray run(const QString &program, const QStringList &arguments, QByteArray *errors = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier(dieWithParent);
    process.start(program, arguments);
    const QDeadlineTimer deadline(longWait);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

void xdotool(const QStringList &arguments)
{
    run(QStringLiteral("xdotool"), arguments);
}

/// Window ids that `xdotool search` finds. It gives up with an X error when a window goes away
/// while it walks the tree (menus, tool-tips): then it searches again.
QStringList searchWindows(const QStringList &criteria)
{
    QByteArray ids;
    QByteArray errors;
    for (int attempt = 0; attempt < 50; ++attempt) {
        ids = run(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + criteria, &errors);
        if (!errors.contains("X Error"))
            break;
    }
    QStringList out;
    for (const QByteArray &id : ids.split('\n')) {
        if (!id.trimmed().isEmpty())
            out << QString::fromLatin1(id.trimmed());
    }
    return out;
}

QRect windowGeometry(const QString &id)
{
    const QByteArray shell =
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    QMap<QByteArray, int> values;
    for (const QByteArray &line : shell.split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values.insert(pair[0], pair[1].toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

/// The visible windows of class `windowClass`, with their geometry.
QList<QRect> visibleWindows(const QString &windowClass)
{
    QList<QRect> out;
    for (const QString &id :
         searchWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--class"), windowClass})) {
        const QRect geometry = windowGeometry(id);
        if (geometry.isValid())
            out << geometry;
    }
    return out;
}

/// The application's control panel: its visible window as wide as the panel (tray icons and
/// menus are narrower). Invalid while none is shown.
QRect controlPanel()
{
    for (const QRect &window : visibleWindows(QStringLiteral("orvane"))) {
        if (window.width() >= 340)
            return window;
    }
    return {};
}

QImage grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

qreal luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const qreal c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

/// What the bar shows: its background (the most common colour), the box of everything drawn on
/// it (the only item in the bar is ours) and the strongest contrast of that drawing against the
/// background.
struct BarPicture
{
    QRgb background = 0;
    QRect drawn;
    qreal contrast = 1;
};

BarPicture lookAt(const QRect &bar)
{
    BarPicture picture;
    // The bar's own edges may carry a border line.
    const QRect inner = bar.adjusted(3, 3, -3, -3);
    const QImage image = grab(inner);
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            picture.background = it.key();
        }
    }
    const qreal back = luminance(picture.background);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qGray(pixel) - qGray(picture.background)) < 24)
                continue;
            picture.drawn |= QRect(inner.x() + x, inner.y() + y, 1, 1);
            const qreal l = luminance(pixel);
            picture.contrast =
                std::max(picture.contrast, (std::max(l, back) + 0.05) / (std::min(l, back) + 0.05));
        }
    return picture;
}

void saveScreen(const QString &name)
{
    const QString dir = QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR "/ui");
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/e2e-") + name +
                                                         QStringLiteral(".png"));
}

/// The text of a StatusNotifierItem's ToolTip ((sa(iiay)ss): icon name, pixmaps, title, text).
QString toolTipOf(const QDBusVariant &value)
{
    const QDBusArgument argument = value.variant().value<QDBusArgument>();
    QString iconName, title, text;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    while (!argument.atEnd()) {
        int w, h;
        QByteArray bytes;
        argument.beginStructure();
        argument >> w >> h >> bytes;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    return title + QLatin1Char('\n') + text;
}

QString xfconfd()
{
    for (const QString &path :
         {QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"),
          QStringLiteral("/usr/lib/aarch64-linux-gnu/xfce4/xfconf/xfconfd"),
          QStringLiteral("/usr/libexec/xfconfd"), QStringLiteral("/usr/lib/xfce4/xfconf/xfconfd")}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

/// The xfce4-panel channel: one bar of 1280 × 28 at the top or bottom, the systray among
/// expanding separators as `layout` says ("S" the systray, "-" an expanding separator).
QByteArray xfcePanelXml(bool bottom, const QString &layout)
{
    QByteArray ids, plugins;
    int next = 1;
    for (const QChar part : layout) {
        ids += "        <value type=\"int\" value=\"" + QByteArray::number(next) + "\"/>\n";
        if (part == QLatin1Char('S'))
            plugins += "    <property name=\"plugin-" + QByteArray::number(next) +
                       "\" type=\"string\" value=\"systray\">\n"
                       "      <property name=\"square-icons\" type=\"bool\" value=\"true\"/>\n"
                       "    </property>\n";
        else
            plugins += "    <property name=\"plugin-" + QByteArray::number(next) +
                       "\" type=\"string\" value=\"separator\">\n"
                       "      <property name=\"expand\" type=\"bool\" value=\"true\"/>\n"
                       "      <property name=\"style\" type=\"uint\" value=\"0\"/>\n"
                       "    </property>\n";
        ++next;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
           "  <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
           "  <property name=\"panels\" type=\"array\">\n"
           "    <value type=\"int\" value=\"1\"/>\n"
           "    <property name=\"dark-mode\" type=\"bool\" value=\"true\"/>\n"
           "    <property name=\"panel-1\" type=\"empty\">\n"
           "      <property name=\"position\" type=\"string\" value=\"p=" +
           QByteArray(bottom ? "8" : "6") +
           ";x=0;y=0\"/>\n"
           "      <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
           "      <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
           "      <property name=\"size\" type=\"uint\" value=\"28\"/>\n"
           "      <property name=\"plugin-ids\" type=\"array\">\n" +
           ids +
           "      </property>\n"
           "    </property>\n"
           "  </property>\n"
           "  <property name=\"plugins\" type=\"empty\">\n" +
           plugins +
           "  </property>\n"
           "</channel>\n";
}

} // namespace

class TestDesktopPanels : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    QList<QProcess *> m_helpers;
    QProcess *m_app = nullptr;

    QProcessEnvironment desktopEnvironment(const QString &desktop) const
    {
        QProcessEnvironment environment = m_env->processEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display());
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        // Neither the accessibility bus nor dconf runs on the private bus.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        return environment;
    }

    bool startEnvironment(const QList<DBusTestEnvironment::Service> &services = {
                              DBusTestEnvironment::Service::Logind,
                              DBusTestEnvironment::Service::GnomeSessionManager})
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start(services))
            return false;
        return m_env->writeSettings(
            {{QStringLiteral("hasLaunched"), true}, {QStringLiteral("durationMinutes"), 60}});
    }

    QProcess *startHelper(const QString &program, const QStringList &arguments, const QString &desktop)
    {
        auto *helper = new QProcess(this);
        m_env->prepare(*helper);
        helper->setProcessEnvironment(desktopEnvironment(desktop));
        helper->setStandardOutputFile(m_env->logDirectory() + QLatin1Char('/') +
                                      QFileInfo(program).fileName() + QStringLiteral(".log"));
        helper->setStandardErrorFile(m_env->logDirectory() + QLatin1Char('/') +
                                     QFileInfo(program).fileName() + QStringLiteral(".err"));
        helper->start(program, arguments);
        helper->waitForStarted(longWait);
        m_helpers.prepend(helper);
        return helper;
    }

    bool onBus(const QString &name) const
    {
        return m_env->sessionBus().interface()->isServiceRegistered(name).value();
    }

    /// Starts xfconfd and xfce4-panel with the given channel; true once the systray's watcher is up.
    bool startXfcePanel(const QByteArray &channel)
    {
        const QString dir = m_env->configHome() + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/xfce4-panel.xml"));
        if (!file.open(QIODevice::WriteOnly) || file.write(channel) != channel.size())
            return false;
        file.close();
        if (xfconfd().isEmpty())
            return false;
        startHelper(xfconfd(), {}, QStringLiteral("XFCE"));
        if (!QTest::qWaitFor([&] { return onBus(QStringLiteral("org.xfce.Xfconf")); }, longWait))
            return false;
        // No window manager runs on the test's display.
        startHelper(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")},
                    QStringLiteral("XFCE"));
        return QTest::qWaitFor([&] { return onBus(QStringLiteral("org.kde.StatusNotifierWatcher")); },
                               longWait);
    }

    bool startLxqtPanel()
    {
        const QString dir = m_env->configHome() + QStringLiteral("/lxqt");
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/panel.conf"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("[General]\n__userfile__=true\npanels=panel1\n\n"
                   "[panel1]\nalignment=-1\ndesktop=0\nhidable=false\nlineCount=1\nlockPanel=true\n"
                   "panelSize=32\niconSize=22\nplugins=spacer, statusnotifier\nposition=Bottom\n"
                   "width=100\nwidth-percent=true\n\n"
                   "[spacer]\ntype=spacer\nexpandable=true\n\n"
                   "[statusnotifier]\ntype=statusnotifier\n");
        file.close();
        startHelper(QStringLiteral("lxqt-panel"), {}, QStringLiteral("LXQt"));
        return QTest::qWaitFor([&] { return onBus(QStringLiteral("org.kde.StatusNotifierWatcher")); },
                               longWait);
    }

    void startApplication(const QString &desktop, const QMap<QString, QString> &variables = {})
    {
        m_app = new QProcess(this);
        m_env->prepare(*m_app);
        QProcessEnvironment environment = desktopEnvironment(desktop);
        for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
            environment.insert(variable.key(), variable.value());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_app->setProcessEnvironment(environment);
        m_app->setProcessChannelMode(QProcess::ForwardedChannels);
        m_app->start(QStringLiteral(ORVANE_EXECUTABLE), {});
        QVERIFY(m_app->waitForStarted(longWait));
    }

    /// The item's service name once the host's watcher has taken its registration.
    QString registeredItem()
    {
        QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                               QStringLiteral("/StatusNotifierWatcher"),
                               QStringLiteral("org.kde.StatusNotifierWatcher"), m_env->sessionBus());
        for (const QString &item : watcher.property("RegisteredStatusNotifierItems").toStringList()) {
            if (item.contains(QLatin1String("StatusNotifierItem-")))
                return item.section(QLatin1Char('/'), 0, 0);
        }
        return {};
    }

    QString itemToolTip(const QString &service)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
        const QDBusMessage reply = m_env->sessionBus().call(get, QDBus::Block, longWait);
        return toolTipOf(reply.arguments().value(0).value<QDBusVariant>());
    }

    bool sessionActive() const { return !m_env->logindInhibitors().isEmpty(); }

    /// The schedules the application has stored, as `orvane schedules --json` reads them.
    int pendingSchedules()
    {
        QProcess command;
        m_env->prepare(command);
        command.start(QStringLiteral(ORVANE_EXECUTABLE),
                      {QStringLiteral("schedules"), QStringLiteral("--json")});
        if (!command.waitForFinished(longWait) || command.exitCode() != 0)
            return -1;
        const QJsonObject listed = QJsonDocument::fromJson(command.readAllStandardOutput()).object();
        return int(listed[QStringLiteral("schedules")].toArray().size());
    }

    /// The bar: the widest visible window of the panel's class.
    QRect bar(const QString &windowClass)
    {
        QRect widest;
        for (const QRect &window : visibleWindows(windowClass)) {
            if (window.width() > widest.width())
                widest = window;
        }
        return widest;
    }

    /// Waits until the item's icon is drawn in the bar; its box.
    QRect iconIn(const QRect &barGeometry)
    {
        QRect icon;
        (void)QTest::qWaitFor(
            [&] {
                icon = lookAt(barGeometry).drawn;
                return icon.width() >= 8 && icon.height() >= 8;
            },
            longWait);
        return icon;
    }

    void click(const QPoint &at, const QStringList &what)
    {
        xdotool(QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())} +
                what);
    }

    /// The item's menu, shown by a right click on the icon: the host's visible window of the
    /// popup-menu type (not its tool-tip, which may show as well).
    QRect openMenu(const QPoint &icon, const QString &hostClass)
    {
        click(icon, {QStringLiteral("click"), QStringLiteral("3")});
        QRect menu;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &id :
                     searchWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--class"), hostClass})) {
                    const QByteArray type =
                        run(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
                    if (type.contains("_NET_WM_WINDOW_TYPE_POPUP_MENU") ||
                        type.contains("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"))
                        menu = windowGeometry(id);
                }
                return menu.isValid();
            },
            longWait);
        // GTK's menus ignore a click in their first half second (MENU_SHELL_TIMEOUT), as a user
        // never clicks that fast; the click then does nothing and the menu stays.
        QTest::qWait(700);
        return menu;
    }

    bool menuShown(const QString &hostClass)
    {
        for (const QString &id :
             searchWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--class"), hostClass})) {
            if (run(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                    .contains("_NET_WM_WINDOW_TYPE_POPUP_MENU"))
                return true;
        }
        return false;
    }

    /// Clicks the entry at `fraction` of the menu's height. GTK's menu now and then lets a click
    /// pass without acting on it (it stays open, the entry lit); a user clicks again, and so does
    /// the test. A menu that closes has taken the click.
    void clickMenuEntry(const QRect &menu, double fraction, const QString &hostClass)
    {
        const QPoint at(menu.center().x(), menu.top() + int(menu.height() * fraction));
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(at, {QStringLiteral("click"), QStringLiteral("1")});
            if (QTest::qWaitFor([&] { return !menuShown(hostClass); }, 3000))
                return;
        }
    }

    /// Whether the host shows a tool-tip window now.
    bool hostToolTipShown(const QString &hostClass)
    {
        for (const QString &id :
             searchWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--class"), hostClass})) {
            if (run(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                    .contains("_NET_WM_WINDOW_TYPE_TOOLTIP"))
                return true;
        }
        return false;
    }

    /// Checks that the panel lies against the bar's inner edge at the clicked x, whole on screen.
    void verifyAgainstBar(const QRect &panel, const QRect &barGeometry, int clickedX)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY2(screen.contains(panel), qPrintable(QStringLiteral("panel %1,%2 %3x%4 off screen")
                                                        .arg(panel.x())
                                                        .arg(panel.y())
                                                        .arg(panel.width())
                                                        .arg(panel.height())));
        const bool barAtTop = barGeometry.center().y() < screen.center().y();
        if (barAtTop)
            QVERIFY2(panel.top() > barGeometry.bottom() && panel.top() <= barGeometry.bottom() + 12,
                     qPrintable(QStringLiteral("panel top %1, bar bottom %2")
                                    .arg(panel.top())
                                    .arg(barGeometry.bottom())));
        else
            QVERIFY2(panel.bottom() < barGeometry.top() && panel.bottom() >= barGeometry.top() - 12,
                     qPrintable(QStringLiteral("panel bottom %1, bar top %2")
                                    .arg(panel.bottom())
                                    .arg(barGeometry.top())));
        // Centred on the click unless the screen's edge is in the way.
        const int wanted =
            std::clamp(clickedX - panel.width() / 2, screen.left(), screen.right() + 1 - panel.width());
        QVERIFY2(std::abs(panel.left() - wanted) <= 2,
                 qPrintable(QStringLiteral("panel left %1, clicked at %2").arg(panel.left()).arg(clickedX)));
    }

    void closePanel()
    {
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!controlPanel().isValid(), longWait);
        // A new click, not one the closing panel swallows.
        QTest::qWait(600);
    }

private Q_SLOTS:
    void init() { QVERIFY2(!xfconfd().isEmpty(), "xfconfd is not installed"); }

    void cleanup()
    {
        QList<QProcess *> processes{m_app};
        processes += m_helpers;
        for (QProcess *process : processes) {
            if (!process)
                continue;
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
            delete process;
        }
        m_app = nullptr;
        m_helpers.clear();
        m_env.reset();
    }

    // Xfce's systray on a dark top bar, as a new user meets it: the icon, a first start that
    // fails, the item's menu ("Open Orvane", "Quit"), the tool-tip while the panel is open.
    void xfceMenuAndFirstClicks()
    {
        QVERIFY2(startEnvironment({DBusTestEnvironment::Service::Logind}), qPrintable(m_env->errorString()));
        QVERIFY(startXfcePanel(xfcePanelXml(false, QStringLiteral("S-"))));
        startApplication(QStringLiteral("XFCE"));
        QString service;
        QTRY_VERIFY_WITH_TIMEOUT(!(service = registeredItem()).isEmpty(), longWait);

        const QRect barGeometry = bar(QStringLiteral("xfce4-panel"));
        QVERIFY(barGeometry.width() >= 1000);
        const QRect icon = iconIn(barGeometry);
        QVERIFY2(icon.isValid(), "no icon drawn in the bar");
        saveScreen(QStringLiteral("xfce-top-bar"));
        // The symbolic icon by name, recoloured for the dark bar: it stands out.
        const BarPicture picture = lookAt(barGeometry);
        QVERIFY2(picture.contrast >= 3, qPrintable(QString::number(picture.contrast)));

        // The host shows the item's menu on a right click: the tool-tip names the click that works.
        QTRY_VERIFY_WITH_TIMEOUT(itemToolTip(service).contains(QLatin1String("Middle-click or Ctrl+click")),
                                 longWait);
        QVERIFY(!itemToolTip(service).contains(QLatin1String("Right-click")));

        // The first left click whose start fails opens the panel with the failure at once, and the
        // tool-tip says it.
        QVERIFY(m_env->setRefuse(DBusTestEnvironment::Service::Logind, true));
        click(icon.center(), {QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(controlPanel().isValid(), longWait);
        QVERIFY(!sessionActive());
        saveScreen(QStringLiteral("xfce-failed-start"));
        verifyAgainstBar(controlPanel(), barGeometry, icon.center().x());
        if (QTest::currentTestFailed())
            return;
        closePanel();
        QTRY_VERIFY_WITH_TIMEOUT(itemToolTip(service).contains(QLatin1String("could not start")), longWait);
        QVERIFY(m_env->setRefuse(DBusTestEnvironment::Service::Logind, false));

        // "Open Orvane" from the menu opens the panel by the icon.
        QRect menu = openMenu(icon.center(), QStringLiteral("wrapper-2.0"));
        QVERIFY2(menu.isValid(), "no menu on the right click");
        saveScreen(QStringLiteral("xfce-menu"));
        clickMenuEntry(menu, 0.25, QStringLiteral("wrapper-2.0"));
        QTRY_VERIFY_WITH_TIMEOUT(controlPanel().isValid(), longWait);
        verifyAgainstBar(controlPanel(), barGeometry, icon.center().x());
        if (QTest::currentTestFailed())
            return;
        closePanel();

        // A left click starts a session; with the panel open the host's tool-tip is empty, so that
        // none stands over the panel with a countdown that no longer moves.
        click(icon.center(), {QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(sessionActive(), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(itemToolTip(service).contains(QStringLiteral("Computer awake \u00B7 ")),
                                 longWait);
        xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x() + 1),
                 QString::number(icon.center().y())});
        QTRY_VERIFY_WITH_TIMEOUT(hostToolTipShown(QStringLiteral("wrapper-2.0")), longWait);
        click(icon.center(), {QStringLiteral("click"), QStringLiteral("2")});
        QTRY_VERIFY_WITH_TIMEOUT(controlPanel().isValid(), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(itemToolTip(service), QStringLiteral("\n"), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(!hostToolTipShown(QStringLiteral("wrapper-2.0")), longWait);
        QTest::qWait(1500);
        QVERIFY(!hostToolTipShown(QStringLiteral("wrapper-2.0")));
        saveScreen(QStringLiteral("xfce-panel-open"));
        closePanel();
        QTRY_VERIFY_WITH_TIMEOUT(itemToolTip(service).contains(QStringLiteral("Computer awake \u00B7 ")),
                                 longWait);

        // "Quit" ends Orvane, and with it the hold.
        menu = openMenu(icon.center(), QStringLiteral("wrapper-2.0"));
        QVERIFY2(menu.isValid(), "no menu on the right click");
        clickMenuEntry(menu, 0.75, QStringLiteral("wrapper-2.0"));
        // Ended already, maybe, while the test's own event loop ran.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, longWait);
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!sessionActive(), longWait);
    }

    // Ctrl+click and a middle click open the panel at the clicked x against the bar's edge,
    // wherever the systray sits.
    void xfcePanelOpensWhereClicked_data()
    {
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<QString>("layout");
        QTest::newRow("top bar, systray at the left") << false << QStringLiteral("S-");
        QTest::newRow("top bar, systray in the middle") << false << QStringLiteral("-S-");
        QTest::newRow("top bar, systray at the right") << false << QStringLiteral("-S");
        QTest::newRow("bottom bar, systray at the left") << true << QStringLiteral("S-");
        QTest::newRow("bottom bar, systray at the right") << true << QStringLiteral("-S");
    }
    void xfcePanelOpensWhereClicked()
    {
        QFETCH(bool, bottom);
        QFETCH(QString, layout);
        QVERIFY2(startEnvironment(), qPrintable(m_env->errorString()));
        QVERIFY(startXfcePanel(xfcePanelXml(bottom, layout)));
        startApplication(QStringLiteral("XFCE"));
        QTRY_VERIFY_WITH_TIMEOUT(!registeredItem().isEmpty(), longWait);
        const QRect barGeometry = bar(QStringLiteral("xfce4-panel"));
        QCOMPARE(barGeometry.center().y() > 400, bottom);
        const QRect icon = iconIn(barGeometry);
        QVERIFY2(icon.isValid(), "no icon drawn in the bar");

        click(icon.center(), {QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
                              QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("ctrl")});
        QTRY_VERIFY_WITH_TIMEOUT(controlPanel().isValid(), longWait);
        QVERIFY(!sessionActive());
        verifyAgainstBar(controlPanel(), barGeometry, icon.center().x());
        if (QTest::currentTestFailed())
            return;
        saveScreen(QStringLiteral("xfce-") +
                   QString::fromLatin1(QTest::currentDataTag())
                       .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-")));
        closePanel();

        click(icon.center(), {QStringLiteral("click"), QStringLiteral("2")});
        QTRY_VERIFY_WITH_TIMEOUT(controlPanel().isValid(), longWait);
        verifyAgainstBar(controlPanel(), barGeometry, icon.center().x());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!sessionActive());
    }

    // A left click just after a schedule's time, before the schedule's timer has fired, is the
    // last word: the due "off" is carried out first, and the session the click starts stays. The
    // application's wall clock (libfaketime) jumps past the schedule; its timer runs on the boot
    // clock, which does not jump, and looks again only up to a minute later.
    void xfceClickAfterADueSchedule()
    {
        const QString libfaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
        if (!QFileInfo::exists(libfaketime))
            QSKIP("libfaketime is not installed");
        QVERIFY2(startEnvironment({DBusTestEnvironment::Service::Logind}), qPrintable(m_env->errorString()));
        const auto due =
            qint64(double(QDateTime::currentSecsSinceEpoch()) + 300 - orvane::referenceDateOffset);
        const QByteArray schedule = QStringLiteral(R"([{"id":"6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F",)"
                                                   R"("action":"off","date":%1,"durationMinutes":60,)"
                                                   R"("keepDisplayAwake":false}])")
                                        .arg(due)
                                        .toUtf8();
        QVERIFY(m_env->writeSettings({{QStringLiteral("hasLaunched"), true},
                                      {QStringLiteral("durationMinutes"), 60},
                                      {QStringLiteral("agentControlEnabled"), true}}));
        {
            // A data value, as the application stores it.
            QSettings stored(m_env->settingsPath(), QSettings::IniFormat);
            stored.setValue(QStringLiteral("agentSchedules"), schedule);
        }
        QTemporaryDir clockDir;
        QVERIFY(clockDir.isValid());
        const QString offsetFile = clockDir.filePath(QStringLiteral("offset"));
        const auto setOffset = [&offsetFile](const QByteArray &offset) {
            QFile file(offsetFile);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(offset + '\n') > 0;
        };
        QVERIFY(setOffset("+0"));
        QVERIFY(startXfcePanel(xfcePanelXml(false, QStringLiteral("S-"))));
        startApplication(QStringLiteral("XFCE"),
                         {{QStringLiteral("LD_PRELOAD"), libfaketime},
                          {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile},
                          {QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1")},
                          {QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1")}});
        QTRY_VERIFY_WITH_TIMEOUT(!registeredItem().isEmpty(), longWait);
        const QRect icon = iconIn(bar(QStringLiteral("xfce4-panel")));
        QVERIFY2(icon.isValid(), "no icon drawn in the bar");
        QCOMPARE(pendingSchedules(), 1);

        QVERIFY(setOffset("+305"));
        click(icon.center(), {QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(sessionActive(), longWait);
        // Carried out before the click's start, not left for its timer to end the session later.
        QCOMPARE(pendingSchedules(), 0);
        QVERIFY(sessionActive());
    }

    // Opened without a click (the first launch), the panel sits at the end of the bar's edge: the
    // bottom right on LXQt's bar, also where no window manager says what the bar covers.
    void lxqtFirstLaunch()
    {
        QVERIFY2(startEnvironment(), qPrintable(m_env->errorString()));
        QVERIFY(m_env->writeSettings({{QStringLiteral("durationMinutes"), 60}}));
        QVERIFY(startLxqtPanel());
        startApplication(QStringLiteral("LXQt"));
        QTRY_VERIFY_WITH_TIMEOUT(controlPanel().isValid(), longWait);
        const QRect barGeometry = bar(QStringLiteral("lxqt-panel"));
        const QRect panel = controlPanel();
        saveScreen(QStringLiteral("lxqt-first-launch"));
        QVERIFY2(
            panel.bottom() < barGeometry.top() && panel.bottom() >= barGeometry.top() - 12,
            qPrintable(
                QStringLiteral("panel bottom %1, bar top %2").arg(panel.bottom()).arg(barGeometry.top())));
        QVERIFY2(panel.right() >= barGeometry.right() - 16, qPrintable(QString::number(panel.right())));
    }

    // LXQt as it ships: the bar at the bottom. The icon is drawn also when Orvane runs from its
    // build tree; the middle click and "Open Orvane" open the panel above the bar at the icon.
    void lxqtBottomBar()
    {
        QVERIFY2(startEnvironment(), qPrintable(m_env->errorString()));
        QVERIFY(startLxqtPanel());
        startApplication(QStringLiteral("LXQt"));
        QString service;
        QTRY_VERIFY_WITH_TIMEOUT(!(service = registeredItem()).isEmpty(), longWait);
        const QRect barGeometry = bar(QStringLiteral("lxqt-panel"));
        QVERIFY(barGeometry.width() >= 1000);
        QVERIFY(barGeometry.center().y() > 400);
        const QRect icon = iconIn(barGeometry);
        saveScreen(QStringLiteral("lxqt-bottom-bar"));
        QVERIFY2(icon.isValid(), "no icon drawn in the bar");

        click(icon.center(), {QStringLiteral("click"), QStringLiteral("2")});
        QTRY_VERIFY_WITH_TIMEOUT(controlPanel().isValid(), longWait);
        verifyAgainstBar(controlPanel(), barGeometry, icon.center().x());
        if (QTest::currentTestFailed())
            return;
        saveScreen(QStringLiteral("lxqt-panel-open"));
        closePanel();

        QRect menu = openMenu(icon.center(), QStringLiteral("lxqt-panel"));
        QVERIFY2(menu.isValid(), "no menu on the right click");
        saveScreen(QStringLiteral("lxqt-menu"));
        clickMenuEntry(menu, 0.25, QStringLiteral("lxqt-panel"));
        QTRY_VERIFY_WITH_TIMEOUT(controlPanel().isValid(), longWait);
        verifyAgainstBar(controlPanel(), barGeometry, icon.center().x());
        if (QTest::currentTestFailed())
            return;
        closePanel();

        click(icon.center(), {QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(sessionActive(), longWait);
        menu = openMenu(icon.center(), QStringLiteral("lxqt-panel"));
        QVERIFY2(menu.isValid(), "no menu on the right click");
        clickMenuEntry(menu, 0.75, QStringLiteral("lxqt-panel"));
        // Ended already, maybe, while the test's own event loop ran.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, longWait);
        QCOMPARE(m_app->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!sessionActive(), longWait);
    }
};

int main(int argc, char **argv)
{
    QProcess xvfb;
    xvfb.setChildProcessModifier(dieWithParent);
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(30000)) {
        std::fputs("cannot start Xvfb\n", stderr);
        return 1;
    }
    QByteArray number;
    while (!number.contains('\n') && xvfb.waitForReadyRead(30000))
        number += xvfb.readAllStandardOutput();
    if (number.trimmed().isEmpty()) {
        std::fputs("Xvfb did not report its display\n", stderr);
        return 1;
    }
    display() = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        TestDesktopPanels test;
        result = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    return result;
}

#include "tst_desktoppanels_e2e.moc"
