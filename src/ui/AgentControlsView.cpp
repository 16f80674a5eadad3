// SPDX-License-Identifier: MIT
#include "ui/AgentControlsView.h"

#include "agent/AwakeSchedule.h"
#include "agent/AwakeService.h"
#include "common/AppStrings.h"
#include "ui/AgentSetupView.h"
#include "ui/PopupPanel.h"
#include "ui/ToggleSwitch.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

using AppStrings::text;

namespace {

// Shows the agent switch and the pending schedules of an AwakeService, and hands the user's
// changes back to it. The service holds the state: its signals, and the handler of the switch,
// lead to a fresh read of it. Schedule rows are costly widgets, so they are built in batches and
// only while the view is visible; a change that comes while it is hidden drops them and marks them
// stale for the next show event. The built rows stand for the first schedules of the service's
// list, in its order, and row building relies on that. Static helpers turn a schedule into its
// title, symbol and localized date.
QLabel *symbolLabel(const QString &name, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(UiStyle::symbol(name, color, size).pixmap(size, size));
    label->setAccessibleName(QString()); // decoration only
    label->setObjectName(name);
    return label;
}

} // namespace

AgentControlsView::AgentControlsView(AwakeService &control, QWidget *parent)
    : QWidget(parent), m_control(control)
{
    const QColor secondary = UiStyle::secondaryColor(palette());
    auto *section = new QVBoxLayout(this);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(14);

    auto *mainRow = new QHBoxLayout;
    mainRow->setSpacing(10);
    mainRow->addWidget(symbolLabel(QStringLiteral("terminal"), secondary, 20, this), 0, Qt::AlignVCenter);
    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(5);
    QFont medium = UiStyle::bodyFont();
    // Medium is indistinguishable from regular in DejaVu and other common Linux fonts.
    medium.setWeight(QFont::DemiBold);
    titleLine->addWidget(
        UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Agent control")), medium, false, false, this));
    m_setupButton = new QToolButton(this);
    m_setupButton->setAutoRaise(true);
    m_setupButton->setIcon(UiStyle::symbol(QStringLiteral("info.circle"), secondary, 14));
    m_setupButton->setIconSize(QSize(14, 14));
    m_setupButton->setAccessibleName(text(QT_TRANSLATE_NOOP("Localizable", "Agent setup")));
    m_setupButton->setToolTip(text(QT_TRANSLATE_NOOP("Localizable", "Agent setup")));
    m_setupButton->setCursor(Qt::PointingHandCursor);
    // Borderless, but with a visible ring while it has the keyboard focus.
    m_setupButton->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 3px;"
                       " padding: 0px; }"
                       "QToolButton:focus { border-color: palette(highlight); }"));
    titleLine->addWidget(m_setupButton);
    titleLine->addStretch(1);
    titleBlock->addLayout(titleLine);
    titleBlock->addWidget(UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Codex, Claude Code & more")),
                                         UiStyle::smallFont(), true, false, this));
    mainRow->addLayout(titleBlock);
    mainRow->addStretch(1);
    m_switch = new ToggleSwitch(text(QT_TRANSLATE_NOOP("Localizable", "Allow agent control")), this);
    m_switch->setToolTip(text(QT_TRANSLATE_NOOP("Localizable", "Allow agent control")));
    mainRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    section->addLayout(mainRow);

    // Read once at launch: the schedules that could be read run as ever, and the user learns
    // that others were stored.
    m_unreadableNote =
        UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Some stored schedules could not be read.")),
                       UiStyle::smallFont(), true, true, this);
    m_unreadableNote->setVisible(m_control.unreadableSchedules() > 0);
    section->addWidget(m_unreadableNote);

    // Parent of the schedule rows as well as of their heading, so hiding this one widget hides the
    // whole section.
    m_scheduleBlock = new QWidget(this);
    auto *block = new QVBoxLayout(m_scheduleBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(10);
    QFont heading = UiStyle::smallFont();
    heading.setWeight(QFont::Medium);
    block->addWidget(UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Scheduled")), heading, true, false,
                                    m_scheduleBlock));
    // A layout of its own for the rows keeps them below the heading while they are deleted and
    // rebuilt.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(10);
    block->addLayout(m_rowsLayout);
    section->addWidget(m_scheduleBlock);

    // The switch is set again from the service after the request, so it shows the state the
    // service is really in, even where the request changed nothing and no signal came.
    connect(m_switch, &ToggleSwitch::clicked, this, [this](bool on) {
        m_control.setEnabled(on);
        refresh();
    });
    connect(m_setupButton, &QToolButton::clicked, this, [this] { setShowSetup(!showSetup()); });
    connect(&m_control, &AwakeService::enabledChanged, this, &AgentControlsView::refresh);
    connect(&m_control, &AwakeService::schedulesChanged, this, &AgentControlsView::schedulesChanged);
    // Signals report only later changes, so the state at construction is read here. The view is
    // not visible yet: schedulesChanged sets the block's visibility and leaves the rows stale for
    // the first showing.
    refresh();
    schedulesChanged();
}

