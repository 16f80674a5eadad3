// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

/// Where the control panel opens after a click on the status item. A StatusNotifierItem host
/// tells only the place of the click (or nothing), not where the icon is; the panel goes against
/// the edge of the bar that was clicked, at the click's x, as a menu of that bar would.
namespace orvane::TrayPlacement {

/// Of the `bars` (panels and docks of the desktop), the one that holds `point`, else the nearest
/// one beside which `point` lies (a click on a menu that dropped out of the bar). None when no bar
/// lies within `reach` pixels.
std::optional<QRect> barFor(const QPoint &point, const QList<QRect> &bars, int reach = 200);

/// The top-left corner of a panel of `size` opened by a click at `point` on `screen`: against the
/// inner edge of `bar` (below a bar at the top, above one at the bottom, beside one at the side),
/// centred on the click along the bar and clamped to the screen. Without a bar, beside the click,
/// towards the middle of the screen.
QPoint againstBar(const QSize &size, const QPoint &point, const std::optional<QRect> &bar,
                  const QRect &screen);

/// The desktop's bars on X11: the mapped top-level windows of type _NET_WM_WINDOW_TYPE_DOCK (also
/// one level inside a window manager's frame), in X11 root coordinates. Empty elsewhere.
QList<QRect> x11Bars();

} // namespace orvane::TrayPlacement
