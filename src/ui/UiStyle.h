// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

/// The panels' text styles, colours and symbol images, derived from the application's font and
/// palette so that they follow the desktop's light or dark theme.
namespace orvane::UiStyle {

/// A panel's title: the application font one point larger, demibold (the "headline" style).
QFont headingFont();
/// Running text: the application font as it is (the "subheadline" style).
QFont bodyFont();
/// Notes under a control: one point smaller (the "caption" style).
QFont smallFont();
/// Fine print such as the version line: one and a half points smaller (the "caption2" style).
QFont smallestFont();

/// A palette whose window colour is dark.
bool isDark(const QPalette &palette);
/// Text colour of secondary importance: the text colour blended towards the background.
QColor secondaryColor(const QPalette &palette);
QColor errorColor(const QPalette &palette);
QColor activeColor(const QPalette &palette);
QColor accentColor();

/// An SVG from the resources with its black drawn in `color`, at `size` logical pixels.
QPixmap tintedSvg(const QString &resourcePath, const QColor &color, QSize size, qreal devicePixelRatio = 1.0);
/// One of the panels' symbols (":/icons/symbols/<name>.svg") in `color`, at 1x and 2x.
QIcon symbol(const QString &name, const QColor &color, int size = 16);

/// Draws the label's text in the secondary colour of its palette.
void makeSecondary(QWidget *widget);
/// A label in `font`, optionally secondary, that wraps when `wraps`.
QLabel *label(const QString &text, const QFont &font, bool secondary = false, bool wraps = false,
              QWidget *parent = nullptr);

/// Uses Fusion where the desktop supplies no style of its own (Qt's bare default looks dated);
/// the desktop's palette is kept.
void useDesktopStyle();

/// Gives the application the Fusion style when the platform offers no native one, and the
/// light or dark palette that matches `dark`.
void applyPalette(bool dark);

} // namespace orvane::UiStyle
