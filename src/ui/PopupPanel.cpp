// SPDX-License-Identifier: MIT
#include "ui/PopupPanel.h"

#include "common/AppStrings.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace orvane {

PopupPanel::PopupPanel(QWidget *content, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_content(content),
      m_announcedState(QGuiApplication::applicationState())
{
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(content);
    content->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window && window == windowHandle())
            m_hadFocus = true;
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { m_announcedState = state; });
}

void PopupPanel::setContent(QWidget *content)
{
    // Without this check, passing the present content again would delete the widget that is about
    // to be added.
    if (content == m_content)
        return;
    // Deleting the old widget also removes it from the layout. The new one must not be null, and
    // the layout makes it a child of this panel.
    delete m_content;
    m_content = content;
    m_layout->addWidget(content);
    content->installEventFilter(this);
}

QRect PopupPanel::deviceGeometry(const QRect &geometry, qreal scale, QPoint screenOrigin)
{
    // Qt scales a window's position from the screen's origin and its size on its own, rounding
    // each: at 1.25 a 342-point panel at x 751 becomes 428 pixels at 939, one past 1366.
    const QPoint position = screenOrigin + (geometry.topLeft() - screenOrigin) * scale;
    return QRect(position, geometry.size() * scale);
}

QPoint PopupPanel::placement(const QSize &size, const QRect &anchor, const QRect &available, qreal scale,
                             QPoint screenOrigin)
{
    // An empty anchor stands for a point: the panel's left edge goes there, 4 below its top.
    // Otherwise the panel is centred under the anchor with a gap of 4.
    QPoint pos(anchor.isEmpty() ? anchor.left() : anchor.center().x() - size.width() / 2,
               anchor.isEmpty() ? anchor.top() + 4 : anchor.bottom() + 1 + 4);
    // Flips above the anchor if the panel would pass the lower edge and fits above. With an anchor
    // from 700 to 730, a height of 200 and an area ending at 768, y = 734 would reach 934, so y
    // becomes 700 - 4 - 200 = 496.
    if (!anchor.isEmpty() && pos.y() + size.height() > available.bottom() + 1 &&
        anchor.top() - 4 - size.height() >= available.top())
        pos.setY(anchor.top() - 4 - size.height());
    if (available.isValid()) {
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp requires. A panel wider than the area therefore starts at its left edge.
        pos.setX(std::clamp(pos.x(), available.left(),
                            std::max(available.left(), available.right() + 1 - size.width())));
        pos.setY(std::clamp(pos.y(), available.top(),
                            std::max(available.top(), available.bottom() + 1 - size.height())));
        // The edge of the area in device pixels: whole pixels that lie inside it.
        const QPoint edge(
            screenOrigin.x() + int(std::floor((available.right() + 1 - screenOrigin.x()) * scale)),
            screenOrigin.y() + int(std::floor((available.bottom() + 1 - screenOrigin.y()) * scale)));
        // Steps back until the rounded pixels fit. At scale 1.25 with an edge of 1366, x = 751
        // ends at 939 + 428 = 1367; x = 750 ends at 938 + 428 = 1366 and stays.
        while (pos.x() > available.left() &&
               deviceGeometry(QRect(pos, size), scale, screenOrigin).right() + 1 > edge.x())
            pos.rx() -= 1;
        while (pos.y() > available.top() &&
               deviceGeometry(QRect(pos, size), scale, screenOrigin).bottom() + 1 > edge.y())
            pos.ry() -= 1;
    }
    return pos;
}

void PopupPanel::fitContent(int maxHeight, int maxWidth)
{
    m_maxHeight = maxHeight;
    m_maxWidth = maxWidth;
    // A layout sized by its size hint guesses the wrapping of long texts and can cut their first
    // and last lines (German, larger fonts); heightForWidth at the panel's real width does not.
    const int width = m_content->minimumWidth() == m_content->maximumWidth() ? m_content->maximumWidth()
                                                                             : m_content->sizeHint().width();
    int height = m_content->minimumHeight() == m_content->maximumHeight() ? m_content->maximumHeight() : -1;
    if (height < 0 && m_content->hasHeightForWidth())
        height = m_content->heightForWidth(width);
    if (height < 0)
        height = m_content->sizeHint().height();
    height = std::max(height, m_content->minimumSizeHint().height());
    const int frame = 2 * frameWidth();
    // A limit of 0 means none. The limits apply to the outer size: with 600 allowed and a frame of
    // 2 in total, the content gets at most 598.
    if (maxHeight > 0)
        height = std::min(height, maxHeight - frame);
    setFixedSize(maxWidth > 0 ? std::min(width + frame, maxWidth) : width + frame, height + frame);
}