// Null while no popup exists; the popup owns no lasting view that a caller could keep across
// showings.
AgentSetupView *AgentControlsView::setupView() const
{
    return m_setupPopup ? qobject_cast<AgentSetupView *>(m_setupPopup->content()) : nullptr;
}

void AgentControlsView::setShowSetup(bool show)
{
    // Beyond skipping repeats, this guarantees that the popup exists in the branch that closes it,
    // since a request to hide gets past here only when one is there.
    if (show == showSetup())
        return;
    if (!show) {
        m_setupPopup->close();
        return;
    }
    // Made anew at each showing, so that "Copied" never outlives the panel.
    m_setupPopup = new PopupPanel(new AgentSetupView, this);
    // Closing deletes the popup, which clears the QPointer, and showSetup() reads that pointer.
    // This also covers a popup closed by other means than setShowSetup(false).
    m_setupPopup->setAttribute(Qt::WA_DeleteOnClose);
    m_setupPopup->showAnchoredTo(m_setupButton);
}

void AgentControlsView::refresh()
{
    m_switch->setChecked(m_control.enabled());
}

void AgentControlsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The panel scrolls: more rows are built when the user scrolls near the end of those built.
    if (!m_scrollArea) {
        // The scroll area is looked for at showing because the view may be put into one only after
        // its construction. The nearest one wins, and once it is found later showings skip the
        // search, so the signals are not connected twice.
        for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
                m_scrollArea = area;
                QScrollBar *bar = area->verticalScrollBar();
                connect(bar, &QScrollBar::valueChanged, this, &AgentControlsView::growRowsNearEnd);
                // Added rows or a resized panel move the end without any scrolling, so a change of
                // range has to run the same test as a change of value.
                connect(bar, &QScrollBar::rangeChanged, this, &AgentControlsView::growRowsNearEnd);
                break;
            }
        }
    }
    // Comes after the connections above, so that the range change caused by the new rows is
    // already noticed.
    if (m_rowsStale)
        rebuildRows();
}

void AgentControlsView::schedulesChanged()
{
    m_scheduleBlock->setVisible(!m_control.schedules().isEmpty());
    // Rows are widgets: with thousands of stored schedules, building them when nobody looks (or
    // headless, where nobody ever can) held up the event loop for seconds.
    if (isVisible()) {
        rebuildRows();
        return;
    }
    // Old rows would show outdated schedules, and dropping them also resets the count, so the next
    // showing starts again with a single batch.
    qDeleteAll(m_rows);
    m_rows.clear();
    m_rowsStale = true;
}

void AgentControlsView::rebuildRows()
{
    // Taken before the rows are deleted: a user who has scrolled far down keeps as many rows as
    // were built. With 60 rows and one schedule cancelled, 60 are asked for and addRows stops at
    // the 59 that exist; with 5 rows, a full batch of 20 is asked for.
    const qsizetype shown = std::max<qsizetype>(m_rows.size(), rowBatch);
    qDeleteAll(m_rows);
    m_rows.clear();
    // Cleared before the rows are added, since growRowsNearEnd refuses to work while it is set.
    m_rowsStale = false;
    addRows(shown);
}

void AgentControlsView::addRows(qsizetype count)
{
    const QList<AwakeSchedule> &schedules = m_control.schedules();
    // Counts from the rows already built and stops at the list's end: with 45 schedules, 40 rows
    // and a count of 20, end is 45 and five rows are added.
    const qsizetype end = std::min(schedules.size(), m_rows.size() + count);
    // Rows are made after the footer's buttons: Tab would reach them only after "Quit". They
    // follow the switch above them instead, in the order they are shown.
    QWidget *previous = m_rows.isEmpty()
                            ? static_cast<QWidget *>(m_switch)
                            : m_rows.constLast()->findChild<QToolButton *>(QStringLiteral("cancel"));
    // The number of built rows serves as the index of the next schedule. That holds only while the
    // rows match the start of the list, which is why a changed list goes through rebuildRows
    // instead of being appended to.
    for (qsizetype index = m_rows.size(); index < end; ++index) {
        QWidget *row = makeRow(schedules.at(index));
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
        // Found by the object name that makeRow gives the button; the two names must stay the
        // same, as the tab order is chained through this pointer.
        auto *cancel = row->findChild<QToolButton *>(QStringLiteral("cancel"));
        QWidget::setTabOrder(previous, cancel);
        previous = cancel;
    }
}

void AgentControlsView::growRowsNearEnd()
{
    // Stale rows are left to the next show event, which rebuilds them from the start; appending to
    // them here would mix old and new schedules.
    if (!m_scrollArea || !isVisible() || m_rowsStale || m_rows.size() >= m_control.schedules().size())
        return;
    // For example, with a maximum of 900 and a viewport 400 high, a value of 500 leaves 400 and
    // builds the next batch, while 499 leaves 401 and does not.
    const QScrollBar *bar = m_scrollArea->verticalScrollBar();
    // Within one screenful of the end: the next rows are built before they come into view.
    if (bar->maximum() - bar->value() <= m_scrollArea->viewport()->height())
        addRows(rowBatch);
}

