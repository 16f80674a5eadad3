// SPDX-License-Identifier: MIT
#include "app/tray/StatusItem.h"

#include "app/tray/TrayInk.h"
#include "app/tray/TrayPlacement.h"

#include "agent/AwakeService.h"
#include "common/AppStrings.h"
#include "common/Clock.h"
#include "common/PlatformWording.h"
#include "session/AwakeSession.h"
#include "ui/PopupPanel.h"
#include "ui/SessionControlsView.h"
#include "ui/UiStyle.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDir>
#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <iterator>
#include <utility>

namespace orvane {

namespace {

// The panel's height with no pending schedule; each pending schedule, up to three, adds a row.
constexpr int basePanelHeight = 330;
constexpr int scheduleRowHeight = 60;
constexpr qsizetype rowsThatGrowThePanel = 3;

QString currentDesktop()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP");
}

// The icon theme folder beside the program (<prefix>/libexec/../share/icons installed, the build
// tree's bin/../share/icons otherwise), for hosts that look the item's icon name up: found there
// also under a prefix that is not in their path, and when run from the build tree.
QString iconThemePath()
{
    const QDir icons(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"));
    return icons.exists(QStringLiteral("hicolor/symbolic/apps/" ORVANE_APP_ID "-active-symbolic.svg"))
               ? icons.canonicalPath()
               : QString();
}

// Names from the icon theme, installed with the application; panels recolour "-symbolic"
// icons to suit their background.
const QString activeIconName = QStringLiteral(ORVANE_APP_ID "-active-symbolic");
const QString inactiveIconName = QStringLiteral(ORVANE_APP_ID "-inactive-symbolic");
// A click on the icon while the panel is open first closes the panel (which holds the pointer);
// the host's activation for that click follows within this time.
constexpr qint64 closingClickMs = 400;

bool platformShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

StatusItem::StatusItem(AwakeService &service, ControlView::Services services, IconPolicy policy,
                       QObject *parent)
    : QObject(parent), m_service(service), m_session(service.session()), m_services(std::move(services)),
      m_policy(policy)
{
    m_popover = new PopupPanel(makeControlView(basePanelHeight));
    connect(m_popover, &PopupPanel::pressedOutside, this, [this] { m_sinceClosed.start(); });
    // The host's tool-tip is hidden while the panel is open: it would cover the panel, and with
    // the pointer held by the panel a host may not refresh it.
    connect(m_popover, &PopupPanel::closed, this, &StatusItem::updateStatusItem);
    if (policy != IconPolicy::Automatic || platformShowsWindows()) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        const bool watcherAtLaunch = StatusNotifierItem::watcherPresent(bus);
        if (bus.isConnected()) {
            m_notifierItem = new StatusNotifierItem(bus, this);
            m_notifierItem->setIconThemePath(iconThemePath());
            connect(m_notifierItem, &StatusNotifierItem::activated, this, [this](QPoint at) {
                clicked(QSystemTrayIcon::Trigger, QGuiApplication::queryKeyboardModifiers(), hostPoint(at));
            });
            connect(m_notifierItem, &StatusNotifierItem::secondaryActivated, this, [this](QPoint at) {
                clicked(QSystemTrayIcon::MiddleClick, Qt::NoModifier, hostPoint(at));
            });
            connect(m_notifierItem, &StatusNotifierItem::contextMenuRequested, this, [this](QPoint at) {
                if (!m_hostCallsContextMenu) {
                    m_hostCallsContextMenu = true;
                    updateStatusItem();
                }
                clicked(QSystemTrayIcon::Context, Qt::NoModifier, hostPoint(at));
            });
            // The host shows the menu where the item was clicked: that is where "Open Orvane"
            // opens the panel (the pointer is on the menu by then).
            connect(m_notifierItem, &StatusNotifierItem::menuAboutToShow, this, [this] {
                m_menuShownAt = QCursor::pos();
                m_sinceMenuShown.start();
            });
            connect(m_notifierItem, &StatusNotifierItem::openRequested, this, [this] {
                const bool menuJustShown = m_sinceMenuShown.isValid() && m_sinceMenuShown.elapsed() < 60000;
                showPopover(menuJustShown ? m_menuShownAt : QCursor::pos());
            });
            connect(m_notifierItem, &StatusNotifierItem::quitRequested, this, [this] {
                m_service.stopForQuit();
                closePopover();
                Q_EMIT quitRequested();
            });
            // A tray that comes later takes over from the stand-in and the window.
            connect(m_notifierItem, &StatusNotifierItem::shownByHostChanged, this, [this](bool shown) {
                if (m_trayIcon)
                    m_trayIcon->setVisible(!shown);
                updateStatusItem();
            });
        }
        // Qt's tray icon decides once per process between the bus and XEmbed: made only where no
        // watcher exists, it is always the XEmbed one, which Wayland has not (Qt warned at each
        // start that it could not follow an X tray there).
        const bool xembedPossible = QGuiApplication::platformName() != QLatin1String("wayland");
        if ((policy != IconPolicy::Automatic || !watcherAtLaunch) && xembedPossible) {
            m_trayIcon = new QSystemTrayIcon(this);
            connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                    [this](QSystemTrayIcon::ActivationReason reason) {
                        const std::optional<Qt::KeyboardModifiers> held =
                            std::exchange(m_trayPressModifiers, std::nullopt);
                        if (held)
                            clicked(reason, *held, m_trayPressAt);
                        else
                            clicked(reason, QGuiApplication::queryKeyboardModifiers(), QCursor::pos());
                    });
        }
    }
    // The icon is drawn in the theme's text colour; a new theme needs a new drawing.
    qApp->installEventFilter(this);
    renderIcons();
    updateStatusItem();
    if (m_trayIcon) {
        m_trayIcon->show();
        // The icon is embedded a moment after it is shown; only then can the tray be looked at.
        QTimer::singleShot(300, this, [this] { probeTray(0); });
    }
}

