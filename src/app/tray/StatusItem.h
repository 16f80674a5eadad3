// SPDX-License-Identifier: MIT
#pragma once

#include "app/tray/StatusNotifierItem.h"
#include "app/tray/TrayInk.h"
#include "ui/ControlView.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <optional>

class QScreen;

namespace orvane {

class AwakeService;
class AwakeSession;
class PopupPanel;

/// The status item in the system tray and the popover with the control panel under it. The icon
/// (a cup and saucer, filled while a session runs) and the tool-tip follow the session; a left
/// click starts or ends a session, a right click, a middle click or Ctrl-click opens or closes the
/// popover.
///
/// The item is our own StatusNotifierItem, which appears whenever a tray host does, also one that
/// comes after the application; Qt's tray icon (XEmbed) stands in where no StatusNotifierWatcher
/// exists at launch. Where no tray shows the item at all, the control panel is an ordinary window
/// titled "Orvane" that each launch brings back.
class StatusItem : public QObject
{
    Q_OBJECT

public:
    enum class IconPolicy
    {
        /// A tray icon unless the application runs without a display.
        Automatic,
        /// Always a tray icon object, taken as shown by a tray also where none can show it (tests).
        Always,
        /// Always a tray icon object, shown only where a tray really is (tests of the window).
        AlwaysUnlessNoTray,
    };

    StatusItem(AwakeService &service, ControlView::Services services,
               IconPolicy policy = IconPolicy::Automatic, QObject *parent = nullptr);
    ~StatusItem() override;

    /// Qt's tray icon, the stand-in where no StatusNotifierWatcher exists; null otherwise.
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    /// Our StatusNotifierItem; null without a display or a session bus.
    StatusNotifierItem *notifierItem() const { return m_notifierItem; }
    /// Whether a tray shows the item now: a StatusNotifierItem host, or an XEmbed tray.
    bool hasTrayHost() const;
    /// Whether the panel is shown as an ordinary window (no tray shows the item).
    bool showsWindow() const { return m_windowMode; }

    /// Refreshes icon, accessible name and tool-tip from the session.
    void updateStatusItem();
    /// One activation of the icon with the modifiers held at that moment, at the place on the
    /// screen where the user clicked when that is known.
    void clicked(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers,
                 std::optional<QPoint> at = std::nullopt);
    /// Sizes the control panel for the screen and the pending schedules and shows it under the
    /// icon; when only the place of a click is known, against the edge of the bar clicked there;
    /// when nothing was clicked, by the tray's edge of the screen. As a window when no tray shows
    /// the item.
    void showPopover(std::optional<QPoint> clickedAt = std::nullopt);
    void closePopover();
    bool isPopoverShown() const;

    PopupPanel *popover() const { return m_popover; }
    ControlView *controlView() const;

    /// The panel height for `scheduleCount` pending schedules on a screen whose usable height
    /// is `visibleHeight` (none: no screen known), and content that needs `contentHeight` at the
    /// panel's width: the taller of the two, capped by the screen.
    static int popoverHeight(qsizetype scheduleCount, std::optional<int> visibleHeight,
                             int contentHeight = 0);
    /// Where a panel of `size` goes when the icon's place is unknown: at the right end of the
    /// screen edge that holds the panel bar (top unless the bar is at the bottom).
    static QPoint edgePlacement(const QSize &size, const QRect &screen, const QRect &available);

    bool showsActiveIcon() const { return m_showsActive; }
    /// The colour of the XEmbed tray icon: the tray's own foreground, or ink that stands out on
    /// the tray's background, or the desktop's usual panel.
    QColor trayIconInk() const;
    QString accessibleName() const { return m_accessibleName; }
    QString toolTip() const { return m_toolTip; }
    /// Whether a right click on the item reaches us (an XEmbed tray, a host that calls
    /// ContextMenu) rather than showing the item's menu; the tool-tip says which click opens the
    /// controls.
    bool rightClickOpensPanel() const;

Q_SIGNALS:
    /// Quit was chosen in the panel; the session has already been stopped.
    void quitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ControlView *makeControlView(int height);
    /// With `rimmed`, each image has a rim of the other ink (see `TrayInk::withRim`).
    static QIcon makeIcon(bool active, const QColor &ink, bool rimmed = false);
    void renderIcons();
    /// Looks at the XEmbed tray that shows the icon and redraws the icon in ink that suits it;
    /// looks again later unless this was the last of the `attempt`s.
    void probeTray(int attempt);
    void applyIcon();
    void setWindowMode(bool window);
    void showPanel();
    /// An activation that comes right after the panel closed on the same click: the click that
    /// closed it (the panel takes the press, the tray host acts on the release).
    bool isClosingClick() const;
    /// A point from a StatusNotifierItem host (X11 root pixels) in Qt's coordinates; none for (0, 0).
    static std::optional<QPoint> hostPoint(const QPoint &point);
    /// The desktop's panel bars (X11 docks) in Qt's coordinates.
    static QList<QRect> desktopBars(const QScreen &screen);

    AwakeService &m_service;
    const AwakeSession &m_session;
    ControlView::Services m_services;
    QPointer<QSystemTrayIcon> m_trayIcon;
    StatusNotifierItem *m_notifierItem = nullptr;
    PopupPanel *m_popover = nullptr;
    bool m_windowMode = false;
    IconPolicy m_policy;
    // Since a press outside the panel closed it.
    QElapsedTimer m_sinceClosed;
    // Each state's icon, drawn once and again only when the theme changes.
    QIcon m_icons[2];
    TrayInk::Host m_trayHost;
    SniPixmaps m_pixmaps[2];
    std::optional<bool> m_appliedIcon;
    bool m_showsActive = false;
    QString m_accessibleName;
    QString m_toolTip;
    // Where the click that opens the panel now was made; none when nothing was clicked.
    std::optional<QPoint> m_openedAt;
    // Where the pointer was when a host last showed the item's menu, and since when.
    QPoint m_menuShownAt;
    QElapsedTimer m_sinceMenuShown;
    // A host called ContextMenu: its right click comes to us.
    bool m_hostCallsContextMenu = false;
    // The keys held at the press on the XEmbed icon that is being handled, and where it was made.
    std::optional<Qt::KeyboardModifiers> m_trayPressModifiers;
    QPoint m_trayPressAt;
};

} // namespace orvane
