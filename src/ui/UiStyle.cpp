// SPDX-License-Identifier: MIT
#include "ui/UiStyle.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>

namespace orvane::UiStyle {
namespace {

// Supplies the fonts, colours, icons and labels the panels share, and sets the style and palette
// of the whole application. Fonts are derived from the application font and most colours from the
// palette passed in, so callers get values that suit the current desktop. Icons go from an SVG
// resource through tintedSvg into the cache kept by symbol. applyPalette replaces the application
// palette, and colours fetched earlier do not change with it.
QFont sized(qreal delta, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    // pointSizeF is -1 for a font sized in pixels; 10 points stand in for it then.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // The floor keeps small text readable: a base of 7 with a delta of -1.5 would give 5.5 and
    // becomes 6.
    font.setPointSizeF(std::max(6.0, base + delta));
    font.setWeight(weight);
    return font;
}

} // namespace

QFont headingFont()
{
    return sized(1.0, QFont::DemiBold);
}

QFont bodyFont()
{
    return sized(0.0);
}

QFont smallFont()
{
    return sized(-1.0);
}

QFont smallestFont()
{
    return sized(-1.5);
}

bool isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so this splits the range in the middle. ToggleSwitch uses the
    // same limit for its track.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor secondaryColor(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Blended rather than translucent, so that text antialiasing stays crisp.
    const qreal mix = 0.62;
    // Black text on white gives 0 * 0.62 + 1 * 0.38 = 0.38 per channel, a grey of about 97 out of
    // 255.
    return QColor::fromRgbF(static_cast<float>(text.redF() * mix + back.redF() * (1 - mix)),
                            static_cast<float>(text.greenF() * mix + back.greenF() * (1 - mix)),
                            static_cast<float>(text.blueF() * mix + back.blueF() * (1 - mix)));
}

QColor errorColor(const QPalette &palette)
{
    return isDark(palette) ? QColor(0xff, 0x6b, 0x61) : QColor(0xc6, 0x28, 0x28);
}

QColor activeColor(const QPalette &palette)
{
    return isDark(palette) ? QColor(0x4c, 0xd9, 0x64) : QColor(0x28, 0xa7, 0x45);
}

QColor accentColor()
{
    // Dark enough for white text at 4.5:1 (WCAG AA).
    return QColor(0xb8, 0x5c, 0x00);
}

// Recolours by replacing the text "#000000" in the SVG source, so only shapes that spell black
// this way take the colour. A file that cannot be opened gives a null pixmap.
QPixmap tintedSvg(const QString &resourcePath, const QColor &color, QSize size, qreal devicePixelRatio)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    svg.replace("#000000", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // Sized in device pixels: 14 at a ratio of 2 gives 28 by 28.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed again and returned.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // HexRgb drops the alpha from the colour's name, so it is applied here to the whole
        // drawing.
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    // Set after painting, so that the drawing filled the pixmap in raw pixels; from here on 28 by
    // 28 counts as 14 by 14.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbol(const QString &name, const QColor &color, int size)
{
    // Rendered once per symbol, colour and size: panels rebuild rows with the same few icons, and
    // an SVG render each time cost more than everything else in the row.
    static QHash<QString, QIcon> rendered;
    // HexArgb keeps colours apart that differ only in alpha. White at 14 gives
    // "bolt.fill|#ffffffff|14".
    const QString key =
        name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size);
    if (const auto found = rendered.constFind(key); found != rendered.constEnd())
        return *found;
    const QString path = QStringLiteral(":/icons/symbols/%1.svg").arg(name);
    QIcon icon;
    // One pixmap for ordinary screens and one for double density; QIcon picks between them when it
    // draws.
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(tintedSvg(path, color, QSize(size, size), ratio));
    rendered.insert(key, icon);
    return icon;
}

// Blends from the colours the widget has now, so call it once per widget: a second call would fade
// the text further towards the background.
void makeSecondary(QWidget *widget)
{
    QPalette palette = widget->palette();
    const QColor secondary = secondaryColor(palette);
    palette.setColor(QPalette::WindowText, secondary);
    palette.setColor(QPalette::ButtonText, secondary);
    palette.setColor(QPalette::Text, secondary);
    widget->setPalette(palette);
}

QLabel *label(const QString &text, const QFont &font, bool secondary, bool wraps, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Keeps QLabel from guessing the format, so a message containing tags or angle brackets is
    // shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    if (secondary)
        makeSecondary(label);
    return label;
}

void useDesktopStyle()
{
    // Only the plain "windows" style is replaced; any other desktop style stays.
    if (QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void applyPalette(bool dark)
{
    // The style has to be in place first, because the palette below starts from its standard one.
    // An application already on Fusion is not given a new style object.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    if (dark) {
        const QColor window(0x2b, 0x2b, 0x2e), base(0x1f, 0x1f, 0x22), text(0xee, 0xee, 0xee);
        const QColor button(0x3a, 0x3a, 0x3e), disabled(0x80, 0x80, 0x80);
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, window);
        palette.setColor(QPalette::ToolTipBase, base);
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::PlaceholderText, disabled);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, button);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::BrightText, Qt::white);
        palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
        palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
        palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
        palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
        palette.setColor(QPalette::Shadow, Qt::black);
        palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
        palette.setColor(QPalette::LinkVisited, QColor(0xa4, 0x8b, 0xe0));
        // Must follow the calls above: setColor without a group writes every group, Disabled
        // included, and would overwrite these.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, disabled);
    } else {
        // Only three roles are set for the light look; the others keep the values of the style's
        // standard palette.
        palette.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
        palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
        palette.setColor(QPalette::Link, QColor(0x1a, 0x5f, 0xb4));
    }
    QApplication::setPalette(palette);
}

} // namespace orvane::UiStyle
