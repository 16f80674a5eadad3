// SPDX-License-Identifier: MIT
#pragma once

#include "ui/PopupPanel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QToolButton;

namespace orvane {

class AwakeService;
class AgentControlsView;
class AppUpdater;
class HoldReader;
class HoldsView;
class AwakeSession;
class LoginItemService;

class SessionControlsView;
class BatteryFloor;
class SessionNotices;

/// The content of the popover: a header with the icon, the name and the settings button; a
/// scrolling middle with the session and agent sections and the session's last error; a footer
/// with "About & privacy" and "Quit". Brings the session's clock up to date whenever its window
/// becomes active.
class ControlView : public QWidget
{
    Q_OBJECT

public:
    /// What the settings panel works on besides the session.
    struct Services
    {
        LoginItemService *loginItems = nullptr;
        AppUpdater *updater = nullptr;
        /// The rules' settings; their rows are left out without them.
        BatteryFloor *batteryFloor = nullptr;
        SessionNotices *sessionNotices = nullptr;
        /// Who else holds the computer awake; without it the panel has no such section.
        std::shared_ptr<HoldReader> holds = nullptr;
    };

    /// The panel over `service`, which must outlive it: it reads the session and changes it only
    /// through the service's commands.
    ControlView(AwakeService &service, int panelHeight, Services services, QWidget *parent = nullptr);

    /// The panel's usual width; larger fonts and longer translations can need more (`neededWidth`).
    static constexpr int baseWidth = 340;

    /// The height the host asked for; the panel is taller while its content needs more.
    int panelHeight() const { return m_panelHeight; }
    bool showAbout() const { return m_aboutPopup != nullptr; }
    bool showPreferences() const { return m_preferencesPopup != nullptr; }
    void setShowAbout(bool show);
    void setShowPreferences(bool show);

    /// The height the panel's content needs at its width: header, footer, and the middle with
    /// every wrapped line of its texts.
    int contentHeight() const;
    /// The width the content needs: `baseWidth`, or more where a row cannot shrink to it.
    int neededWidth() const;
    /// Scrolls the middle back to its top.
    void scrollToTop();

    /// Stops the session, then asks the application to quit.
    void quit();

    SessionControlsView *sessionControls() const { return m_sessionControls; }
    AgentControlsView *agentControls() const { return m_agentControls; }
    /// The section of who keeps the computer awake; null without a hold reader.
    HoldsView *holdsView() const { return m_holdsView; }
    QToolButton *settingsButton() const { return m_settingsButton; }
    QToolButton *aboutButton() const { return m_aboutButton; }
    QToolButton *quitButton() const { return m_quitButton; }
    QWidget *errorRow() const { return m_errorRow; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    QWidget *preferencesPanel() const;
    QWidget *aboutPanel() const;

Q_SIGNALS:
    /// Quit was chosen; the session has already been stopped.
    void quitRequested();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshError();
    void fitWidth();
    void fitHeight();

    AwakeService &m_service;
    const AwakeSession &m_session;
    int m_panelHeight;
    int m_contentAtCreation = 0;
    Services m_services;
    SessionControlsView *m_sessionControls;
    AgentControlsView *m_agentControls;
    HoldsView *m_holdsView = nullptr;
    QToolButton *m_settingsButton;
    QToolButton *m_aboutButton;
    QToolButton *m_quitButton;
    QScrollArea *m_scrollArea;
    QWidget *m_errorRow;
    QLabel *m_errorLabel;
    QWidget *m_middle;
    QPointer<PopupPanel> m_aboutPopup;
    QPointer<PopupPanel> m_preferencesPopup;
};

} // namespace orvane
