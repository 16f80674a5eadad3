// SPDX-License-Identifier: MIT
#include "updates/UpdateVersion.h"

#include <QList>
#include <QRegularExpression>

namespace orvane::UpdateVersion {

namespace {

// Orders version strings by cutting them into number and word tokens and comparing these pairwise.
// The first differing pair decides; if there is none, the rest of the longer version does. A
// separate pattern check tells which strings this ordering is meant for, and comparing does not
// call it, so callers must ask for it themselves.
struct Token
{
    bool isNumber = false;
    QString text; // digits without leading zeros, or a lower-case word
};

// "1.0-RC.02+7" becomes 1, 0, rc, 2: the build part is cut off first, so it can never affect the
// order.
QList<Token> tokenize(const QString &version)
{
    QString core = version.trimmed();
    const qsizetype plus = core.indexOf(QLatin1Char('+'));
    if (plus >= 0)
        core.truncate(plus);

    QList<Token> tokens;
    qsizetype i = 0;
    while (i < core.size()) {
        const QChar c = core.at(i);
        if (c.isDigit()) {
            qsizetype end = i;
            while (end < core.size() && core.at(end).isDigit())
                ++end;
            QString digits = core.mid(i, end - i);
            // Keeps one digit, so "000" becomes "0", the text that compareRest looks for.
            while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
                digits.remove(0, 1);
            tokens.append({true, digits});
            i = end;
        } else if (c.isLetter()) {
            qsizetype end = i;
            while (end < core.size() && core.at(end).isLetter())
                ++end;
            tokens.append({false, core.mid(i, end - i).toLower()});
            i = end;
        } else {
            ++i; // separators only delimit
        }
    }
    return tokens;
}

int compareNumbers(const QString &a, const QString &b)
{
    // Without leading zeros the longer number is the larger one, as 10 is against 9, and equal
    // lengths compare as text. Nothing is converted to an integer, so long numbers cannot
    // overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int wordRank(const QString &word)
{
    if (word == QLatin1String("dev"))
        return 0;
    if (word == QLatin1String("alpha") || word == QLatin1String("a"))
        return 1;
    if (word == QLatin1String("beta") || word == QLatin1String("b"))
        return 2;
    if (word == QLatin1String("pre") || word == QLatin1String("preview"))
        return 3;
    if (word == QLatin1String("rc") || word == QLatin1String("c"))
        return 4;
    // An unknown word has no rank, which sends compareWords to alphabetical order.
    return -1;
}

int compareWords(const QString &a, const QString &b)
{
    const int rankA = wordRank(a);
    const int rankB = wordRank(b);
    if (rankA >= 0 && rankB >= 0 && rankA != rankB)
        return rankA < rankB ? -1 : 1;
    return a.compare(b);
}

int sign(int value)
{
    // QString::compare promises only the sign of its result; this reduces it to -1, 0 or 1.
    return (value > 0) - (value < 0);
}

// How the longer version's rest compares with nothing: a word starts a pre-release (older), a
// non-zero number a later release (newer), zeros change nothing.
int compareRest(const QList<Token> &tokens, qsizetype from)
{
    // Zeros are passed over and do not end the search: 1.0.0-rc against 1.0 skips the 0, meets rc
    // and is older.
    for (qsizetype i = from; i < tokens.size(); ++i) {
        if (!tokens.at(i).isNumber)
            return -1;
        if (tokens.at(i).text != QLatin1String("0"))
            return 1;
    }
    return 0;
}

} // namespace

int compare(const QString &a, const QString &b)
{
    const QList<Token> left = tokenize(a);
    const QList<Token> right = tokenize(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const Token &x = left.at(i);
        const Token &y = right.at(i);
        if (x.isNumber != y.isNumber)
            return x.isNumber ? 1 : -1; // 1.0.1 is newer than 1.0b1
        const int result = x.isNumber ? compareNumbers(x.text, y.text) : compareWords(x.text, y.text);
        if (result != 0)
            return sign(result);
    }
    if (left.size() > common)
        return compareRest(left, common);
    // The rest belongs to the right side, so its result is negated: for 1.0 against 1.0.1 it is 1,
    // and compare returns -1.
    if (right.size() > common)
        return -compareRest(right, common);
    return 0;
}

bool isValid(const QString &version)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9]+(\\.[0-9]+)*([-.]?(dev|alpha|a|beta|b|pre|preview|rc|c)([-.]?[0-9]+)*)?"
                       "(\\+[0-9A-Za-z.-]+)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // The length is tested first, so longer text never reaches the pattern. Unlike compare, this
    // does not trim: " 1.2" is refused.
    return version.size() <= 64 && pattern.match(version).hasMatch();
}

} // namespace orvane::UpdateVersion
