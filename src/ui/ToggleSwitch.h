// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>

namespace orvane {

/// An on/off switch in the small control size, drawn as a track with a sliding knob. Checkable;
/// its accessible name is its label, which is not drawn.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString &accessibleLabel, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    /// The margin around the track, where the focus ring is drawn.
    static constexpr int ringRoom = 3;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace orvane
