// SPDX-License-Identifier: MIT
#include "ui/PreferencesView.h"

#include "agent/AwakeService.h"
#include "agent/BatteryFloor.h"
#include "agent/SessionNotices.h"
#include "common/AppStrings.h"
#include "common/PlatformWording.h"
#include "platform/LoginItemService.h"
#include "session/AwakeSession.h"
#include "ui/ToggleSwitch.h"
#include "ui/UiStyle.h"
#include "updates/AppUpdater.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

using AppStrings::text;

namespace {

// Adds one row to `section`: the label takes the spare width and the switch sits at the right
// edge. `parent` is passed to both widgets because `section` may not belong to a widget yet when
// the row is built, as in the constructor below.
ToggleSwitch *switchRow(QVBoxLayout *section, const QString &label, QWidget *parent,
                        QLabel **labelOut = nullptr)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel *title = UiStyle::label(label, UiStyle::bodyFont(), false, true, parent);
    row->addWidget(title, 1);
    auto *toggle = new ToggleSwitch(label, parent);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    section->addLayout(row);
    // Only a caller that has to grey out the label together with its switch needs this; the other
    // rows leave `labelOut` null.
    if (labelOut)
        *labelOut = title;
    return toggle;
}

/// A percentage as the user's language writes it ("20 %" in English and German alike, but not
/// everywhere), so that the suffix is not hard-wired.
class PercentBox final : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override
    {
        return AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "%d %%"), {value});
    }
    // Collects the digits and skips everything else, so it doesn't matter where a translation puts
    // the percent sign or a space: "20 %" gives 2, then 2 * 10 + 0 = 20. Text without a digit
    // gives 0.
    int valueFromText(const QString &text) const override
    {
        int value = 0;
        for (const QChar c : text) {
            if (c.isDigit())
                value = value * 10 + c.digitValue();
        }
        return value;
    }
    // Replaces the base check, which knows nothing of the percent sign that textFromValue puts in
    // the text. Nothing is rejected outright here: a rejected input would block the keystroke,
    // while an intermediate one lets the user clear the box or pass through an out-of-range number
    // on the way to a valid one.
    QValidator::State validate(QString &input, int &) const override
    {
        const bool hasDigit = std::any_of(input.cbegin(), input.cend(), [](QChar c) { return c.isDigit(); });
        if (!hasDigit)
            return QValidator::Intermediate;
        const int value = valueFromText(input);
        return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    }
};

} // namespace