StatusItem::~StatusItem()
{
    delete m_popover;
}

ControlView *StatusItem::controlView() const
{
    return qobject_cast<ControlView *>(m_popover->content());
}

ControlView *StatusItem::makeControlView(int height)
{
    auto *view = new ControlView(m_service, height, m_services);
    connect(view, &ControlView::quitRequested, this, [this] {
        closePopover();
        Q_EMIT quitRequested();
    });
    return view;
}

QIcon StatusItem::makeIcon(bool active, const QColor &ink, bool rimmed)
{
    const QString path =
        active ? QStringLiteral(":/icons/orvane-active.svg") : QStringLiteral(":/icons/orvane-inactive.svg");
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const QPixmap tinted = UiStyle::tintedSvg(path, ink, QSize(size, size));
        icon.addPixmap(rimmed ? QPixmap::fromImage(TrayInk::withRim(tinted.toImage(), ink)) : tinted);
    }
    icon.setIsMask(true);
    return icon;
}

QColor StatusItem::trayIconInk() const
{
    return TrayInk::choose(m_trayHost, QApplication::palette(), currentDesktop());
}

void StatusItem::renderIcons()
{
    // The XEmbed tray was looked at; a StatusNotifierItem host (elsewhere, maybe another panel)
    // recolours the icon's name. The images sent beside the name are for hosts that do not find
    // it, whose colours are not known here: a panel dark or light whatever the palette says, so
    // they carry a rim that reads on either.
    const QColor trayInk = trayIconInk();
    const QColor hostInk = TrayInk::choose({}, QApplication::palette(), currentDesktop());
    for (bool active : {false, true}) {
        m_icons[active] = makeIcon(active, trayInk);
        if (m_notifierItem)
            m_pixmaps[active] = StatusNotifierItem::pixmapsOf(makeIcon(active, hostInk, true));
    }
    m_appliedIcon.reset();
}

