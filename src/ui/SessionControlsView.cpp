// SPDX-License-Identifier: MIT
#include "ui/SessionControlsView.h"

#include "agent/AwakeService.h"

#include "common/AppStrings.h"
#include "common/Clock.h"
#include "common/PlatformWording.h"
#include "session/AwakeSession.h"
#include "ui/ToggleSwitch.h"
#include "ui/UiStyle.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

using AppStrings::text;

namespace {

constexpr const char *pickerName = "durationPicker";

/// The duration picker as assistive technologies see it. Qt's own combo box on Linux gives its
/// current entry as its name, so a screen reader said "15 minutes" and never "Keep awake for":
/// here the name is the label, the value is the entry, and the list is its one child.
class DurationPickerAccessible : public QAccessibleWidget
{
public:
    explicit DurationPickerAccessible(QComboBox *picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && !picker()->accessibleName().isEmpty())
            return picker()->accessibleName();
        if (kind == QAccessible::Name || kind == QAccessible::Value)
            return picker()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = picker()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == picker()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (picker()->view()->isVisible())
            picker()->hidePopup();
        else
            picker()->showPopup();
    }

private:
    QComboBox *picker() const { return static_cast<QComboBox *>(object()); }
};

QAccessibleInterface *durationPickerAccessible(const QString &key, QObject *object)
{
    if (key != QLatin1String("QComboBox") || !object || object->objectName() != QLatin1String(pickerName))
        return nullptr;
    return new DurationPickerAccessible(static_cast<QComboBox *>(object));
}

} // namespace

// Shows the state of the session and passes the user's choices on to it. The button, the picker
// and the display switch each call the session; refresh then reads all the shown values back from
// it, so no widget holds a state of its own that counts. The session's changed signal leads to the
// same refresh, which covers changes made elsewhere. Return and Enter reach the button through
// keyPressEvent and handleReturn. StatusDot only stores a flag and paints itself from it.
StatusDot::StatusDot(QWidget *parent) : QWidget(parent)
{
    setFixedSize(6, 6);
}

void StatusDot::setActive(bool active)
{
    m_active = active;
    // Only queues a repaint; the colour is chosen in paintEvent.
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read from the palette at each paint, so the dot follows a change of theme without being
    // told.
    QColor color = m_active ? UiStyle::activeColor(palette()) : UiStyle::secondaryColor(palette());
    if (!m_active)
        color.setAlphaF(0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(rect()));
}

