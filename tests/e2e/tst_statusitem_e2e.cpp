// SPDX-License-Identifier: MIT
// The status item of the real application under Xvfb: once through a StatusNotifierWatcher on the
// private session bus (the protocol of KDE, GNOME's AppIndicator extension and most panels), once
// through a real XEmbed tray (trayer) clicked with xdotool. The test process itself is an X client
// of the same server, to look at the icon's pixels and to own the clipboard for xclip.
#include "support/DBusTestEnvironment.h"
#include "ui/AgentSetupView.h"
#include "ui/PopupPanel.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>

using namespace orvane;
using namespace orvane::test;

namespace menutest {

/// One event of com.canonical.dbusmenu's EventGroup: (isvu).
struct MenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument &operator<<(QDBusArgument &argument, const MenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace menutest

Q_DECLARE_METATYPE(menutest::MenuEvent)

namespace {

// Upper limit in milliseconds for a wait. The checks that poll go on as soon as they hold, so a
// large value costs time only when something fails.
constexpr int longWait = 20000;
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Runs in the child between fork and exec. The setting survives exec, so the kernel kills the
// helper when the test process dies, even when it crashes and no destructor runs.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The X display in the form ":99". main() fills it before the QApplication exists, and the X
// programs the tests start get it from here as DISPLAY.
QString &display()
{
    static QString value;
    return value;
}

/// Runs a short helper (xdotool, xclip) against the test's display and returns its output.
QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr,
               QByteArray *errors = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier(dieWithParent);
    process.start(program, arguments);
    // Events keep flowing meanwhile: xclip asks this very process for the clipboard.
    const QDeadlineTimer deadline(longWait);
    QElapsedTimer took;
    took.start();
    // waitForFinished() would block the event loop: xclip would wait for this process to hand over
    // the clipboard while this process waited for xclip. Hence the loop of short waits, up to 20
    // seconds.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (took.elapsed() > 2000)
        qWarning("%s %s took %lld ms", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                 took.elapsed());
    // Still running means the deadline has passed. The program is killed, and the caller gets
    // whatever it had printed by then.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (exitCode)
        *exitCode = process.exitCode();
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

/// The ids of the windows that `xdotool search` finds with `criteria`, one per line. xdotool gives
/// up with an X error, and finds nothing, when any window on the display goes away while it walks
/// the tree: the search is then made again.
QByteArray searchWindows(const QStringList &criteria)
{
    QByteArray ids;
    QByteArray errors;
    // At most 50 searches. The result of the last one is returned even if it too ended in an X
    // error, so an empty answer can also mean that the tree kept changing.
    for (int attempt = 0; attempt < 50; ++attempt) {
        ids = run(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + criteria, nullptr,
                  &errors);
        if (!errors.contains("X Error"))
            break;
    }
    return ids;
}

/// Share of the pixels in `image` that differ clearly from its corner pixel (the background).
double ink(const QImage &image)
{
    // iconOf() gives a null image when there is no usable pixmap; that counts as no ink instead of
    // reading a pixel that isn't there.
    if (image.isNull())
        return 0;
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb background = rgb.pixel(0, 0);
    // A see-through corner means the icon has no background of its own, so pixels count by alpha.
    // Otherwise they count by brightness: on white, grey 255, a pixel counts below grey 195.
    const bool transparent = qAlpha(background) < 128;
    int drawn = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            if (transparent ? qAlpha(p) > 128 : std::abs(qGray(p) - qGray(background)) > 60)
                ++drawn;
        }
    }
    // A share from 0 to 1, so pictures of different sizes can be compared: 121 drawn pixels in a
    // 22 by 22 icon give 0.25.
    return double(drawn) / (rgb.width() * rgb.height());
}

/// The largest pixmap of a StatusNotifierItem's IconPixmap (a(iiay), ARGB32 in network order).
QImage iconOf(const QDBusVariant &value)
{
    // A QDBusArgument is read once from front to back, so the calls must follow the signature:
    // open the array, then for each entry open the structure, read width, height and bytes, and
    // close it.
    const QDBusArgument argument = value.variant().value<QDBusArgument>();
    QImage best;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        // The entry has been read to its end before this test, so skipping it leaves the reader at
        // the next one. A 22 by 22 entry needs 22 * 22 * 4 = 1936 bytes; another length is
        // ignored, as is an entry no wider than the best so far.
        if (width * height * 4 != bytes.size() || width <= best.width())
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + 4 * (y * width + x);
                // The bytes come as alpha, red, green, blue whatever the machine's byte order,
                // while qRgba() takes alpha last. FF 00 80 00 becomes an opaque green of 128.
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        best = image;
    }
    argument.endArray();
    return best;
}