void StatusItem::probeTray(int attempt)
{
    if (!m_trayIcon || !m_trayIcon->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Looked at again as the tray settles: the icon is embedded a moment after it is shown, and
    // a tray can paint its background later still (or be slow under load).
    static constexpr int laterMs[] = {1000, 3000, 10000};
    if (attempt < int(std::size(laterMs)))
        QTimer::singleShot(laterMs[attempt], this, [this, attempt] { probeTray(attempt + 1); });
    const TrayInk::Host host = TrayInk::readXEmbedHost(m_trayIcon->geometry());
    if (!host.foreground && !host.background)
        return;
    const QColor before = trayIconInk();
    m_trayHost = host;
    if (trayIconInk() != before) {
        renderIcons();
        applyIcon();
    }
}

void StatusItem::applyIcon()
{
    if (m_appliedIcon == m_showsActive)
        return;
    m_appliedIcon = m_showsActive;
    if (m_trayIcon)
        m_trayIcon->setIcon(m_icons[m_showsActive]);
    if (m_notifierItem)
        m_notifierItem->setIcon(m_showsActive ? activeIconName : inactiveIconName, m_pixmaps[m_showsActive]);
}

void StatusItem::updateStatusItem()
{
    const bool active = m_session.isActive();
    m_showsActive = active;
    m_accessibleName = active ? AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "Orvane on"))
                              : AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "Orvane off"));
    // Each host's own click for the controls: hosts that show the item's menu on a right click
    // pass the middle click on, and the Ctrl key is read at the left click.
    const bool rightClick = rightClickOpensPanel();
    if (active)
        m_toolTip = AppStrings::format(rightClick ? PlatformWording::activeToolTip
                                                  : PlatformWording::activeToolTipMenuHost,
                                       {SessionControlsView::remainingText(m_session, &m_service)});
    else
        m_toolTip = rightClick
                        ? AppStrings::text(QT_TRANSLATE_NOOP(
                              "Localizable", "Orvane off. Click to keep awake. Right-click for controls."))
                        : AppStrings::text(QT_TRANSLATE_NOOP(
                              "Localizable",
                              "Orvane off. Click to keep awake. Middle-click or Ctrl+click for controls."));
    // A start that failed says why, as the panel does.
    if (!active && m_session.error())
        m_toolTip = *m_session.error() + QLatin1Char('\n') + m_toolTip;
    // Only the tool-tip changes with each second of a session; the icon only with its state.
    applyIcon();
    if (m_trayIcon)
        m_trayIcon->setToolTip(m_toolTip);
    if (m_notifierItem) {
        // Hosts show the item's title where its tool-tip is empty (Xfce), so both go while the
        // popup is open; the host then asks again and hides the tip it shows.
        const bool hideToolTip = isPopoverShown() && !m_windowMode;
        m_notifierItem->setTitle(hideToolTip ? QString() : QStringLiteral("Orvane"));
        if (hideToolTip)
            m_notifierItem->setToolTip(QString(), QString());
        else
            m_notifierItem->setToolTip(m_accessibleName, m_toolTip);
    }
}

bool StatusItem::rightClickOpensPanel() const
{
    const bool shownByNotifierHost =
        m_notifierItem && m_notifierItem->isShownByHost() && !(m_trayIcon && m_trayIcon->isVisible());
    return !shownByNotifierHost || m_hostCallsContextMenu;
}

QList<QRect> StatusItem::desktopBars(const QScreen &screen)
{
    const qreal scale = screen.devicePixelRatio();
    QList<QRect> bars;
    for (const QRect &bar : TrayPlacement::x11Bars())
        bars << QRect(qRound(bar.x() / scale), qRound(bar.y() / scale), qRound(bar.width() / scale),
                      qRound(bar.height() / scale));
    return bars;
}

std::optional<QPoint> StatusItem::hostPoint(const QPoint &point)
{
    if (point.isNull())
        return std::nullopt;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal scale = screen ? screen->devicePixelRatio() : 1.0;
    return QPoint(qRound(point.x() / scale), qRound(point.y() / scale));
}

bool StatusItem::isClosingClick() const
{
    return !isPopoverShown() && m_sinceClosed.isValid() && m_sinceClosed.elapsed() < closingClickMs;
}

void StatusItem::clicked(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers,
                         std::optional<QPoint> at)
{
    const bool panelClick = reason == QSystemTrayIcon::Context || reason == QSystemTrayIcon::MiddleClick ||
                            (reason == QSystemTrayIcon::Trigger && (modifiers & Qt::ControlModifier));
    if (reason != QSystemTrayIcon::Trigger && !panelClick)
        return;
    // The click that closed the open panel neither reopens it nor toggles the session.
    if (isClosingClick()) {
        m_sinceClosed.invalidate();
        return;
    }
    if (panelClick) {
        if (isPopoverShown())
            closePopover();
        else
            showPopover(at);
        return;
    }
    // Show why the session did not start as soon as that is known: the keeper reports a failure
    // only after this click has been handled.
    const QPointer<StatusItem> self(this);
    m_service.toggle(m_session.clock().now(), [self, at](const ServiceResult<void> &outcome) {
        if (self && !outcome.ok() && outcome.error().code == ServiceErrorCode::SessionFailed)
            self->showPopover(at);
    });
}

int StatusItem::popoverHeight(qsizetype scheduleCount, std::optional<int> visibleHeight, int contentHeight)
{
    const int available = visibleHeight ? *visibleHeight - 32 : 568;
    const int wanted =
        std::max(basePanelHeight + scheduleRowHeight * int(std::min(scheduleCount, rowsThatGrowThePanel)),
                 contentHeight);
    return std::max(std::min(available, wanted), 180);
}

QPoint StatusItem::edgePlacement(const QSize &size, const QRect &screen, const QRect &available)
{
    const bool barAtBottom = available.bottom() < screen.bottom() && available.top() == screen.top();
    const int x = available.right() + 1 - size.width() - 8;
    const int y = barAtBottom ? available.bottom() + 1 - size.height() - 4 : available.top() + 4;
    return QPoint(std::max(available.left(), x), std::max(available.top(), y));
}

