// SPDX-License-Identifier: MIT
#pragma once

#include "ui/ControlView.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <optional>

namespace orvane {

class AgentControl;
class AwakeSession;
class PopupPanel;

/// The status item in the system tray and the popover with the control panel under it. The icon
/// (a cup and saucer, filled while a session runs) and the tool-tip follow the session; a left
/// click starts or ends a session, a right click or Ctrl-click opens or closes the popover.
class StatusItem : public QObject
{
    Q_OBJECT

public:
    enum class IconPolicy
    {
        /// A tray icon unless the application runs without a display.
        Automatic,
        /// Always a tray icon object, also where no tray can show it (tests).
        Always,
    };

    StatusItem(AwakeSession &session, AgentControl &agentControl, ControlView::Services services,
               IconPolicy policy = IconPolicy::Automatic, QObject *parent = nullptr);
    ~StatusItem() override;

    /// Null when the application runs without a status item.
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }

    /// Refreshes icon, accessible name and tool-tip from the session.
    void updateStatusItem();
    /// One activation of the icon with the modifiers held at that moment.
    void clicked(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers);
    /// Sizes the control panel for the screen and the pending schedules and shows it under the
    /// icon (or at the pointer when the icon's place is unknown).
    void showPopover();
    void closePopover();
    bool isPopoverShown() const;

    PopupPanel *popover() const { return m_popover; }
    ControlView *controlView() const;

    /// The panel height for `scheduleCount` pending schedules on a screen whose usable height
    /// is `visibleHeight` (none: no screen known).
    static int popoverHeight(qsizetype scheduleCount, std::optional<int> visibleHeight);

    bool showsActiveIcon() const { return m_showsActive; }
    QString accessibleName() const { return m_accessibleName; }
    QString toolTip() const { return m_toolTip; }

Q_SIGNALS:
    /// Quit was chosen in the panel; the session has already been stopped.
    void quitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ControlView *makeControlView(int height);
    QIcon makeIcon(bool active) const;

    AwakeSession &m_session;
    AgentControl &m_agentControl;
    ControlView::Services m_services;
    QPointer<QSystemTrayIcon> m_trayIcon;
    PopupPanel *m_popover = nullptr;
    bool m_showsActive = false;
    QString m_accessibleName;
    QString m_toolTip;
    /// State and colour of the icon last handed to the tray.
    QString m_iconKey;
};

} // namespace orvane