bool PopupPanel::eventFilter(QObject *watched, QEvent *event)
{
    // A panel that grows while shown (a message that appears, a schedule that arrives) gets the
    // room it needs, where it is.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && isVisible())
        refit();
    return QFrame::eventFilter(watched, event);
}

bool PopupPanel::event(QEvent *event)
{
    // A panel of fixed size that changes it (the control panel as a session starts) reaches the
    // popup only as a request to lay out again: without a new size, its right edge and its footer
    // were cut off.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        refit();
    return QFrame::event(event);
}

void PopupPanel::showEvent(QShowEvent *event)
{
    m_hadFocus = QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == windowHandle();
    QFrame::showEvent(event);
}

void PopupPanel::closeEvent(QCloseEvent *event)
{
    // Qt closes every popup as the application stops being active, before it announces the new
    // state. On X11 it decides so 400 ms after the window that had the focus went away, unless
    // another one has it by then: a popup opened within that time (the window mode's window, or
    // another window of ours, just closed) that had not got the focus yet (a loaded machine) was
    // closed again at once. That news is older than the popup; it stays.
    const bool leavingTheApplication = QGuiApplication::applicationState() != Qt::ApplicationActive &&
                                       m_announcedState == Qt::ApplicationActive;
    if (windowType() == Qt::Popup && leavingTheApplication && !m_hadFocus) {
        event->ignore();
        return;
    }
    QFrame::closeEvent(event);
}

void PopupPanel::refit()
{
    if (m_refitPending)
        return;
    m_refitPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refitPending = false;
            const QSize before = size();
            fitContent(m_maxHeight, m_maxWidth);
            // Grown, it is placed again for its anchor, so that it stays on the screen.
            if (size() != before && isVisible() && windowType() == Qt::Popup && m_available.isValid())
                place();
        },
        Qt::QueuedConnection);
}

void PopupPanel::showNear(const QRect &anchor, const QRect &available)
{
    m_anchor = anchor;
    m_available = available;
    fitContent(available.isValid() ? available.height() : 0, available.isValid() ? available.width() : 0);
    place();
    show();
    activateWindow();
}

void PopupPanel::place()
{
    const QScreen *screen = m_available.isValid() ? QGuiApplication::screenAt(m_available.center()) : nullptr;
    move(screen ? placement(size(), m_anchor, m_available, screen->devicePixelRatio(),
                            screen->geometry().topLeft())
                : placement(size(), m_anchor, m_available));
}

void PopupPanel::showAt(const QPoint &position, const QRect &available)
{
    // The offset of 4 cancels the gap placement() adds below an empty anchor, so the panel's
    // corner lands on the position itself, unless the area forces it elsewhere.
    showNear(QRect(position - QPoint(0, 4), QSize()), available);
}

void PopupPanel::setWindowMode(bool window)
{
    const bool visible = isVisible();
    // A new kind of window gets a new window: Qt would otherwise keep taking the popup for the
    // focused window that it was (it learns that the window lost the focus only 400 ms after it
    // went), and close it as soon as it learnt.
    if (testAttribute(Qt::WA_WState_Created) && (windowType() == Qt::Popup) == window)
        destroy();
    // As a window it keeps its fixed size: a maximise button (weston, KWin) had nothing to do.
    setWindowFlags(window ? Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                          : Qt::Popup | Qt::FramelessWindowHint);
    setFrameShape(window ? QFrame::NoFrame : QFrame::StyledPanel);
    setWindowTitle(window ? AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "Orvane")) : QString());
    if (visible)
        show();
}

void PopupPanel::showAnchoredTo(QWidget *anchor)
{
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    showNear(global, screen ? screen->availableGeometry() : QRect());
}

void PopupPanel::mousePressEvent(QMouseEvent *event)
{
    // Emitted ahead of the base handler, which closes a popup on an outside press; listeners thus
    // hear of the press before closed().
    if (isWindow() && windowType() == Qt::Popup && !rect().contains(event->position().toPoint()))
        Q_EMIT pressedOutside();
    QFrame::mousePressEvent(event);
}

void PopupPanel::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace orvane