// Builds the sections from top to bottom, connects them, and then fills them through the refresh
// methods, which read the services again instead of trusting the last click. The services are held
// by reference and the rules by plain pointers, none of them owned, so they must outlive the
// view's use of them.
PreferencesView::PreferencesView(AwakeService &service, LoginItemService &loginItems, AppUpdater &updater,
                                 PreferenceRules rules, QWidget *parent)
    : QWidget(parent), m_service(service), m_session(service.session()), m_loginItems(loginItems),
      m_updater(updater), m_rules(rules)
{
    // A first value only: showEvent reads the status again each time the panel is shown.
    m_loginEnabled = m_loginItems.status() == LoginItemService::Status::Enabled;

    // With the width fixed, the height follows from how the labels wrap. The margins of 18 on both
    // sides leave 300 - 36 = 264 for the rows.
    setFixedWidth(300);
    setFont(UiStyle::bodyFont());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 18, 18, 18);
    outer->setSpacing(16);
    outer->addWidget(UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Settings")),
                                    UiStyle::headingFont(), false, false, this));

    auto *login = new QVBoxLayout;
    login->setSpacing(12);
    m_loginSwitch = switchRow(login, text(QT_TRANSLATE_NOOP("Localizable", "Launch at login")), this);
    m_activateSwitch =
        switchRow(login, text(QT_TRANSLATE_NOOP("Localizable", "Start a session on launch")), this);
    // The message and its button share one widget, so that refreshLogin shows or hides both with a
    // single call.
    m_messageBlock = new QWidget(this);
    auto *messageLayout = new QVBoxLayout(m_messageBlock);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(6);
    m_loginMessageLabel = UiStyle::label(QString(), UiStyle::smallFont(), true, true, m_messageBlock);
    m_loginMessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLayout->addWidget(m_loginMessageLabel);
    m_openLoginItems = new QPushButton(text(PlatformWording::openLoginItems), m_messageBlock);
    m_openLoginItems->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    messageLayout->addWidget(m_openLoginItems, 0, Qt::AlignLeft);
    login->addWidget(m_messageBlock);
    outer->addLayout(login);

    // Without either rule there is no separator and no empty section. The widgets of a missing
    // rule stay null, so code that uses them has to test for the rule first, as refreshRules does.
    if (m_rules.batteryFloor || m_rules.sessionNotices) {
        auto *ruleLine = new QFrame(this);
        ruleLine->setFrameShape(QFrame::HLine);
        ruleLine->setFrameShadow(QFrame::Sunken);
        outer->addWidget(ruleLine);
        auto *rulesSection = new QVBoxLayout;
        rulesSection->setSpacing(12);
        if (m_rules.batteryFloor) {
            const QString floorLabel =
                text(QT_TRANSLATE_NOOP("Localizable", "End the session when the battery falls below"));
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(UiStyle::label(floorLabel, UiStyle::bodyFont(), false, true, this), 1);
            m_floorPercent = new PercentBox(this);
            // The range is set before valueChanged is connected: moving the box's initial 0 into
            // the range would otherwise be stored as if the user had chosen it.
            m_floorPercent->setRange(BatteryFloor::lowestPercent, BatteryFloor::highestPercent);
            m_floorPercent->setAccessibleName(floorLabel);
            // A value typed digit by digit passes through values that are not meant.
            m_floorPercent->setKeyboardTracking(false);
            row->addWidget(m_floorPercent, 0, Qt::AlignVCenter);
            m_floorSwitch = new ToggleSwitch(floorLabel, this);
            row->addWidget(m_floorSwitch, 0, Qt::AlignVCenter);
            rulesSection->addLayout(row);
            m_floorNote = UiStyle::label(QString(), UiStyle::smallFont(), true, true, this);
            m_floorNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
            rulesSection->addWidget(m_floorNote);
            // The click goes to the rule first; noteRuleStored then records the outcome and sets
            // the switch from what the rule reports, so a click that wasn't stored doesn't linger
            // on screen.
            connect(m_floorSwitch, &ToggleSwitch::clicked, this,
                    [this](bool on) { noteRuleStored(m_rules.batteryFloor->setEnabled(on)); });
            connect(m_floorPercent, &QSpinBox::valueChanged, this, [this](int percent) {
                // A value the rule already has needs no storing, and passing it on would also
                // clear a failure message that is still being shown.
                if (percent == m_rules.batteryFloor->percent())
                    return;
                noteRuleStored(m_rules.batteryFloor->setPercent(percent));
            });
            // Brings in changes to the floor that were made anywhere else than in these rows.
            connect(m_rules.batteryFloor, &BatteryFloor::changed, this, &PreferencesView::refreshRules);
        }
        if (m_rules.sessionNotices) {
            m_notifySwitch = switchRow(
                rulesSection, text(QT_TRANSLATE_NOOP("Localizable", "Notify before a session ends")), this);
            connect(m_notifySwitch, &ToggleSwitch::clicked, this,
                    [this](bool on) { noteRuleStored(m_rules.sessionNotices->setNotifiesBeforeEnd(on)); });
        }
        outer->addLayout(rulesSection);
    }

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    auto *updates = new QVBoxLayout;
    updates->setSpacing(12);
    QFont medium = UiStyle::bodyFont();
    // Medium is indistinguishable from regular in DejaVu and other common Linux fonts.
    medium.setWeight(QFont::DemiBold);
    updates->addWidget(
        UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Updates")), medium, false, false, this));
    // The switches, the check and the notes, all hidden when this copy is updated elsewhere.
    m_updateControls = new QWidget(this);
    auto *controls = new QVBoxLayout(m_updateControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    // Both update switches, like the button and the labels below, are children of
    // `m_updateControls`, which refreshUpdater hides as a whole.
    m_checkSwitch =
        switchRow(controls, text(QT_TRANSLATE_NOOP("Localizable", "Check automatically")), m_updateControls);
    m_installSwitch = switchRow(controls, text(QT_TRANSLATE_NOOP("Localizable", "Install automatically")),
                                m_updateControls, &m_installLabel);
    m_checkButton =
        new QPushButton(text(QT_TRANSLATE_NOOP("Localizable", "Check for Updates…")), m_updateControls);
    m_checkButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    controls->addWidget(m_checkButton, 0, Qt::AlignLeft);
    m_note = UiStyle::label(QString(), UiStyle::smallFont(), true, true, m_updateControls);
    controls->addWidget(m_note);
    m_status = UiStyle::label(QString(), UiStyle::smallFont(), true, true, m_updateControls);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    controls->addWidget(m_status);
    updates->addWidget(m_updateControls);
    m_updatedElsewhere = UiStyle::label(QString(), UiStyle::smallFont(), true, true, this);
    updates->addWidget(m_updatedElsewhere);
    outer->addLayout(updates);

    connect(m_loginSwitch, &ToggleSwitch::clicked, this, &PreferencesView::setLaunchAtLogin);
    // The explicit refresh sets the switch to the session's value even if the call changes nothing
    // and so no change signal arrives.
    connect(m_activateSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        m_service.setActivateAtLaunch(on);
        refreshSession();
    });
    connect(m_openLoginItems, &QPushButton::clicked, this, [this] {
        // Nothing opened: the message line says so, and where the folder is.
        if (const Result<void, QString> opened = m_loginItems.openSettings(); !opened.ok()) {
            m_loginMessage = opened.error();
            refreshLogin();
        }
    });
    connect(m_checkSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        // With no controller there is nothing to set, and the refresh below returns the switch to
        // the value the updater reports.
        if (UpdaterController *controller = m_updater.controller())
            controller->updater().setAutomaticallyChecksForUpdates(on);
        // The switch shows the engine's setting, which reports back on its own.
        refreshUpdater();
    });
    connect(m_installSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        if (UpdaterController *controller = m_updater.controller())
            controller->updater().setAutomaticallyDownloadsUpdates(on);
        refreshUpdater();
    });
    connect(m_checkButton, &QPushButton::clicked, this, &PreferencesView::checkForUpdates);
    connect(&m_session, &AwakeSession::activateAtLaunchChanged, this, &PreferencesView::refreshSession);
    connect(&m_updater, &AppUpdater::changed, this, &PreferencesView::refreshUpdater);

    // These come last because they use the widgets built above without null checks, except for
    // those of the optional rules.
    refreshLogin();
    refreshSession();
    refreshUpdater();
    refreshRules();
}

