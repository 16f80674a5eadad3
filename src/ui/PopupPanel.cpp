// SPDX-License-Identifier: MIT
#include "ui/PopupPanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace orvane {

PopupPanel::PopupPanel(QWidget *content, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_content(content)
{
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->addWidget(content);
}

void PopupPanel::setContent(QWidget *content)
{
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    m_layout->addWidget(content);
}

QPoint PopupPanel::placement(const QSize &size, const QRect &anchor, const QRect &available)
{
    QPoint pos(anchor.isEmpty() ? anchor.left() : anchor.center().x() - size.width() / 2,
               anchor.isEmpty() ? anchor.top() + 4 : anchor.bottom() + 1 + 4);
    if (!anchor.isEmpty() && pos.y() + size.height() > available.bottom() + 1 &&
        anchor.top() - 4 - size.height() >= available.top())
        pos.setY(anchor.top() - 4 - size.height());
    if (available.isValid()) {
        pos.setX(std::clamp(pos.x(), available.left(),
                            std::max(available.left(), available.right() + 1 - size.width())));
        pos.setY(std::clamp(pos.y(), available.top(),
                            std::max(available.top(), available.bottom() + 1 - size.height())));
    }
    return pos;
}

void PopupPanel::showNear(const QRect &anchor, const QRect &available)
{
    adjustSize();
    const QSize size = sizeHint().expandedTo(minimumSize());
    resize(size);
    move(placement(size, anchor, available));
    show();
    activateWindow();
}

void PopupPanel::showAnchoredTo(QWidget *anchor)
{
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    showNear(global, screen ? screen->availableGeometry() : QRect());
}

void PopupPanel::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace orvane
