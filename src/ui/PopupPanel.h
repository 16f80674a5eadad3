// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QPointer>

class QVBoxLayout;

namespace orvane {

/// A frameless popup that hosts one panel and closes when the user clicks elsewhere. A click that
/// closes it is not passed on, so a click on the button that opened it only closes it. It also
/// closes when the user moves on to another application, once it has had the focus.
class PopupPanel : public QFrame
{
    Q_OBJECT

public:
    explicit PopupPanel(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    /// Replaces the hosted panel; the old one is deleted.
    void setContent(QWidget *content);

    /// Shows the popup under `anchor` (above it when there is no room below), inside the screen.
    void showAnchoredTo(QWidget *anchor);
    /// Shows the popup under the global rectangle `anchor` (or at `anchor`'s top left when it is
    /// empty), clamped to `available`.
    void showNear(const QRect &anchor, const QRect &available);

    /// Shows the popup with its top left at `position`, moved inside `available`.
    void showAt(const QPoint &position, const QRect &available);
    /// An ordinary window titled "Orvane" instead of a popup (for desktops with no tray), or back.
    void setWindowMode(bool window);
    /// Sizes the popup to its panel: the panel's fixed width, and the height its text needs at
    /// that width (wrapped lines included); at most `maxHeight` and `maxWidth` when positive.
    void fitContent(int maxHeight = 0, int maxWidth = 0);

    /// Where a popup of `size` goes for the given anchor and screen area: below the anchor,
    /// else above it, centred on it, then moved inside `available`. At a fractional `scale`
    /// (the screen's device pixels per point; its top left at `screenOrigin`) it stays inside in
    /// device pixels too, where the rounding of position and size can add one.
    static QPoint placement(const QSize &size, const QRect &anchor, const QRect &available, qreal scale = 1.0,
                            QPoint screenOrigin = {});
    /// The rectangle in device pixels that a window at `geometry` takes on a screen with `scale`
    /// whose top left is at `screenOrigin` (the same point in points and in device pixels).
    static QRect deviceGeometry(const QRect &geometry, qreal scale, QPoint screenOrigin = {});

Q_SIGNALS:
    /// The popup was hidden, by any means.
    void closed();
    /// A press outside the popup is closing it.
    void pressedOutside();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refit();
    void place();

    QWidget *m_content;
    QVBoxLayout *m_layout;
    int m_maxHeight = 0;
    int m_maxWidth = 0;
    QRect m_anchor;
    QRect m_available;
    bool m_refitPending = false;
    // Whether the popup has had the focus since it was last shown.
    bool m_hadFocus = false;
    // The application's state as last announced; it differs from the state while Qt closes its
    // popups for a change.
    Qt::ApplicationState m_announcedState;
};

} // namespace orvane