/// The text of a StatusNotifierItem's ToolTip ((sa(iiay)ss): icon name, pixmaps, title, text).
QString toolTipOf(const QDBusVariant &value)
{
    // The pixmaps aren't wanted, but they lie between the icon name and the title, so they have to
    // be read past.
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
    // Title and text are joined by a line break so that a test can check the title alone, as with
    // a leading "Orvane off\n", or look for a phrase in the text.
    return title + QLatin1Char('\n') + text;
}

/// What the display shows, as a test artifact.
void saveScreen(const QString &name)
{
    const QString dir = QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR "/ui");
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/e2e-") + name +
                                                         QStringLiteral(".png"));
}

/// A part of the display for docs/screenshots when ORVANE_SCREENSHOT_DIR is set (see its README).
void saveForDocs(const QRect &area, const QString &name)
{
    const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

/// Where the application's icon sits in the XEmbed tray: its visible window of tray size.
// Whether trayer has put up its window (it owns the tray manager selection by then).
bool trayerIsUp()
{
    return !searchWindows({QStringLiteral("--class"), QStringLiteral("trayer")}).trimmed().isEmpty();
}

// The tray icon is the first visible window of the application that is 1 to 64 pixels wide and at
// most 64 high; the panel, at 340 or more, is passed over. An empty rectangle means no icon yet,
// and the tests poll until there is one.
QRect embeddedIcon()
{
    const QByteArray ids =
        searchWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("orvane")});
    for (const QByteArray &id : ids.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        const QByteArray shell =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                            QString::fromLatin1(id.trimmed())});
        QMap<QByteArray, int> values;
        // xdotool prints lines such as WIDTH=24. Lines without exactly one equals sign are left
        // out, and a key that is missing reads as 0, so a window that has just gone fails the size
        // test below.
        for (const QByteArray &line : shell.split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            if (pair.size() == 2)
                values.insert(pair[0], pair[1].toInt());
        }
        if (values.value("WIDTH") > 0 && values.value("WIDTH") <= 64 && values.value("HEIGHT") <= 64)
            return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }
    return {};
}

/// The geometry of the window `id`, from xdotool.
QRect windowGeometry(const QString &id)
{
    // Unlike embeddedIcon() this takes a window of any size. If xdotool reports nothing, the
    // values read as 0 and the rectangle is empty.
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

/// The application's visible windows named `name` (a regular expression).
QStringList windowsNamed(const QString &name)
{
    // The name is a pattern that may match part of a title, so callers write ^Orvane$ to get the
    // window with exactly that title.
    const QByteArray ids = searchWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
    QStringList out;
    for (const QByteArray &id : ids.split('\n')) {
        if (!id.trimmed().isEmpty())
            out << QString::fromLatin1(id.trimmed());
    }
    return out;
}

/// Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW).
void closeWindow(const QString &id)
{
    // Works because the test runs on the xcb platform, which main() sets; on another platform this
    // interface is null.
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    // Atoms are numbers the X server gives out for names. The 0 lets it create the atom if needed,
    // and the reply is allocated by xcb and must be freed here.
    const auto atom = [&](const char *name) {
        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    // Zeroed so that the unused data words are defined. Window managers use this form: type
    // WM_PROTOCOLS, 32-bit data, and WM_DELETE_WINDOW as the first word.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id.toUInt();
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the application.
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    // Requests wait in xcb's buffer; without the flush this one might stay there while the caller
    // polls for the window to vanish.
    xcb_flush(connection);
}

// The same lookup as in closeWindow(); a failed request gives XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

/// Says on the XEmbed tray's behalf which foreground its icons should use, as Xfce's and MATE's
/// trays do (_NET_SYSTEM_TRAY_COLORS on the manager's window). False without a tray manager.
bool setTrayForeground(const QColor &color)
{
    xcb_connection_t *connection = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // A tray manager owns the selection _NET_SYSTEM_TRAY_S0 for screen 0, so the owner of that
    // selection is the window the property belongs on.
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, internAtom(connection, "_NET_SYSTEM_TRAY_S0")),
        nullptr);
    const xcb_window_t window = owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(owner);
    if (window == XCB_WINDOW_NONE)
        return false;
    QList<quint32> values;
    // Four colours in the order foreground, error, warning, success, three numbers each, 12 in
    // all. X uses 16 bits per channel here: 255 * 257 = 65535 and 128 * 257 = 32896.
    for (const QColor &entry : {color, QColor(Qt::red), QColor(Qt::yellow), QColor(Qt::green)})
        values << quint32(entry.red() * 257) << quint32(entry.green() * 257) << quint32(entry.blue() * 257);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        internAtom(connection, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32,
                        uint32_t(values.size()), values.constData());
    xcb_flush(connection);
    return true;
}

/// The first item the mocked watcher took a registration from.
QString registeredItem(const QDBusConnection &bus)
{
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                           QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    // Empty when the watcher isn't on the bus or nobody has registered; the tests take that as no
    // item yet.
    return watcher.property("RegisteredStatusNotifierItems").toStringList().value(0);
}

} // namespace

class TestStatusItemEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    QProcess *m_app = nullptr;
    QProcess *m_helper = nullptr;

    bool startEnvironment()
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start(
                {DBusTestEnvironment::Service::Logind, DBusTestEnvironment::Service::GnomeSessionManager}))
            return false;
        return m_env->writeSettings(
            {{QStringLiteral("hasLaunched"), true}, {QStringLiteral("durationMinutes"), 60}});
    }

    void startHelper(const QString &program, const QStringList &arguments)
    {
        m_helper = new QProcess(this);
        m_env->prepare(*m_helper);
        QProcessEnvironment environment = m_env->processEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display());
        // This replaces the whole environment of the process, so what the helper gets is the one
        // from m_env plus DISPLAY and not an earlier one.
        m_helper->setProcessEnvironment(environment);
        m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_helper->start(program, arguments);
        QVERIFY2(m_helper->waitForStarted(longWait), qPrintable(program));
    }

    // Kept outside m_helper because lateAndRestartedWatcher() kills one watcher and starts
    // another. The caller owns the process and must stop it; cleanup() doesn't know it.
    QProcess *startWatcher()
    {
        auto *watcher = new QProcess(this);
        m_env->prepare(*watcher);
        watcher->setProcessEnvironment(m_env->processEnvironment());
        watcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher->start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
             QStringLiteral(ORVANE_SOURCE_DIR "/tests/support/dbusmock/status_notifier_watcher.py")});
        watcher->waitForStarted(longWait);
        return watcher;
    }

    /// Runs the application once more, as a launch from the menu does: it hands over and leaves.
    void launchAgain()
    {
        QProcess again;
        m_env->prepare(again);
        QProcessEnvironment environment = m_env->processEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        again.setProcessEnvironment(environment);
        again.start(QStringLiteral(ORVANE_EXECUTABLE), {});
        // The second process has to leave by itself with code 0. The first one, in m_app, is the
        // one that goes on running.
        QVERIFY(again.waitForFinished(longWait));
        QCOMPARE(again.exitCode(), 0);
    }

    void startApplication()
    {
        m_app = new QProcess(this);
        m_env->prepare(*m_app);
        QProcessEnvironment environment = m_env->processEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Fixes the language and the encoding, since the tests compare English texts that contain
        // characters such as the middle dot.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_app->setProcessEnvironment(environment);
        m_app->setProcessChannelMode(QProcess::ForwardedChannels);
        m_app->start(QStringLiteral(ORVANE_EXECUTABLE), {});
        QVERIFY(m_app->waitForStarted(longWait));
    }

    int m_newIcons = 0;
    int m_newToolTips = 0;

public Q_SLOTS:
    // These two stand under public Q_SLOTS because QTest runs private slots as tests. They have to
    // be slots: the bus connection finds them by name through SLOT().
    void countNewIcon() { ++m_newIcons; }
    void countNewToolTip() { ++m_newToolTips; }

