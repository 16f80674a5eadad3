// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QRect>
#include <QString>

#include <optional>

class QImage;

/// The colour the status icon is drawn in, so that it stands out on the tray that shows it. A
/// tray's own word counts first; then what the tray looks like behind the icon; then the desktop
/// and the palette. Panels that recolour themed "-symbolic" icons (StatusNotifierItem hosts) do
/// not need this: it serves the images sent beside the icon's name and the XEmbed tray.
namespace orvane::TrayInk {

/// What a tray says or shows about itself; either may be unknown.
struct Host
{
    /// The foreground the tray asks its icons to use (_NET_SYSTEM_TRAY_COLORS).
    std::optional<QColor> foreground;
    /// The colour seen behind the icon.
    std::optional<QColor> background;
};

/// Light ink for dark panels, dark ink for light ones.
QColor lightInk();
QColor darkInk();

/// The ink for `host` on a desktop named as in XDG_CURRENT_DESKTOP whose panels follow `palette`.
QColor choose(const Host &host, const QPalette &palette, const QString &desktop);

/// `icon` (drawn in `ink`) with a rim of the other ink around its shape, for a host whose colours
/// are not known: the image then reads on a light panel and on a dark one alike.
QImage withRim(const QImage &icon, const QColor &ink);

/// The tray's background in a picture of the icon in its place: the colour of its corners, where
/// the icon leaves them empty. None when the corners disagree (something else is drawn there).
std::optional<QColor> backgroundOf(const QImage &picture);

/// The foreground of _NET_SYSTEM_TRAY_COLORS: twelve 16-bit channels (foreground, error,
/// warning, success). None for anything else.
std::optional<QColor> foregroundOf(const QList<quint32> &trayColors);

/// Asks the X11 tray that holds the icon at `iconGeometry` (global, in points): its colours
/// property, and the pixels at the icon's place. Nothing outside X11.
Host readXEmbedHost(const QRect &iconGeometry);

} // namespace orvane::TrayInk