// The login item can be changed outside the program while the panel is hidden, so its status is
// read on every show. This also drops a failure message left from an earlier attempt.
void PreferencesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshLoginStatus();
}

void PreferencesView::refreshLoginStatus()
{
    const auto status = m_loginItems.status();
    // An item waiting for approval counts as on, since it is registered; the message explains what
    // is still needed. Shown as off, the switch would invite the user to register it a second
    // time.
    m_loginEnabled =
        status == LoginItemService::Status::Enabled || status == LoginItemService::Status::RequiresApproval;
    if (status == LoginItemService::Status::RequiresApproval)
        m_loginMessage = text(PlatformWording::loginItemApproval);
    else
        m_loginMessage.reset();
    refreshLogin();
}

void PreferencesView::setLaunchAtLogin(bool enabled)
{
    // The outcome is kept until after the refresh, because refreshLoginStatus overwrites the
    // message. Reporting the error first would lose it at once.
    const Result<void, QString> changed =
        enabled ? m_loginItems.registerItem() : m_loginItems.unregisterItem();
    // Shows the status the system reports, not the one asked for: if registering fails and the
    // item is still absent, the switch goes back to off.
    refreshLoginStatus();
    if (!changed.ok()) {
        m_loginMessage = changed.error();
        refreshLogin();
    }
}

