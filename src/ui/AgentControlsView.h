// SPDX-License-Identifier: MIT
#pragma once

#include "ui/PopupPanel.h"
#include <QDateTime>
#include <QLocale>

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class AgentControl;
class AgentSetupView;

class ToggleSwitch;
struct AwakeSchedule;

/// The agent section of the control panel: the "Allow agent control" switch, the setup button
/// and, while any are pending, the schedules with a cancel button each.
class AgentControlsView : public QWidget
{
    Q_OBJECT

public:
    explicit AgentControlsView(AgentControl &control, QWidget *parent = nullptr);

    bool showSetup() const { return m_setupPopup != nullptr; }
    void setShowSetup(bool show);

    ToggleSwitch *enabledSwitch() const { return m_switch; }
    QToolButton *setupButton() const { return m_setupButton; }
    AgentSetupView *setupView() const;
    /// The schedule block; hidden while no schedule is pending.
    QWidget *scheduleBlock() const { return m_scheduleBlock; }
    /// One row per pending schedule, in list order.
    QList<QWidget *> scheduleRows() const { return m_rows; }

    /// How a schedule's date is shown: abbreviated month, day, hour and minute in `locale`, in
    /// local time, without year or seconds.
    static QString dateText(double date, const QLocale &locale = QLocale());
    /// Title of a schedule row: "Keep awake · <duration>" for "on", else "End session".
    static QString titleText(const AwakeSchedule &schedule);
    /// Symbol of a schedule row: "bolt" for "on", else "stop.circle".
    static QString symbolName(const AwakeSchedule &schedule);

private:
    void refresh();
    void rebuildRows();
    QWidget *makeRow(const AwakeSchedule &schedule);

    AgentControl &m_control;
    ToggleSwitch *m_switch;
    QToolButton *m_setupButton;
    QWidget *m_scheduleBlock;
    QVBoxLayout *m_rowsLayout;
    QList<QWidget *> m_rows;
    QPointer<PopupPanel> m_setupPopup;
};

} // namespace orvane
