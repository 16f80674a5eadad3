// SPDX-License-Identifier: MIT
#pragma once

#include "ui/PopupPanel.h"
#include <QDateTime>
#include <QLocale>

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QScrollArea;
class QShowEvent;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class AwakeService;
class AgentSetupView;

class ToggleSwitch;
struct AwakeSchedule;

/// The agent section of the control panel: the "Allow agent control" switch, the setup button
/// and, while any are pending, the schedules with a cancel button each.
class AgentControlsView : public QWidget
{
    Q_OBJECT

public:
    explicit AgentControlsView(AwakeService &control, QWidget *parent = nullptr);

    bool showSetup() const { return m_setupPopup != nullptr; }
    void setShowSetup(bool show);

    ToggleSwitch *enabledSwitch() const { return m_switch; }
    QToolButton *setupButton() const { return m_setupButton; }
    AgentSetupView *setupView() const;
    /// The schedule block; hidden while no schedule is pending.
    QWidget *scheduleBlock() const { return m_scheduleBlock; }
    /// Says that some stored schedules could not be read; shown only then.
    QLabel *unreadableNote() const { return m_unreadableNote; }
    /// The rows built so far, in list order: one per pending schedule from the first on, as far
    /// as the panel shows them. None while the view is hidden.
    QList<QWidget *> scheduleRows() const { return m_rows; }
    /// Rows built at a time: the first showing builds this many, and scrolling near the end of
    /// the built rows builds as many more.
    static constexpr int rowBatch = 20;

    /// How a schedule's date is shown: abbreviated month, day, hour and minute in `locale`, in
    /// local time, without year or seconds.
    static QString dateText(double date, const QLocale &locale = QLocale());
    /// The pattern of day and month without year in `locale`, month abbreviated.
    static QString dayMonthFormat(const QLocale &locale);
    /// Title of a schedule row: "Keep awake · <duration>" for "on", else "End session".
    static QString titleText(const AwakeSchedule &schedule);
    /// Symbol of a schedule row: "bolt" for "on", else "stop.circle".
    static QString symbolName(const AwakeSchedule &schedule);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void schedulesChanged();
    void rebuildRows();
    void addRows(qsizetype count);
    void growRowsNearEnd();
    QWidget *makeRow(const AwakeSchedule &schedule);

    AwakeService &m_control;
    ToggleSwitch *m_switch;
    QToolButton *m_setupButton;
    QWidget *m_scheduleBlock;
    QLabel *m_unreadableNote;
    QVBoxLayout *m_rowsLayout;
    QList<QWidget *> m_rows;
    /// The schedules changed while the rows were not shown: they are built at the next showing.
    bool m_rowsStale = true;
    QPointer<QScrollArea> m_scrollArea;
    QPointer<PopupPanel> m_setupPopup;
};

} // namespace orvane