// The row belongs to the schedule block, but placing it in the rows layout and recording it in
// m_rows is left to addRows.
QWidget *AgentControlsView::makeRow(const AwakeSchedule &schedule)
{
    const QColor secondary = UiStyle::secondaryColor(palette());
    auto *row = new QWidget(m_scheduleBlock);
    row->setProperty("scheduleId", schedule.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    QLabel *symbol = symbolLabel(symbolName(schedule), secondary, 15, row);
    // Wider than the 15 pixel symbol and the same in every row, so the titles line up whatever
    // symbol a row has.
    symbol->setFixedWidth(18);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont medium = UiStyle::smallFont();
    medium.setWeight(QFont::Medium);
    QLabel *title = UiStyle::label(titleText(schedule), medium, false, false, row);
    title->setObjectName(QStringLiteral("title"));
    texts->addWidget(title);
    QLabel *date = UiStyle::label(dateText(schedule.date), UiStyle::smallFont(), true, false, row);
    date->setObjectName(QStringLiteral("date"));
    texts->addWidget(date);
    layout->addLayout(texts);
    layout->addStretch(1);

    auto *cancel = new QToolButton(row);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setFixedSize(24, 24);
    cancel->setAutoRaise(true);
    cancel->setIcon(UiStyle::symbol(QStringLiteral("xmark"), secondary, 10));
    cancel->setIconSize(QSize(10, 10));
    // Several rows each have one: a screen reader names the schedule that goes.
    cancel->setAccessibleName(AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Cancel schedule: %@, %@"),
                                                 {titleText(schedule), dateText(schedule.date)}));
    cancel->setToolTip(text(QT_TRANSLATE_NOOP("Localizable", "Cancel schedule")));
    cancel->setCursor(Qt::PointingHandCursor);
    // Copied because the click comes long after this call, when the schedule reference may no
    // longer be valid. The id also still names the right schedule after others have been added or
    // removed, which a row index would not.
    const QUuid id = schedule.id;
    // The row is not removed here; it goes when the service reports the change and
    // schedulesChanged rebuilds the rows.
    connect(cancel, &QToolButton::clicked, this, [this, id] { m_control.cancelSchedule(id); });
    layout->addWidget(cancel, 0, Qt::AlignVCenter);
    return row;
}

QString AgentControlsView::dayMonthFormat(const QLocale &locale)
{
    // The locale's long date without weekday and year, with the month abbreviated: "d. MMM" in
    // German ("18. Dez."), "MMM d" in American English, "M月d日" in Japanese; a word that only
    // leads to the year goes with it (Spanish "d 'de' MMMM 'de' yyyy").
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Matches three or four letters d, the weekday, and so leaves the day of the month, "d" or
    // "dd", in place. "dddd, MMMM d, yyyy" becomes " MMMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("\\s*,?\\s*dddd?\\s*,?\\s*"));
    // Takes along a quoted word directly before the year, the separators around it and a dot or
    // the Japanese or Korean year sign after it. From " MMMM d, yyyy" the part ", yyyy" goes, and
    // after shortening and trimming "MMM d" is left.
    static const QRegularExpression year(
        QStringLiteral("(\\s*'[^']*')?[\\s,]*y+[.\\x{5e74}\\x{b144}]?[\\s,]*"));
    format.replace(weekday, QStringLiteral(" ")).replace(year, QStringLiteral(" "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.trimmed();
    // Trimming removes only spaces; a comma left at either end once its neighbour is gone is taken
    // off here.
    static const QRegularExpression stray(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    format.remove(stray);
    // A pattern that lost its day or month, or never had one, would give a useless date, so a
    // plain fixed order replaces it.
    if (!format.contains(QLatin1Char('d')) || !format.contains(QLatin1Char('M')))
        return QStringLiteral("d MMM");
    return format;
}

QString AgentControlsView::dateText(double date, const QLocale &locale)
{
    // The date is in seconds since the epoch, with fractions. Rounding goes down to the
    // millisecond, for earlier dates too: 1.2345 becomes 1234, and -0.0005 becomes -1.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(date * 1000.0)));
    const QString datePart = locale.toString(local.date(), dayMonthFormat(locale));
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds with the separator before them, so "h:mm:ss AP" becomes "h:mm AP"; a
    // format without seconds stays as it is.
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
    timeFormat.remove(seconds);
    return datePart + QStringLiteral(", ") + locale.toString(local.time(), timeFormat.trimmed());
}

QString AgentControlsView::titleText(const AwakeSchedule &schedule)
{
    // The duration is read only for "on"; any other action, an unknown one included, is titled as
    // the end of a session.
    if (schedule.action == QLatin1String("on"))
        return AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Keep awake · %@"),
                                  {AppStrings::durationLabel(schedule.durationMinutes)});
    return text(QT_TRANSLATE_NOOP("Localizable", "End session"));
}

QString AgentControlsView::symbolName(const AwakeSchedule &schedule)
{
    // The name also becomes the label's object name in symbolLabel, so a change here alters how
    // the symbol can be found.
    return schedule.action == QLatin1String("on") ? QStringLiteral("bolt") : QStringLiteral("stop.circle");
}

} // namespace orvane
