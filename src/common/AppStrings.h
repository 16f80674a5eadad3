// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

class QCoreApplication;

/// Every user-visible text is its own English key, looked up in the "Localizable" context of the
/// installed translations; a key without translation stands for itself.
namespace orvane::AppStrings {

/// The translation of `key`, or `key` itself.
QString text(const QString &key);
/// The same for a UTF-8 key. Call sites write it as `text(QT_TRANSLATE_NOOP("Localizable", "…"))`,
/// so that lupdate finds every text of the application.
QString text(const char *key);

/// `text(key)` used as a printf-style template and filled with `arguments` for the current locale:
/// `%@` takes a text, `%d` an integer (locale digits and grouping), `%02d` a two-digit zero-padded
/// integer, `%%` is a percent sign. `%N$@` and `%N$d` pick argument N (1-based), so that
/// translations may reorder them.
QString format(const QString &key, const QVariantList &arguments);
QString format(const char *key, const QVariantList &arguments);

/// The label of a session duration: "15 minutes" ... "8 hours", "Until turned off" for any other value.
QString durationLabel(qint64 minutes);

/// The remaining-time text of a session: "Until you turn it off" without deadline, else
/// "H:MM:SS remaining" or "M:SS remaining", seconds rounded up, never negative.
QString remainingText(std::optional<double> deadline, double now);

/// Loads the application's translations for the current locale. Returns whether one was found.
bool installTranslations(QCoreApplication &app);

} // namespace orvane::AppStrings
