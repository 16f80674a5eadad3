// SPDX-License-Identifier: MIT
#include "app/tray/TrayPlacement.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvane::TrayPlacement {

namespace {

// Between the bar and the panel, as between any anchor and its popup.
constexpr int gap = 4;

// XCB replies come from malloc and belong to the caller, hence free().
struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The type property is a list of atoms, so the dock type may stand at any place among the first 16
// read. A window without the property answers with format 0 and is no dock.
bool isDock(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type, xcb_atom_t dock)
{
    const XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, type, XCB_ATOM_ATOM, 0, 16), nullptr));
    if (!property || property->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(property.get()));
    const int count = xcb_get_property_value_length(property.get()) / 4;
    return std::find(atoms, atoms + count, dock) != atoms + count;
}

// Viewable means that the window and all its ancestors are mapped, so a bar inside a hidden frame
// does not count.
bool isViewable(xcb_connection_t *connection, xcb_window_t window)
{
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// A window's own geometry is relative to its parent, which may be a window manager's frame. Only
// the size is taken from it; the position comes from translating the window's corner to the root.
// Either request fails if the window has closed meanwhile.
std::optional<QRect> rootGeometry(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root)
{
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// The children lie inside the reply, which is freed on return, so they are copied into the list.
QList<xcb_window_t> childrenOf(xcb_connection_t *connection, xcb_window_t window)
{
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    return QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

// Zero inside the rectangle, edges included. For a bar 30 pixels high at the top, bottom() is 29,
// so a click at y 50 is 21 away. Fractions are cut off.
int distance(const QPoint &point, const QRect &rect)
{
    const int dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
    const int dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
    return int(std::hypot(dx, dy));
}

} // namespace

std::optional<QRect> barFor(const QPoint &point, const QList<QRect> &bars, int reach)
{
    std::optional<QRect> best;
    // One more than `reach`, so that a bar at exactly that distance still passes the strict
    // comparison. On a tie the earlier bar in the list stays.
    int bestDistance = reach + 1;
    for (const QRect &bar : bars) {
        const int d = distance(point, bar);
        if (d < bestDistance) {
            best = bar;
            bestDistance = d;
        }
    }
    return best;
}

QPoint againstBar(const QSize &size, const QPoint &point, const std::optional<QRect> &bar,
                  const QRect &screen)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A panel larger than the screen therefore starts at the left or top edge and runs
    // over the other side.
    const auto clampX = [&](int x) {
        return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    };
    const auto clampY = [&](int y) {
        return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    };
    // The bar's shape tells its direction, and a square one counts as horizontal. Take a 400x500
    // panel, a 1920x1080 screen, a 30-pixel bar at the top and a click at x 1900: x would be 1700
    // and is clamped to 1520, y is 29 + 1 + 4 = 34. With the bar at the bottom, y is 1050 - 4 -
    // 500 = 546.
    if (bar && bar->width() >= bar->height()) {
        const bool atTop = bar->center().y() < screen.center().y();
        return {clampX(point.x() - size.width() / 2),
                clampY(atTop ? bar->bottom() + 1 + gap : bar->top() - gap - size.height())};
    }
    if (bar) {
        const bool atLeft = bar->center().x() < screen.center().x();
        return {clampX(atLeft ? bar->right() + 1 + gap : bar->left() - gap - size.width()),
                clampY(point.y() - size.height() / 2)};
    }
    // With no bar, the click itself is the anchor: at y 1000 the 500-pixel panel starts at 496,
    // above the click. A click exactly at the centre opens downwards.
    const bool lowerHalf = point.y() > screen.center().y();
    return {clampX(point.x() - size.width() / 2),
            clampY(lowerHalf ? point.y() - gap - size.height() : point.y() + gap)};
}

QList<QRect> x11Bars()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    // If either atom does not exist on the server, no window can carry the dock type, and the walk
    // over the windows is spared.
    const xcb_atom_t type = atom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    if (type == XCB_ATOM_NONE || dock == XCB_ATOM_NONE)
        return {};
    QList<QRect> bars;
    // Each X screen has its own root, and the rectangles found under it are relative to that root.
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it)) {
        const xcb_window_t root = it.data->root;
        for (xcb_window_t top : childrenOf(connection, root)) {
            if (!isViewable(connection, top))
                continue;
            // A window manager may have put the bar into a frame of its own.
            QList<xcb_window_t> candidates{top};
            // Looks one level down only, so a dock nested deeper is not found. The children have
            // not been checked yet, which is why the loop below tests both type and visibility.
            if (!isDock(connection, top, type, dock))
                candidates = childrenOf(connection, top);
            for (xcb_window_t window : candidates) {
                if (!isDock(connection, window, type, dock) || !isViewable(connection, window))
                    continue;
                // A window that closes during the walk has no geometry any more and is left out.
                if (const std::optional<QRect> geometry = rootGeometry(connection, window, root))
                    bars << *geometry;
            }
        }
    }
    return bars;
}

} // namespace orvane::TrayPlacement
