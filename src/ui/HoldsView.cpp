// SPDX-License-Identifier: MIT
#include "ui/HoldsView.h"

#include "common/AppStrings.h"
#include "ui/UiStyle.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace orvane {

using AppStrings::format;
using AppStrings::text;

namespace {

QLabel *rowLabel(const QString &content, const QFont &font, QWidget *parent)
{
    QLabel *label = UiStyle::label(content, font, false, true, parent);
    // Reasons come from other programs: never rich text.
    label->setTextFormat(Qt::PlainText);
    // Lets the user copy a program's name or process number out of the row.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

HoldsView::HoldsView(std::shared_ptr<HoldReader> reader, std::function<double()> now, QWidget *parent)
    : QWidget(parent), m_reader(std::move(reader)), m_now(std::move(now))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_toggle = new QToolButton(this);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setFont(UiStyle::smallFont());
    m_toggle->setCursor(Qt::PointingHandCursor);
    UiStyle::makeSecondary(m_toggle);
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_body = new QWidget(this);
    m_rows = new QVBoxLayout(m_body);
    m_rows->setContentsMargins(8, 0, 0, 0);
    m_rows->setSpacing(8);
    layout->addWidget(m_body);
    const QString title = text(QT_TRANSLATE_NOOP("Localizable", "Who keeps the computer awake"));
    m_toggle->setText(title);
    m_toggle->setAccessibleName(title);
    // Expanding shows the list of the last read and starts no new one; only refresh() reads.
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    rebuild();
}

void HoldsView::refresh()
{
    // One read runs at a time. Calls made meanwhile are merged: three of them during one read lead
    // to a single further read, started by received().
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    // The global pool is waited for when the application ends; the reader lives as long as a read
    // that uses it, and the answer goes only to a view that still exists.
    const QPointer<HoldsView> self(this);
    QThreadPool::globalInstance()->start([self, reader = m_reader] {
        HoldList list = reader->read();
        // The call is queued to the application object because the view may be gone when the read
        // ends. It runs on the main thread, where widgets are deleted too, so the view cannot
        // vanish between the check of `self` and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, list = std::move(list)] {
                if (self)
                    self->received(list);
            },
            Qt::QueuedConnection);
    });
}

void HoldsView::received(const HoldList &list)
{
    // Cleared before the follow-up below; otherwise refresh() would take the finished read for a
    // running one and only set the flag again.
    m_reading = false;
    m_list = list;
    rebuild();
    Q_EMIT listShown();
    if (std::exchange(m_readAgain, false))
        refresh();
}

void HoldsView::setExpanded(bool expanded)
{
    m_expanded = expanded;
    rebuild();
}

QStringList HoldsView::rowTexts() const
{
    // Collected from the row widgets themselves, so the result is empty while the section is
    // collapsed.
    QStringList texts;
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget *row = m_rows->itemAt(i)->widget();
        if (!row)
            continue;
        QStringList lines;
        for (const QLabel *label : row->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            lines << label->text();
        texts << lines.join(QLatin1Char('\n'));
    }
    return texts;
}

void HoldsView::rebuild()
{
    m_toggle->setArrowType(m_expanded ? Qt::DownArrow : Qt::RightArrow);
    m_toggle->setIconSize(QSize(8, 8));
    // Collapsed, a new list changes nothing on screen: a panel that is being opened as the answer
    // comes is not laid out again under the window system's feet.
    if (!m_expanded && !m_body->isVisible() && !m_rows->count())
        return;

    // takeAt() only detaches an item, so the item and its row widget are both deleted here; the
    // row takes its labels with it. This happens before the test for the collapsed state, so a
    // collapsed section keeps no rows.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_body->setVisible(m_expanded);
    if (!m_expanded)
        return;

    const QColor red = UiStyle::errorColor(palette());
    const auto addRow = [this](const QList<QLabel *> &labels) {
        auto *row = new QWidget(m_body);
        auto *layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        for (QLabel *label : labels) {
            label->setParent(row);
            layout->addWidget(label);
        }
        m_rows->addWidget(row);
    };
    // The unreachable bus is tested first: its note replaces the whole list, even if some holds
    // were found.
    if (!m_list.systemBusReachable || m_list.holds.isEmpty()) {
        QLabel *note = rowLabel(
            !m_list.systemBusReachable
                ? text(QT_TRANSLATE_NOOP("Localizable", "The system's list of holds cannot be read."))
                : text(QT_TRANSLATE_NOOP("Localizable", "Nothing keeps the computer awake.")),
            UiStyle::smallFont(), m_body);
        UiStyle::makeSecondary(note);
        addRow({note});
        return;
    }
    // Taken once, so that all rows are measured against the same moment.
    const double now = m_now();
    for (const Hold &hold : std::as_const(m_list.holds)) {
        QString who = hold.who.isEmpty() ? QStringLiteral("?") : hold.who;
        if (hold.orvane)
            who += QLatin1Char(' ') + Holds::orvaneMarker(hold);
        // The second line of a row: action, then reason, then program and process, each left out
        // when unknown. Reason "Copying\nfiles" from program "backup" with pid 4211 gives the
        // action followed by " · Copying files · backup, pid 4211". Line breaks in a reason become
        // spaces, so it cannot add lines of its own.
        QStringList details{Holds::actionText(hold)};
        if (!hold.why.isEmpty())
            details << QString(hold.why).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (hold.pid != 0)
            details << (hold.program.isEmpty()
                            ? QStringLiteral("pid %1").arg(hold.pid)
                            : QStringLiteral("%1, pid %2").arg(hold.program).arg(hold.pid));
        QList<QLabel *> labels{rowLabel(who, UiStyle::bodyFont(), m_body),
                               rowLabel(details.join(QStringLiteral(" · ")), UiStyle::smallFont(), m_body)};
        UiStyle::makeSecondary(labels.last());
        // An empty text means no warning, and the row then has two labels instead of three.
        if (const QString forgotten = Holds::forgottenText(hold, now); !forgotten.isEmpty()) {
            QLabel *warning = rowLabel(forgotten, UiStyle::smallFont(), m_body);
            QPalette warningPalette = warning->palette();
            warningPalette.setColor(QPalette::WindowText, red);
            warning->setPalette(warningPalette);
            labels << warning;
        }
        addRow(labels);
    }
}

} // namespace orvane