bool StatusItem::hasTrayHost() const
{
    if (m_policy == IconPolicy::Always)
        return true;
    if (m_notifierItem && (m_notifierItem->isShownByHost() ||
                           StatusNotifierItem::watcherPresent(QDBusConnection::sessionBus())))
        return true;
    return m_trayIcon && QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setWindowMode(bool window)
{
    if (window == m_windowMode)
        return;
    closePopover();
    m_windowMode = window;
    m_popover->setWindowMode(window);
}

void StatusItem::showPopover(std::optional<QPoint> clickedAt)
{
    if (!m_trayIcon && !m_notifierItem)
        return;
    m_openedAt = clickedAt;
    showPanel();
    // The agent section builds its schedule rows only once shown, and they appear on the next turn
    // of the event loop: size again with them in.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QScreen *screen = m_popover->screen();
            if (!isPopoverShown() || !controlView())
                return;
            const int settled = popoverHeight(
                m_service.schedules().size(),
                screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt,
                controlView()->contentHeight());
            if (settled != controlView()->panelHeight())
                showPanel();
        },
        Qt::QueuedConnection);
}

void StatusItem::showPanel()
{
    // Without a tray to show the item, the panel is a window of its own.
    setWindowMode(!hasTrayHost());

    const QRect iconGeometry = m_trayIcon && m_trayIcon->isVisible() ? m_trayIcon->geometry() : QRect();
    const bool iconKnown = iconGeometry.isValid() && !iconGeometry.isEmpty();
    QScreen *screen = nullptr;
    if (iconKnown)
        screen = QGuiApplication::screenAt(iconGeometry.center());
    else if (m_openedAt)
        screen = QGuiApplication::screenAt(*m_openedAt);
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();

    const std::optional<int> visible =
        screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt;
    const int content = controlView() ? controlView()->contentHeight() : 0;
    const int height = popoverHeight(m_service.schedules().size(), visible, content);
    if (!controlView() || controlView()->panelHeight() != height)
        m_popover->setContent(makeControlView(height));
    // Each opening starts at the top, with the main button in view.
    controlView()->scrollToTop();

    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (m_windowMode) {
        m_popover->fitContent(available.height(), available.width());
        if (!m_popover->isVisible()) {
            const QSize size = m_popover->size();
            m_popover->showAt(available.center() - QPoint(size.width() / 2, size.height() / 2), available);
        }
        m_popover->showNormal();
    } else if (iconKnown || !screen) {
        m_popover->showNear(iconKnown ? iconGeometry : QRect(QCursor::pos(), QSize(0, 0)), available);
    } else if (m_openedAt) {
        m_popover->fitContent(available.height(), available.width());
        m_popover->showAt(TrayPlacement::againstBar(m_popover->size(), *m_openedAt,
                                                    TrayPlacement::barFor(*m_openedAt, desktopBars(*screen)),
                                                    available),
                          available);
    } else {
        m_popover->fitContent(available.height(), available.width());
        // Without a window manager's work area the screen's usable part is all of it; the bars
        // themselves still tell which edge they hold.
        QRect usable = available;
        if (usable == screen->geometry()) {
            for (const QRect &bar : desktopBars(*screen)) {
                if (bar.width() < bar.height() || !screen->geometry().contains(bar.center()))
                    continue;
                if (bar.center().y() > usable.center().y())
                    usable.setBottom(std::min(usable.bottom(), bar.top() - 1));
                else
                    usable.setTop(std::max(usable.top(), bar.bottom() + 1));
            }
        }
        m_popover->showAt(edgePlacement(m_popover->size(), screen->geometry(), usable), available);
    }
    m_popover->raise();
    m_popover->activateWindow();
    controlView()->setFocus(Qt::PopupFocusReason);
    updateStatusItem();
}

void StatusItem::closePopover()
{
    m_popover->hide();
}

bool StatusItem::isPopoverShown() const
{
    return m_popover->isVisible();
}

bool StatusItem::eventFilter(QObject *watched, QEvent *event)
{
    // The keys held at the click, not those held when it is handled: a loaded machine handles a
    // Ctrl-click after Ctrl is up again, and took it for a plain click.
    if (event->type() == QEvent::MouseButtonPress && watched->inherits("QSystemTrayIconSys")) {
        const auto *press = static_cast<QMouseEvent *>(event);
        m_trayPressModifiers = press->modifiers();
        m_trayPressAt = press->globalPosition().toPoint();
    }
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        renderIcons();
        updateStatusItem();
        // A new theme may have repainted the tray as well.
        probeTray(0);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvane
