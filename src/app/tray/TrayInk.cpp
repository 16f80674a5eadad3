// SPDX-License-Identifier: MIT
#include "app/tray/TrayInk.h"

#include "ui/UiStyle.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvane::TrayInk {

namespace {

// Relative luminance (WCAG), the measure under "stands out".
qreal luminance(const QColor &color)
{
    // Undoes the sRGB curve, since the weights below hold only for linear light. The result runs
    // from 0 for black to 1 for white.
    const auto channel = [](qreal c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// Serves both callers: choose() passes the panel's colour to get a readable ink, and withRim()
// passes an ink to get the other one. That works because a colour's contrast with itself is 1, the
// lowest possible.
QColor inkOn(const QColor &background)
{
    // Whichever of the pair contrasts more with the background.
    const qreal back = luminance(background);
    // The lighter luminance goes on top, so the ratio is at least 1 whichever side is darker. On
    // black, the light ink gets about 19 and the dark one about 1.7; on white, about 1.1 and 12.7.
    const auto contrast = [back](const QColor &ink) {
        const qreal l = luminance(ink);
        return (std::max(l, back) + 0.05) / (std::min(l, back) + 0.05);
    };
    return contrast(lightInk()) >= contrast(darkInk()) ? lightInk() : darkInk();
}

// Compares whole parts of the colon-separated list, ignoring case: "ubuntu:GNOME" matches GNOME,
// while "GNOME-Flashback" alone does not.
bool isNamed(const QString &desktop, QLatin1String name)
{
    for (const QString &part : desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (part.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// XCB allocates its replies with malloc and leaves them to the caller, so they must go back
// through free(), not delete.
struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Waits for the server's answer. The 1 asks for an existing atom only, so a name that no client
// has used yet gives XCB_ATOM_NONE and is not created.
xcb_atom_t atom(xcb_connection_t *connection, const QByteArray &name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The tray of an X screen is whoever owns that screen's selection, "_NET_SYSTEM_TRAY_S0" for
// screen 0, and its colours are a property of the owner window. A failure at any step means an
// unknown foreground.
std::optional<QColor> trayForeground(xcb_connection_t *connection, int screenNumber)
{
    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    const xcb_atom_t colors = atom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE)
        return std::nullopt;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // The length counts 32-bit units, so this reads at most twelve values. A missing property
    // still brings a reply, but with format 0, which the check below turns away.
    const XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12),
        nullptr));
    if (!property || property->format != 32 || property->type != XCB_ATOM_CARDINAL)
        return std::nullopt;
    const int count = xcb_get_property_value_length(property.get()) / 4;
    QList<quint32> values(count);
    std::memcpy(values.data(), xcb_get_property_value(property.get()), size_t(count) * 4);
    return foregroundOf(values);
}

} // namespace

QColor lightInk()
{
    return QColor(0xf6, 0xf5, 0xf4);
}

QColor darkInk()
{
    return QColor(0x2e, 0x34, 0x36);
}

// The sources are tried from the most to the least certain. A foreground named by the tray is used
// as it is, without a contrast check; a colour that is set but invalid counts as unknown.
QColor choose(const Host &host, const QPalette &palette, const QString &desktop)
{
    if (host.foreground && host.foreground->isValid())
        return *host.foreground;
    if (host.background && host.background->isValid())
        return inkOn(*host.background);
    // GNOME's top bar (also Ubuntu's and Unity's) is dark in light themes as well.
    if (isNamed(desktop, QLatin1String("GNOME")) || isNamed(desktop, QLatin1String("Unity")))
        return lightInk();
    // Other panels mostly follow the desktop's palette.
    return UiStyle::isDark(palette) ? lightInk() : darkInk();
}

QImage withRim(const QImage &icon, const QColor &ink)
{
    const QImage shape = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage result(shape.size(), QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter opens the image, because the painter then counts in logical
    // units: at a ratio of 2, a step of one covers two image pixels.
    result.setDevicePixelRatio(shape.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The shape moved by a pixel each way, filled with the other ink, then the icon over it.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx != 0 || dy != 0)
                painter.drawImage(QPoint(dx, dy), shape);
        }
    }
    // SourceIn recolours only what the stamps covered and keeps their alpha, so soft edges stay
    // soft. SourceOver has to come back before the icon is drawn, or it would replace the rim
    // instead of lying on it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), inkOn(ink));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(0, 0), shape);
    painter.end();
    return result;
}

std::optional<QColor> backgroundOf(const QImage &picture)
{
    if (picture.width() < 4 || picture.height() < 4)
        return std::nullopt;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb corners[] = {rgb.pixel(0, 0), rgb.pixel(rgb.width() - 1, 0), rgb.pixel(0, rgb.height() - 1),
                            rgb.pixel(rgb.width() - 1, rgb.height() - 1)};
    // A gradient or a frame shifts the corners a little; an icon or a neighbour shifts them a lot.
    int red = 0, green = 0, blue = 0;
    // Each corner is compared with the first one by grey level. Greys of 100, 124 and 76 pass,
    // although the last two are 48 apart; 125 beside 100 gives up.
    for (QRgb corner : corners) {
        if (std::abs(qGray(corner) - qGray(corners[0])) > 24)
            return std::nullopt;
        red += qRed(corner);
        green += qGreen(corner);
        blue += qBlue(corner);
    }
    return QColor(red / 4, green / 4, blue / 4);
}

std::optional<QColor> foregroundOf(const QList<quint32> &trayColors)
{
    if (trayColors.size() < 3)
        return std::nullopt;
    // Keeps the high byte of a 16-bit channel: 0x8080 becomes 0x80. Larger values are capped
    // first, so they end at 255 rather than beyond QColor's range.
    const auto channel = [&](int index) { return int(std::min<quint32>(trayColors.at(index), 0xffff) >> 8); };
    return QColor(channel(0), channel(1), channel(2));
}

Host readXEmbedHost(const QRect &iconGeometry)
{
    Host host;
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return host;
    // The tray of the X screen we are on (":0.1" is screen 1); Qt's screens are its monitors.
    const QByteArray display = qgetenv("DISPLAY");
    // A dot counts only after the last colon: ":0.1" gives 1, ":0" gives 0, and a dot inside a
    // host name before the colon is ignored.
    const qsizetype dot = display.lastIndexOf('.');
    const int screenNumber = dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    host.foreground = trayForeground(x11->connection(), screenNumber);
    QScreen *screen = iconGeometry.isValid() ? QGuiApplication::screenAt(iconGeometry.center()) : nullptr;
    if (screen && !iconGeometry.isEmpty()) {
        // grabWindow(0, …) takes coordinates relative to its screen: on a screen that starts at x
        // 1920, an icon at 2000 is grabbed at 80. Without a valid geometry or a screen under its
        // centre, the background stays unknown.
        const QRect local = iconGeometry.translated(-screen->geometry().topLeft());
        host.background = backgroundOf(
            screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage());
    }
    return host;
}

} // namespace orvane::TrayInk