// The test is repeated here although the button is disabled when no check may start, because the
// method is public and can be called without the button.
void PreferencesView::checkForUpdates()
{
    if (!m_updater.canCheckForUpdates())
        return;
    // The old status is cleared before the check starts, so that a result from the previous check
    // isn't taken for the new one, and nothing the new check reports is wiped.
    m_updater.setStatus(QString());
    if (UpdaterController *controller = m_updater.controller())
        controller->checkForUpdates();
}

void PreferencesView::refreshLogin()
{
    m_loginSwitch->setChecked(m_loginEnabled);
    m_messageBlock->setVisible(m_loginMessage.has_value());
    m_loginMessageLabel->setText(m_loginMessage.value_or(QString()));
}

void PreferencesView::refreshSession()
{
    m_activateSwitch->setChecked(m_session.activateAtLaunch());
}

// Both rules share `m_ruleFailure`, so it holds the outcome of the latest store only: a success
// with either rule clears an earlier failure.
void PreferencesView::noteRuleStored(const Result<void, QString> &stored)
{
    m_ruleFailure = stored.ok() ? std::nullopt : std::optional<QString>(stored.error());
    refreshRules();
}

void PreferencesView::refreshRules()
{
    if (BatteryFloor *floor = m_rules.batteryFloor) {
        m_floorSwitch->setChecked(floor->enabled());
        // Without the blocker, setValue would emit valueChanged and run the handler that stores
        // the percentage, although the value has just been read from the rule.
        const QSignalBlocker quiet(m_floorPercent);
        m_floorPercent->setValue(floor->percent());
        // The percentage stays visible while the rule is off, but can only be edited once it is
        // on.
        m_floorPercent->setEnabled(floor->enabled());
        // A failed store takes precedence over the reason why the floor has no effect here; that
        // reason returns once the failure is cleared. With neither, the note is hidden.
        const std::optional<QString> note = m_ruleFailure ? m_ruleFailure : floor->inertReason();
        m_floorNote->setVisible(note.has_value());
        m_floorNote->setText(note.value_or(QString()));
    }
    if (SessionNotices *notices = m_rules.sessionNotices)
        m_notifySwitch->setChecked(notices->notifiesBeforeEnd());
}

// Sets the whole section from the updater's present state, so it can be called at any time and in
// any order. A non-empty `elsewhere` text replaces the controls; an empty one brings them back.
void PreferencesView::refreshUpdater()
{
    const QString elsewhere = m_updater.updatedElsewhere();
    m_updateControls->setVisible(elsewhere.isEmpty());
    m_updatedElsewhere->setVisible(!elsewhere.isEmpty());
    m_updatedElsewhere->setText(elsewhere);
    m_checkSwitch->setChecked(m_updater.automaticallyChecks());
    m_installSwitch->setChecked(m_updater.automaticallyInstalls());
    // Automatic installing depends on automatic checking. When checking is off, the switch and its
    // label are greyed out together, but the switch still shows the setting as the updater reports
    // it.
    m_installSwitch->setEnabled(m_updater.automaticallyChecks());
    m_installLabel->setEnabled(m_updater.automaticallyChecks());
    m_checkButton->setEnabled(m_updater.canCheckForUpdates());
    m_note->setText(
        m_updater.waitingForSession()
            ? text(QT_TRANSLATE_NOOP("Localizable", "Update ready. Waiting for your session to end."))
            : text(QT_TRANSLATE_NOOP("Localizable", "Updates install after your session ends.")));
    // An empty label would still take up a row and its spacing of 12, so it is hidden when there
    // is nothing to say.
    m_status->setVisible(!m_updater.status().isEmpty());
    m_status->setText(m_updater.status());
}

} // namespace orvane
