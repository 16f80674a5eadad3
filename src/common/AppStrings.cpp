// SPDX-License-Identifier: MIT
#include "common/AppStrings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <cmath>

namespace orvane::AppStrings {

// Looks up texts by their English key and fills them with arguments. The text() overloads ask the
// installed translators at each call, so a text fetched before installTranslations() has run stays
// English. format() translates its key through text() and then expands the placeholders in one
// pass; remainingText() builds on it, while durationLabel() only picks a key.
QString text(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return QCoreApplication::translate("Localizable", utf8.constData());
}

QString text(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}

QString format(const char *key, const QVariantList &arguments)
{
    return format(QString::fromUtf8(key), arguments);
}

QString format(const QString &key, const QVariantList &arguments)
{
    // The lookup happens here, so callers pass the untranslated key.
    const QString pattern = text(key);
    const QLocale locale;
    QString out;
    out.reserve(pattern.size() + 16);
    qsizetype nextArgument = 0;

    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A lone % at the very end has nothing to introduce and is copied as it is.
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (pattern.at(j) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        // Optional positional index "N$".
        qsizetype index = -1;
        qsizetype k = j;
        while (k < pattern.size() && pattern.at(k).isDigit())
            ++k;
        // Digits count as an index only when $ follows. For "%02d" the scan stops at d, j stays on
        // the 0, and the digits are read again as padding and width.
        if (k > j && k < pattern.size() && pattern.at(k) == QLatin1Char('$')) {
            index = pattern.mid(j, k - j).toLongLong() - 1;
            j = k + 1;
        }
        // Optional zero-padded width, as in "%02d".
        int width = 0;
        bool zeroPad = false;
        if (j < pattern.size() && pattern.at(j) == QLatin1Char('0')) {
            zeroPad = true;
            ++j;
        }
        while (j < pattern.size() && pattern.at(j).isDigit()) {
            width = width * 10 + pattern.at(j).digitValue();
            ++j;
        }
        // The pattern ended inside a placeholder, so its remainder is shown unchanged.
        if (j >= pattern.size()) {
            out += pattern.mid(i);
            break;
        }
        const QChar conversion = pattern.at(j);
        if (conversion != QLatin1Char('@') && conversion != QLatin1Char('d')) {
            out += pattern.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // A positional placeholder leaves nextArgument alone. An index past the end of the list
        // yields an invalid QVariant, printed as empty text or 0.
        const qsizetype argumentIndex = index >= 0 ? index : nextArgument++;
        const QVariant argument = argumentIndex < arguments.size() ? arguments.at(argumentIndex) : QVariant();
        if (conversion == QLatin1Char('@')) {
            out += argument.toString();
        } else if (zeroPad || width > 0) {
            // Padded numbers skip the locale, so 7 under "%02d" gives 07.
            out +=
                QStringLiteral("%1").arg(argument.toLongLong(), width, 10, QLatin1Char(zeroPad ? '0' : ' '));
        } else {
            out += locale.toString(argument.toLongLong());
        }
        i = j;
    }
    return out;
}

QString durationLabel(qint64 minutes)
{
    switch (minutes) {
    case 15:
        return text(QT_TRANSLATE_NOOP("Localizable", "15 minutes"));
    case 30:
        return text(QT_TRANSLATE_NOOP("Localizable", "30 minutes"));
    case 60:
        return text(QT_TRANSLATE_NOOP("Localizable", "1 hour"));
    case 120:
        return text(QT_TRANSLATE_NOOP("Localizable", "2 hours"));
    case 240:
        return text(QT_TRANSLATE_NOOP("Localizable", "4 hours"));
    case 480:
        return text(QT_TRANSLATE_NOOP("Localizable", "8 hours"));
    default:
        return text(QT_TRANSLATE_NOOP("Localizable", "Until turned off"));
    }
}

QString remainingText(std::optional<double> deadline, double now)
{
    if (!deadline)
        return text(QT_TRANSLATE_NOOP("Localizable", "Until you turn it off"));
    // Rounding up keeps the last second visible: a deadline 62.7 s away becomes 63 and reads
    // "1:03".
    double left = std::ceil(*deadline - now);
    if (!(left > 0)) // also catches NaN
        left = 0;
    // The cap keeps the cast to qint64 defined even for an infinite deadline.
    const auto seconds = static_cast<qint64>(std::min(left, 9.0e15));
    // The clock patterns are filled directly: no translation, no locale.
    QString clock;
    if (seconds >= 3600) {
        clock = QStringLiteral("%1:%2:%3")
                    .arg(seconds / 3600)
                    .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
                    .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    } else {
        clock = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return format(QT_TRANSLATE_NOOP("Localizable", "%@ remaining"), {clock});
}

bool installTranslations(QCoreApplication &app)
{
    // installTranslator() takes no ownership; the app as parent keeps the translator alive and
    // deletes it.
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(), QStringLiteral("orvane"), QStringLiteral("_"),
                         QStringLiteral(":/i18n"))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

} // namespace orvane::AppStrings
