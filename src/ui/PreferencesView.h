// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace orvane {

class AppUpdater;
class AwakeService;
class AwakeSession;
class BatteryFloor;
class SessionNotices;
class LoginItemService;
class ToggleSwitch;

/// The rules whose settings the settings panel shows; a rule left out has no rows.
struct PreferenceRules
{
    BatteryFloor *batteryFloor = nullptr;
    SessionNotices *sessionNotices = nullptr;
};

/// The settings panel: launch at login, start a session on launch, the rules beside the session
/// (the battery floor, the notice before the end), and the update settings with a manual check.
class PreferencesView : public QWidget
{
    Q_OBJECT

public:
    PreferencesView(AwakeService &service, LoginItemService &loginItems, AppUpdater &updater,
                    PreferenceRules rules = {}, QWidget *parent = nullptr);

    bool loginEnabled() const { return m_loginEnabled; }
    std::optional<QString> loginMessage() const { return m_loginMessage; }

    /// Reads the login item's status into the switch and the message.
    void refreshLoginStatus();
    /// Registers or removes the login item, then shows the real status, and the failure if any.
    void setLaunchAtLogin(bool enabled);
    /// Starts a user-initiated update check, if one may start.
    void checkForUpdates();

    ToggleSwitch *loginSwitch() const { return m_loginSwitch; }
    ToggleSwitch *activateAtLaunchSwitch() const { return m_activateSwitch; }
    QLabel *loginMessageLabel() const { return m_loginMessageLabel; }
    QPushButton *openLoginItemsButton() const { return m_openLoginItems; }
    ToggleSwitch *checkAutomaticallySwitch() const { return m_checkSwitch; }
    ToggleSwitch *installAutomaticallySwitch() const { return m_installSwitch; }
    QPushButton *checkButton() const { return m_checkButton; }
    QLabel *noteLabel() const { return m_note; }
    QLabel *statusLabel() const { return m_status; }
    /// Says how this copy is updated when it cannot update itself; the switches are hidden then.
    QLabel *updatedElsewhereLabel() const { return m_updatedElsewhere; }
    QWidget *updateControls() const { return m_updateControls; }
    ToggleSwitch *batteryFloorSwitch() const { return m_floorSwitch; }
    QSpinBox *batteryFloorPercentBox() const { return m_floorPercent; }
    /// Why the battery floor has no effect here, or what went wrong storing it; hidden otherwise.
    QLabel *batteryFloorNoteLabel() const { return m_floorNote; }
    ToggleSwitch *notifyBeforeEndSwitch() const { return m_notifySwitch; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshLogin();
    void refreshSession();
    void refreshUpdater();
    void refreshRules();
    /// Shows a rule's setting that could not be stored (or clears the last such failure).
    void noteRuleStored(const Result<void, QString> &stored);

    AwakeService &m_service;
    const AwakeSession &m_session;
    LoginItemService &m_loginItems;
    AppUpdater &m_updater;
    PreferenceRules m_rules;
    std::optional<QString> m_ruleFailure;
    bool m_loginEnabled = false;
    std::optional<QString> m_loginMessage;

    ToggleSwitch *m_loginSwitch;
    ToggleSwitch *m_activateSwitch;
    QWidget *m_messageBlock;
    QLabel *m_loginMessageLabel;
    QPushButton *m_openLoginItems;
    ToggleSwitch *m_checkSwitch;
    ToggleSwitch *m_installSwitch;
    QLabel *m_installLabel;
    QPushButton *m_checkButton;
    QLabel *m_note;
    QLabel *m_status;
    QWidget *m_updateControls;
    QLabel *m_updatedElsewhere;
    ToggleSwitch *m_floorSwitch = nullptr;
    QSpinBox *m_floorPercent = nullptr;
    QLabel *m_floorNote = nullptr;
    ToggleSwitch *m_notifySwitch = nullptr;
};

} // namespace orvane