private:
    // Asks the mocked logind for its inhibitors instead of asking the application, so a session
    // counts once an inhibitor is really held.
    bool sessionActive() const { return !m_env->logindInhibitors().isEmpty(); }

    /// The application's visible windows as "<id> <width>x<height>", one each.
    QStringList visibleWindows()
    {
        QStringList windows;
        const QByteArray ids = searchWindows(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("orvane")});
        static const QRegularExpression size(QStringLiteral("Geometry: (\\d+x\\d+)"));
        for (const QByteArray &id : ids.split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            const QByteArray geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                        QString::fromLatin1(id.trimmed())});
            // One entry looks like "4194311 340x520". If the window goes away in between, the size
            // stays empty.
            windows << QString::fromLatin1(id.trimmed()) + QLatin1Char(' ') +
                           size.match(QString::fromLatin1(geometry)).captured(1);
        }
        return windows;
    }

    /// A visible window of the application as wide as the panel (340 or more with its frame, as
    /// wide as its content needs); tray icons are far narrower.
    bool panelVisible()
    {
        for (const QString &window : visibleWindows()) {
            // "4194311 352x610" splits at the space into "352x610" and at the x into "352", which
            // is at least 340. An empty size turns into 0 and doesn't count.
            if (window.section(QLatin1Char(' '), 1).section(QLatin1Char('x'), 0, 0).toInt() >= 340)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void cleanup()
    {
        // QTest calls this after each test function and data row, passed or not. The application
        // goes before the helper, so it still has its tray host while it shuts down.
        for (QProcess *process : {m_app, m_helper}) {
            if (!process)
                continue;
            if (process->state() != QProcess::NotRunning) {
                // SIGTERM first gives a process 10 seconds to end in order; after that it is
                // killed.
                process->terminate();
                if (!process->waitForFinished(10000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
            delete process;
        }
        // The pointers are cleared so that a later test which starts neither process leaves
        // nothing to delete twice. The environment goes last because the processes used its bus.
        m_app = m_helper = nullptr;
        m_env.reset();
    }

    void statusNotifierItem()
    {
        // Sessions are held by the awake keeper beside the application.
        QVERIFY(
            QFileInfo::exists(QFileInfo(QStringLiteral(ORVANE_EXECUTABLE)).dir().filePath("orvane-keeper")));
        QVERIFY2(startEnvironment(), qPrintable(m_env->errorString()));
        startHelper(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                     QStringLiteral(ORVANE_SOURCE_DIR "/tests/support/dbusmock/status_notifier_watcher.py")});
        QDBusConnection bus = m_env->sessionBus();
        QTRY_VERIFY_WITH_TIMEOUT(
            bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value(),
            longWait);

        startApplication();
        QString service;
        QTRY_VERIFY_WITH_TIMEOUT(!(service = registeredItem(bus)).isEmpty(), longWait);

        const auto property = [&](const char *name) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                service, QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << itemInterface << QString::fromLatin1(name);
            const QDBusMessage reply = bus.call(get, QDBus::Block, longWait);
            return reply.arguments().value(0).value<QDBusVariant>();
        };
        const auto call = [&](const char *method) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                service, QStringLiteral("/StatusNotifierItem"), itemInterface, QString::fromLatin1(method));
            message << 0 << 0;
            return bus.call(message, QDBus::Block, longWait).type() != QDBusMessage::ErrorMessage;
        };

        // Until the host shows that a right click reaches the item (it calls ContextMenu rather than
        // showing the item's menu), the tool-tip names the clicks that open the panel everywhere.
        QTRY_VERIFY_WITH_TIMEOUT(
            toolTipOf(property("ToolTip"))
                .contains(QStringLiteral(
                    "Orvane off. Click to keep awake. Middle-click or Ctrl+click for controls.")),
            longWait);
        const double inactiveInk = ink(iconOf(property("IconPixmap")));
        QVERIFY(inactiveInk > 0.05);
        QVERIFY(!sessionActive());

        // Activate (a left click in the host) starts a session; the icon fills in.
        QVERIFY(call("Activate"));
        QTRY_VERIFY_WITH_TIMEOUT(sessionActive(), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            toolTipOf(property("ToolTip")).contains(QStringLiteral("Computer awake \u00B7 ")), longWait);
        QVERIFY(toolTipOf(property("ToolTip")).contains(QStringLiteral("remaining. Click to stop.")));
        QTRY_VERIFY_WITH_TIMEOUT(ink(iconOf(property("IconPixmap"))) > inactiveInk * 1.3, longWait);

        // ContextMenu (a right click) opens the panel, and a second one closes it.
        QVERIFY(!panelVisible());
        QVERIFY(call("ContextMenu"));
        QTRY_VERIFY_WITH_TIMEOUT(panelVisible(), longWait);
        QVERIFY(sessionActive());
        saveScreen(QStringLiteral("statusNotifierItem-panel"));
        QVERIFY(call("ContextMenu"));
        QTRY_VERIFY_WITH_TIMEOUT(!panelVisible(), longWait);
        // This host's right click comes to the item: the tool-tip says so from now on.
        QTRY_VERIFY_WITH_TIMEOUT(toolTipOf(property("ToolTip"))
                                     .contains(QStringLiteral("Click to stop. Right-click for controls.")),
                                 longWait);

        // Activate again ends the session; the icon is outlined again.
        QVERIFY(call("Activate"));
        QTRY_VERIFY_WITH_TIMEOUT(!sessionActive(), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(toolTipOf(property("ToolTip")).contains(QStringLiteral("Orvane off.")),
                                 longWait);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(ink(iconOf(property("IconPixmap"))) - inactiveInk) < 0.01,
                                 longWait);
    }

    // A panel that starts after the application, then restarts: the item registers each time,
    // and its properties, clicks and menu work over the bus.
    void lateAndRestartedWatcher()
    {
        QVERIFY2(startEnvironment(), qPrintable(m_env->errorString()));
        QDBusConnection bus = m_env->sessionBus();
        startApplication();
        // No tray at all yet: the panel is a window.
        QTRY_VERIFY_WITH_TIMEOUT(!windowsNamed(QStringLiteral("^Orvane$")).isEmpty(), longWait);
        QTest::qWait(500);
        QVERIFY(registeredItem(bus).isEmpty());

        std::unique_ptr<QProcess> watcher(startWatcher());
        QString service;
        QTRY_VERIFY_WITH_TIMEOUT(!(service = registeredItem(bus)).isEmpty(), longWait);
        watcher->kill();
        watcher->waitForFinished(longWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            !bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value(),
            longWait);
        watcher.reset(startWatcher());
        QTRY_VERIFY_WITH_TIMEOUT(!(service = registeredItem(bus)).isEmpty(), longWait);

        const auto property = [&](const char *name) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                service, QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << itemInterface << QString::fromLatin1(name);
            return bus.call(get, QDBus::Block, longWait).arguments().value(0).value<QDBusVariant>().variant();
        };
        QCOMPARE(property("Title").toString(), QStringLiteral("Orvane"));
        QCOMPARE(property("Id").toString(), QStringLiteral("app.orvane.Orvane"));
        QCOMPARE(property("Category").toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(property("Status").toString(), QStringLiteral("Active"));
        QCOMPARE(property("IconName").toString(), QStringLiteral("app.orvane.Orvane-inactive-symbolic"));
        QCOMPARE(property("ItemIsMenu").toBool(), false);
        QCOMPARE(property("Menu").value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
        QVERIFY(toolTipOf(QDBusVariant(property("ToolTip"))).startsWith(QStringLiteral("Orvane off\n")));

        // The icon goes out when it changes, the tool-tip every second of a session.
        QVERIFY(bus.connect(service, QStringLiteral("/StatusNotifierItem"), itemInterface,
                            QStringLiteral("NewIcon"), this, SLOT(countNewIcon())));
        QVERIFY(bus.connect(service, QStringLiteral("/StatusNotifierItem"), itemInterface,
                            QStringLiteral("NewToolTip"), this, SLOT(countNewToolTip())));
        m_newIcons = m_newToolTips = 0;
        const auto call = [&](const QString &interface, const QString &path, const char *method,
                              const QVariantList &arguments) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(service, path, interface, QString::fromLatin1(method));
            message.setArguments(arguments);
            return bus.call(message, QDBus::Block, longWait);
        };
        QVERIFY(call(itemInterface, QStringLiteral("/StatusNotifierItem"), "Activate", {0, 0}).type() ==
                QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(sessionActive(), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(m_newToolTips >= 4, longWait);
        QCOMPARE(m_newIcons, 1);
        QCOMPARE(property("IconName").toString(), QStringLiteral("app.orvane.Orvane-active-symbolic"));
        QVERIFY(toolTipOf(QDBusVariant(property("ToolTip"))).startsWith(QStringLiteral("Orvane on\n")));

        // The window from the launch without a tray is still open; the middle click closes it.
        QVERIFY(!windowsNamed(QStringLiteral("^Orvane$")).isEmpty());
        QCOMPARE(
            call(itemInterface, QStringLiteral("/StatusNotifierItem"), "SecondaryActivate", {0, 0}).type(),
            QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(QStringLiteral("^Orvane$")).isEmpty(), longWait);

        // Now the middle click opens and closes the panel as a popup by the tray.
        QVERIFY(!panelVisible());
        QCOMPARE(
            call(itemInterface, QStringLiteral("/StatusNotifierItem"), "SecondaryActivate", {0, 0}).type(),
            QDBusMessage::ReplyMessage);
        QTRY_VERIFY2_WITH_TIMEOUT(panelVisible(), qPrintable(visibleWindows().join(QStringLiteral(", "))),
                                  longWait);
        QVERIFY(windowsNamed(QStringLiteral("^Orvane$")).isEmpty());
        QCOMPARE(
            call(itemInterface, QStringLiteral("/StatusNotifierItem"), "SecondaryActivate", {0, 0}).type(),
            QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!panelVisible(), longWait);
        QVERIFY(sessionActive());

        // The item's menu, as Xfce's panel shows it on a right click.
        const QString menu = QStringLiteral("com.canonical.dbusmenu");
        const QDBusMessage layout =
            call(menu, QStringLiteral("/MenuBar"), "GetLayout", {0, -1, QStringList()});
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(layout.signature(), QStringLiteral("u(ia{sv}av)"));
        const QDBusMessage labels =
            call(menu, QStringLiteral("/MenuBar"), "GetGroupProperties",
                 {QVariant::fromValue(QList<int>{1, 2}), QStringList{QStringLiteral("label")}});
        QCOMPARE(labels.type(), QDBusMessage::ReplyMessage);
        {
            const QDBusArgument items = labels.arguments().value(0).value<QDBusArgument>();
            QStringList found;
            items.beginArray();
            while (!items.atEnd()) {
                int id = 0;
                QVariantMap properties;
                items.beginStructure();
                items >> id >> properties;
                items.endStructure();
                found << properties.value(QStringLiteral("label")).toString();
            }
            items.endArray();
            QCOMPARE(found, (QStringList{QStringLiteral("Open Orvane"), QStringLiteral("Quit")}));
        }
        // The group calls libdbusmenu makes (Xfce's panel), and the protocol's answers for ids that do
        // not exist: an error when none of them exists, else the list of those that do not.
        qDBusRegisterMetaType<menutest::MenuEvent>();
        qDBusRegisterMetaType<QList<menutest::MenuEvent>>();
        struct GroupCase
        {
            const char *method;
            QList<int> ids;
            bool error;
            QList<int> idErrors;
        };
        const GroupCase groupCases[] = {
            {"EventGroup", {7}, true, {}},
            {"EventGroup", {0, 9}, false, {9}},
            {"AboutToShowGroup", {5}, true, {}},
            {"AboutToShowGroup", {0, 5}, false, {5}},
        };
        for (const GroupCase &row : groupCases) {
            QVariantList arguments;
            if (QByteArray(row.method) == "EventGroup") {
                QList<menutest::MenuEvent> events;
                for (int id : row.ids)
                    events << menutest::MenuEvent{id, QStringLiteral("hovered"), QDBusVariant(0), 0};
                arguments << QVariant::fromValue(events);
            } else {
                arguments << QVariant::fromValue(row.ids);
            }
            const QDBusMessage reply = call(menu, QStringLiteral("/MenuBar"), row.method, arguments);
            const QString what = QString::fromLatin1(row.method) + QLatin1Char(' ') + reply.errorMessage();
            if (row.error) {
                QVERIFY2(reply.type() == QDBusMessage::ErrorMessage, qPrintable(what));
                QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
                continue;
            }
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(what));
            // EventGroup answers (ai), AboutToShowGroup (ai updatesNeeded, ai idErrors).
            const QVariant idErrors = reply.arguments().constLast();
            QCOMPARE(qdbus_cast<QList<int>>(idErrors), row.idErrors);
        }
        QCOMPARE(call(menu, QStringLiteral("/MenuBar"), "GetLayout", {42, -1, QStringList()}).errorName(),
                 QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QCOMPARE(call(menu, QStringLiteral("/MenuBar"), "GetProperty", {1, QStringLiteral("label")})
                     .arguments()
                     .value(0)
                     .value<QDBusVariant>()
                     .variant()
                     .toString(),
                 QStringLiteral("Open Orvane"));
        QCOMPARE(
            call(menu, QStringLiteral("/MenuBar"), "GetProperty", {1, QStringLiteral("no-such-property")})
                .errorName(),
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QVERIFY(!panelVisible());

        QCOMPARE(call(menu, QStringLiteral("/MenuBar"), "Event",
                      {1, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QTRY_VERIFY2_WITH_TIMEOUT(panelVisible(), qPrintable(visibleWindows().join(QStringLiteral(", "))),
                                  longWait);
        saveScreen(QStringLiteral("statusNotifierItem-menu-open"));
        call(menu, QStringLiteral("/MenuBar"), "Event",
             {2, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QVERIFY(m_app->waitForFinished(longWait));
        QCOMPARE(m_app->exitCode(), 0);
        QVERIFY(!sessionActive());
        watcher->kill();
        watcher->waitForFinished(longWait);
    }

    // GNOME without the AppIndicator extension: no tray of any kind. Each launch shows the panel
    // as a window; closing it leaves Orvane running.
    void noTrayHostShowsAWindow()
    {
        QVERIFY2(startEnvironment(), qPrintable(m_env->errorString()));
        startApplication();
        QStringList windows;
        QTRY_VERIFY_WITH_TIMEOUT(!(windows = windowsNamed(QStringLiteral("^Orvane$"))).isEmpty(), longWait);
        saveScreen(QStringLiteral("no-tray-window"));
        saveForDocs(windowGeometry(windows.first()), QStringLiteral("window-without-tray"));
        const QByteArray geometry =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), windows.first()});
        QVERIFY2(geometry.contains("Geometry: 340x"), geometry.constData());
        const QByteArray className = run(
            QStringLiteral("xprop"), {QStringLiteral("-id"), windows.first(), QStringLiteral("WM_CLASS")});
        QVERIFY2(className.contains("\"orvane\""), className.constData());

        closeWindow(windows.first());
        QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(QStringLiteral("^Orvane$")).isEmpty(), longWait);
        // Gives the application half a second to leave, if closing its window made it do so.
        QTest::qWait(500);
        QCOMPARE(m_app->state(), QProcess::Running);

        // The second launch must bring the window back in the first process, which is why m_app is
        // still expected to run after it.
        launchAgain();
        QTRY_VERIFY_WITH_TIMEOUT(!windowsNamed(QStringLiteral("^Orvane$")).isEmpty(), longWait);
        QCOMPARE(m_app->state(), QProcess::Running);
    }

    void xembedTray()
    {
        // Sessions are held by the awake keeper beside the application.
        QVERIFY(
            QFileInfo::exists(QFileInfo(QStringLiteral(ORVANE_EXECUTABLE)).dir().filePath("orvane-keeper")));
        QVERIFY2(startEnvironment(), qPrintable(m_env->errorString()));
        startHelper(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                     QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                     QStringLiteral("32"), QStringLiteral("--transparent"), QStringLiteral("false"),
                     QStringLiteral("--tint"), QStringLiteral("0xffffff")});
        // The tray manager selection is owned once trayer is ready.
        QTRY_VERIFY_WITH_TIMEOUT(trayerIsUp(), longWait);
        startApplication();

        // The embedded icon: the application's visible window of tray size.
        QRect icon;
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = embeddedIcon()).isEmpty(), longWait);
        const auto iconInk = [&] {
            return ink(QGuiApplication::primaryScreen()
                           ->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height())
                           .toImage());
        };
        const QString x = QString::number(icon.center().x()), y = QString::number(icon.center().y());
        const auto click = [&](const QStringList &what) {
            run(QStringLiteral("xdotool"), QStringList{QStringLiteral("mousemove"), x, y} + what);
        };

        QTRY_VERIFY_WITH_TIMEOUT(iconInk() > 0.05, longWait);
        const double inactiveInk = iconInk();

        click({QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(sessionActive(), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(iconInk() > inactiveInk * 1.3, longWait);

        // Right click: panel open, then closed; the session is untouched.
        click({QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY_WITH_TIMEOUT(panelVisible(), longWait);
        saveScreen(QStringLiteral("xembed-panel"));
        click({QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY_WITH_TIMEOUT(!panelVisible(), longWait);
        QVERIFY(sessionActive());
        // A new click, not the one that just closed the panel: those are swallowed for 400 ms.
        QTest::qWait(600);

        // Ctrl-click is the panel's click too, also when the application gets to it only after Ctrl
        // is up again (a loaded machine): here it is stopped meanwhile.
        const pid_t app = pid_t(m_app->processId());
        QCOMPARE(::kill(app, SIGSTOP), 0);
        click({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
               QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("ctrl")});
        QCOMPARE(::kill(app, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(panelVisible(), longWait);
        QVERIFY(sessionActive());
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!panelVisible(), longWait);

        click({QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(!sessionActive(), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(iconInk() - inactiveInk) < 0.02, longWait);
    }

    // The XEmbed icon is drawn so that it stands out on the tray it sits in: in the foreground the
    // tray asks for, else in ink that suits the tray's background. A dark tray outside GNOME used
    // to get the application's black text colour.
    void xembedIconInkSuitsTheTray_data()
    {
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QColor>("trayForeground"); // invalid: the tray says nothing
        QTest::newRow("light tray") << QStringLiteral("0xffffff") << QColor();
        QTest::newRow("dark tray") << QStringLiteral("0x202020") << QColor();
        QTest::newRow("dark tray that asks for orange")
            << QStringLiteral("0x202020") << QColor(0xff, 0x80, 0x00);
    }
    void xembedIconInkSuitsTheTray()
    {
        QFETCH(QString, tint);
        QFETCH(QColor, trayForeground);
        QVERIFY2(startEnvironment(), qPrintable(m_env->errorString()));
        startHelper(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                     QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                     QStringLiteral("32"), QStringLiteral("--transparent"), QStringLiteral("true"),
                     QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"), tint});
        // The colour has to be on the tray's window before the application starts. A true result
        // also means that a tray manager is up, so this wait replaces trayerIsUp().
        if (trayForeground.isValid())
            QTRY_VERIFY_WITH_TIMEOUT(setTrayForeground(trayForeground), longWait);
        else
            QTRY_VERIFY_WITH_TIMEOUT(trayerIsUp(), longWait);
        startApplication();

        QRect icon;
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = embeddedIcon()).isEmpty(), longWait);
        const auto picture = [&] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height())
                .toImage();
        };
        // The icon is redrawn once the tray has been looked at.
        QTRY_VERIFY_WITH_TIMEOUT(ink(picture()) > 0.05, longWait);
        if (trayForeground.isValid()) {
            // Its strongest pixels are in the tray's colour.
            const auto inTrayColour = [&] {
                const QImage image = picture().convertToFormat(QImage::Format_RGB32);
                int matching = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) {
                        const QColor pixel = image.pixelColor(x, y);
                        // Each channel may be off by up to 23. For the orange row, 255, 128, 0,
                        // that takes red from 232, green from 105 to 151 and blue up to 23. A
                        // match adds 1.
                        matching += std::abs(pixel.red() - trayForeground.red()) < 24 &&
                                    std::abs(pixel.green() - trayForeground.green()) < 24 &&
                                    std::abs(pixel.blue() - trayForeground.blue()) < 24;
                    }
                return matching;
            };
            // Edge pixels are blended with the background and can miss the colour, so a small
            // number of full ones is asked for.
            QTRY_VERIFY_WITH_TIMEOUT(inTrayColour() > 10, longWait);
        }
        if (tint == QLatin1String("0x202020") && !trayForeground.isValid()) {
            // The item on the dark tray, and the panel it opens.
            saveForDocs(QRect(0, 0, 200, 32), QStringLiteral("status-item-dark-tray"));
            run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(icon.center().x()),
                 QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3")});
            QTRY_VERIFY_WITH_TIMEOUT(panelVisible(), longWait);
            QTest::qWait(300);
            // Grows from the tray's area to take in the panel. A panel of 340 by 500 at 10, 40
            // would make it 350 by 540.
            QRect shown(0, 0, 200, 32);
            const QByteArray ids = searchWindows(
                {QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("orvane")});
            for (const QByteArray &id : ids.split('\n')) {
                const QRect window =
                    id.trimmed().isEmpty() ? QRect() : windowGeometry(QString::fromLatin1(id.trimmed()));
                if (window.width() > 64)
                    shown |= window;
            }
            saveForDocs(shown, QStringLiteral("status-item-dark-tray-panel"));
        }
        // The row's name becomes part of the file name, so each row keeps its own picture: "light
        // tray" gives e2e-tray-light-tray.png.
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, 200, 32)
            .save(QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR "/ui/e2e-tray-%1.png")
                      .arg(QString::fromLatin1(QTest::currentDataTag())
                               .replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

    void clipboardReadByAnotherProcess_data()
    {
        QTest::addColumn<QString>("appImage");
        QTest::addColumn<QByteArray>("command");
        const QByteArray running =
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath().toUtf8();
        // The copied text has a backslash before each slash, so the expected path gets the same.
        // The second row writes its path out by hand, with the ü as the two bytes C3 BC.
        QTest::newRow("running executable") << QString() << QByteArray(running).replace("/", "\\/");
        QTest::newRow("AppImage with spaces")
            << QStringLiteral("/home/jo/My Apps/Orvane ü.AppImage")
            << QByteArray("\\/home\\/jo\\/My Apps\\/Orvane \xC3\xBC.AppImage");
    }
    void clipboardReadByAnotherProcess()
    {
        QFETCH(QString, appImage);
        QFETCH(QByteArray, command);
        // The first row must not see an APPIMAGE left in the environment the test was started in.
        if (appImage.isEmpty()) {
            qunsetenv("APPIMAGE");
        } else {
            // Trusted only where this process runs from inside the AppImage's mount.
            qputenv("APPIMAGE", appImage.toUtf8());
            qputenv("APPDIR", QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath().toUtf8());
        }
        // The view lives in the test process, so this process owns the clipboard and has to answer
        // xclip itself.
        AgentSetupView view;
        view.show();
        QTest::mouseClick(view.copyButton(), Qt::LeftButton);
        // Unset before the check, because a failed QVERIFY returns at once and would leave the
        // variables for the tests after it.
        qunsetenv("APPIMAGE");
        qunsetenv("APPDIR");
        QVERIFY(view.copied());

        int code = -1;
        const QByteArray pasted =
            run(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, &code);
        QCOMPARE(code, 0);
        const QByteArray expected =
            "{\n  \"mcpServers\" : {\n    \"orvane\" : {\n      \"args\" : [\n        \"--mcp\"\n"
            "      ],\n      \"command\" : \"" +
            command + "\"\n    }\n  }\n}";
        QCOMPARE(pasted, expected);
    }

    // A window that has the focus goes away and a popup opens at once, as when the middle click
    // closes the window of the launch without a tray and the next one opens the panel. Qt decides
    // 400 ms later whether any window has the focus, and closes every popup if none has: the
    // popup, not focused yet on a loaded machine, was closed as soon as it was shown.
    void popupOpenedAsTheFocusedWindowGoesStays()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("focused before"));
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), window.windowHandle(), longWait);

        PopupPanel popup(new QWidget);
        window.hide();
        // The server's word that the focus has gone arrives; the popup opens, and the machine is
        // busy before it handles anything more: the popup gets the focus only after Qt's decision.
        QTest::qWait(100);
        popup.showAt(QPoint(100, 100), QRect(0, 0, 1280, 800));
        QThread::msleep(600);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), popup.windowHandle(), longWait);
        QVERIFY(popup.isVisible());

        // The user's press outside still closes it.
        QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(-20, -20));
        QVERIFY(!popup.isVisible());
    }
};

// Written by hand because the X server must run before the QApplication is made, which connects to
// it.
int main(int argc, char **argv)
{
    // A display of our own, whichever number is free.
    QProcess xvfb;
    xvfb.setChildProcessModifier(dieWithParent);
    // With -displayfd 1 Xvfb picks a free number and writes it to its standard output once it is
    // ready, so the read below also waits for the server.
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(30000)) {
        std::fputs("cannot start Xvfb\n", stderr);
        return 1;
    }
    QByteArray number;
    // The number may arrive in pieces; the line end shows that it is complete. If nothing comes
    // for 30 seconds the loop ends and what was read so far is tested.
    while (!number.contains('\n') && xvfb.waitForReadyRead(30000))
        number += xvfb.readAllStandardOutput();
    if (number.trimmed().isEmpty()) {
        std::fputs("Xvfb did not report its display\n", stderr);
        return 1;
    }
    display() = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    // The QApplication below reads these two variables, so they must be set before it is
    // constructed.
    qputenv("DISPLAY", display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        // The block destroys the test and the application, and with them the connection to the
        // display, before Xvfb is stopped.
        QApplication app(argc, argv);
        TestStatusItemEndToEnd test;
        result = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    return result;
}

#include "tst_statusitem_e2e.moc"