SessionControlsView::SessionControlsView(AwakeService &service, QWidget *parent)
    : QWidget(parent), m_service(service), m_session(service.session())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);

    auto *first = new QVBoxLayout;
    first->setSpacing(10);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_dot = new StatusDot(this);
    m_statusLabel = UiStyle::label(QString(), UiStyle::bodyFont(), false, false, this);
    m_remainingLabel = UiStyle::label(QString(), UiStyle::smallFont(), true, false, this);
    // Digits keep their width in the usual desktop fonts, so the countdown does not jitter; a
    // minimum width keeps the row from reflowing as the text shortens.
    m_remainingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    statusRow->addWidget(m_remainingLabel, 0, Qt::AlignVCenter);
    first->addLayout(statusRow);

    m_mainButton = new QPushButton(this);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    m_mainButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_mainButton->setCursor(Qt::PointingHandCursor);
    QFont buttonFont = UiStyle::bodyFont();
    buttonFont.setPointSizeF(buttonFont.pointSizeF() + 0.5);
    buttonFont.setWeight(QFont::DemiBold);
    m_mainButton->setFont(buttonFont);
    const QColor accent = UiStyle::accentColor();
    m_mainButton->setStyleSheet(
        QStringLiteral("QPushButton#mainButton { background-color: %1; color: white; border: 1px solid %2;"
                       " border-radius: 6px; padding: 6px 9px; outline: none; }"
                       "QPushButton#mainButton:hover { background-color: %3; }"
                       "QPushButton#mainButton:pressed { background-color: %2; }"
                       // One ring for the focus, no dotted rectangle inside it as well.
                       "QPushButton#mainButton:focus { border: 2px solid palette(highlight); }")
            .arg(accent.name(), accent.darker(125).name(), accent.darker(110).name()));
    m_mainButton->setIconSize(QSize(14, 14));
    first->addWidget(m_mainButton);
    outer->addLayout(first);

    auto *second = new QVBoxLayout;
    second->setSpacing(12);
    auto *durationRow = new QHBoxLayout;
    durationRow->setSpacing(0);
    auto *durationLabel = UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Keep awake for")),
                                         UiStyle::bodyFont(), false, false, this);
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(durationPickerAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled)
    m_durationPicker = new QComboBox(this);
    m_durationPicker->setObjectName(QLatin1String(pickerName));
    m_durationPicker->setFont(UiStyle::bodyFont());
    m_durationPicker->setAccessibleName(text(QT_TRANSLATE_NOOP("Localizable", "Keep awake for")));
    m_durationPicker->setToolTip(
        text(QT_TRANSLATE_NOOP("Localizable", "Changing the duration restarts the timer.")));
    for (int minutes : AwakeSession::durationOptions)
        m_durationPicker->addItem(AppStrings::durationLabel(minutes), minutes);
    // 155 wide at most, unless the longest entry needs more (German "Bis zum Ausschalten" at
    // larger sizes): an entry cut to "Bis zum Ausscha" says nothing.
    m_durationPicker->setMinimumWidth(m_durationPicker->sizeHint().width());
    m_durationPicker->setMaximumWidth(std::max(155, m_durationPicker->sizeHint().width()));
    m_durationPicker->installEventFilter(this);
    m_durationPicker->view()->installEventFilter(this);
    durationRow->addWidget(durationLabel);
    durationRow->addSpacing(12);
    durationRow->addStretch(1);
    durationRow->addWidget(m_durationPicker);
    second->addLayout(durationRow);

    auto *displayRow = new QHBoxLayout;
    displayRow->setSpacing(0);
    auto *displayLabel = UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Keep display awake")),
                                        UiStyle::bodyFont(), false, false, this);
    m_displaySwitch = new ToggleSwitch(text(QT_TRANSLATE_NOOP("Localizable", "Keep display awake")), this);
    displayRow->addWidget(displayLabel);
    displayRow->addStretch(1);
    displayRow->addWidget(m_displaySwitch);
    second->addLayout(displayRow);
    outer->addLayout(second);

    connect(m_mainButton, &QPushButton::clicked, this, [this] { m_service.toggle(m_session.clock().now()); });

    connect(m_durationPicker, &QComboBox::activated, this, &SessionControlsView::pickDuration);
    connect(m_displaySwitch, &ToggleSwitch::clicked, this, &SessionControlsView::flipDisplay);
    connect(&m_session, &AwakeSession::changed, this, &SessionControlsView::refresh);
    connect(&m_service, &AwakeService::processHoldsChanged, this, &SessionControlsView::refresh);
    refresh();
}

QString SessionControlsView::remainingText(const AwakeSession &session, const AwakeService *service,
                                           const QString &firstName)
{
    // An end time says more than the processes: it comes first, whatever they do.
    if (!service || service->processHolds().isEmpty() || session.deadline())
        return session.remainingText();
    const QList<ProcessHold> &holds = service->processHolds();
    const QString name = firstName.isNull() ? holds.first().name : firstName;
    if (holds.size() == 1)
        return AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "While %@ runs"), {name});
    return AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "While %@ and %d more run"),
                              {name, int(holds.size() - 1)});
}

void SessionControlsView::showRemaining(const QString &remaining)
{
    // A process's name can be long: it is shortened to what fits beside the status, and the
    // whole text is the tooltip.
    m_remaining = remaining;
    QString shown = remaining;
    // From where the status ends to where the row does.
    const int room = contentsRect().right() - m_statusLabel->geometry().right() - 2 * 6;
    const QFontMetrics metrics = m_remainingLabel->fontMetrics();
    if (isVisible() && room > 0 && !m_service.processHolds().isEmpty() &&
        metrics.horizontalAdvance(remaining) > room) {
        const QString name = m_service.processHolds().first().name;
        const int rest = metrics.horizontalAdvance(remainingText(m_session, &m_service, QStringLiteral("")));
        shown = remainingText(m_session, &m_service,
                              metrics.elidedText(name, Qt::ElideRight, std::max(room - rest, 0)));
        if (metrics.horizontalAdvance(shown) > room)
            shown = metrics.elidedText(shown, Qt::ElideRight, room);
    }
    m_remainingLabel->setText(shown);
    m_remainingLabel->setToolTip(shown == remaining ? QString() : remaining);
}

void SessionControlsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    showRemaining(m_remaining);
}

void SessionControlsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showRemaining(m_remaining);
}

void SessionControlsView::refresh()
{
    const bool active = m_session.isActive();
    m_dot->setActive(active);
    m_statusLabel->setText(active ? text(PlatformWording::statusAwake)
                                  : text(QT_TRANSLATE_NOOP("Localizable", "Ready when you are")));
    m_remainingLabel->setVisible(active);
    showRemaining(active ? remainingText(m_session, &m_service) : QString());
    m_mainSymbol = active ? QStringLiteral("stop.fill") : QStringLiteral("bolt.fill");
    m_mainButton->setText(active ? text(QT_TRANSLATE_NOOP("Localizable", "End session"))
                                 : text(PlatformWording::keepAwakeButton));
    m_mainButton->setIcon(UiStyle::symbol(m_mainSymbol, Qt::white, 14));

    {
        const QSignalBlocker blocker(m_durationPicker);
        m_durationPicker->setCurrentIndex(m_durationPicker->findData(m_session.durationMinutes()));
    }
    m_displaySwitch->setChecked(m_session.keepDisplayAwake());
    const QString help = text(m_session.keepDisplayAwake() ? PlatformWording::displayAwakeHelp
                                                           : PlatformWording::displayRestsHelp);
    m_displaySwitch->setToolTip(help);
    m_displaySwitch->setAccessibleDescription(help);
}

bool SessionControlsView::handleReturn(QKeyEvent *event)
{
    // A key event, not a window-wide shortcut: Return in the open drop-down (a window of its own)
    // only chooses there, while every control of the panel that has no use for Return passes it
    // on to here.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad arrives with KeypadModifier set, so that one is masked out.
    // Shift+Return keeps its Shift bit and is refused.
    if (!isReturn || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Goes through the button, so the key takes the same path as the mouse. A disabled button
    // ignores click(), but the key still counts as handled.
    m_mainButton->click();
    return true;
}

void SessionControlsView::keyPressEvent(QKeyEvent *event)
{
    // The base class ignores the event, which lets it travel on to the parent widget.
    if (!handleReturn(event))
        QWidget::keyPressEvent(event);
}

bool SessionControlsView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_durationPicker->view())
        return filterListKey(key) || QWidget::eventFilter(watched, event);
    if (watched == m_durationPicker && type == QEvent::KeyPress && m_keyClosingList != 0 &&
        key->key() == m_keyClosingList) {
        // The rest of the key press that closed the list: Return would start a session, Space
        // open the list again, Escape close the whole panel.
        m_keyClosingList = 0;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool SessionControlsView::filterListKey(QKeyEvent *event)
{
    QAbstractItemView *list = m_durationPicker->view();
    if (!list->isVisible())
        return false;
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool closes = (modifiers == Qt::NoModifier &&
                         (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
                          key == Qt::Key_Space || key == Qt::Key_F4)) ||
                        (modifiers == Qt::AltModifier && (key == Qt::Key_Up || key == Qt::Key_Down));
    if (!closes)
        return false;
    // Real key events first ask whether the key is a shortcut: the list closes at that question,
    // and the key press itself then goes to the picker, which no longer has a list to give it to.
    m_keyClosingList = key;
    QMetaObject::invokeMethod(
        this, [this] { m_keyClosingList = 0; }, Qt::QueuedConnection);
    if (key != Qt::Key_Space || event->type() != QEvent::KeyPress)
        return false;
    // Space chooses, as Return does (the list itself would only mark the entry).
    const QModelIndex current = list->currentIndex();
    m_durationPicker->hidePopup();
    m_keyClosingList = 0;
    if (current.isValid()) {
        m_durationPicker->setCurrentIndex(current.row());
        pickDuration(current.row());
    }
    return true;
}

void SessionControlsView::pickDuration(int index)
{
    const int minutes = m_durationPicker->itemData(index).toInt();
    m_service.chooseDuration(minutes, m_session.clock().now());
    refresh();
}

void SessionControlsView::flipDisplay(bool value)
{
    m_service.chooseKeepDisplayAwake(value);
    // A refused change leaves the property as it was; show that, not the click.
    refresh();
}

} // namespace orvane
