// SPDX-License-Identifier: MIT
#include "ui/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>

namespace orvane {

// Paints a checkable button as a switch and leaves clicks, keys and the checked state to
// QAbstractButton. Painting reads the state, the focus and the palette afresh each time, so
// nothing is stored here.
ToggleSwitch::ToggleSwitch(const QString &accessibleLabel, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setAccessibleName(accessibleLabel);
    setText(accessibleLabel);
    // Focus comes by Tab but not by a mouse click, so clicking does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    // A 32 x 18 track with room around it for the focus ring.
    return {32 + 2 * ringRoom, 18 + 2 * ringRoom};
}

bool ToggleSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    // The ring keeps a gap of the panel's colour to the track: drawn against it, it vanished into
    // a track that is on, which has the ring's colour.
    const QRectF track = QRectF(rect()).adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom);
    const qreal radius = track.height() / 2;

    // An unchecked track stands off the panel's background in either theme.
    const QColor window = pal.color(QPalette::Window);
    QColor trackColor = isChecked()                 ? pal.color(QPalette::Highlight)
                        : window.lightness() >= 128 ? window.darker(125)
                                                    : window.lighter(210);
    if (!isEnabled())
        trackColor.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobSize = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knobSize : track.left() + 2;
    QColor knob = Qt::white;
    if (!isEnabled())
        knob.setAlphaF(0.7);
    painter.setBrush(knob);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knobSize, knobSize));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(pal.color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius + ringRoom - 0.75,
                                radius + ringRoom - 0.75);
    }
}

} // namespace orvane
