// SPDX-License-Identifier: MIT
#include "common/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <vector>

namespace orvane {
namespace {

// A single forward pass over the bytes that checks the JSON grammar (RFC 8259) strictly and
// without recursion, so that hostile nesting cannot exhaust the stack.
class StrictJsonChecker
{
public:
    // Keeps a pointer into `text` without copying, so the bytes must outlive the checker. They are
    // read as unsigned because the comparisons with 0x20, 0x80 and the UTF-8 lead bytes would go
    // wrong with a signed char.
    explicit StrictJsonChecker(const QByteArray &text)
        : m_data(reinterpret_cast<const unsigned char *>(text.constData())), m_size(text.size())
    {}

    // Succeeds only if one object or array, with optional whitespace around it, uses up the whole
    // input. m_pos is not reset, so an instance serves for one check.
    Result<void, QString> check()
    {
        // Tested before anything else so that the mark gets its own message instead of the one
        // about the top level.
        if (m_size >= 3 && m_data[0] == 0xEF && m_data[1] == 0xBB && m_data[2] == 0xBF)
            return failure(QStringLiteral("a byte order mark is not allowed"));
        skipWhitespace();
        if (m_pos >= m_size)
            return failure(QStringLiteral("the text is empty"));
        // Stricter than the grammar, which also allows a bare value such as 42 here. readJson()
        // relies on this when it treats whatever is not an object as an array.
        if (m_data[m_pos] != '{' && m_data[m_pos] != '[')
            return failure(QStringLiteral("the top level must be an object or an array"));
        // value() has already stored the message with its byte offset, so it is passed on as it
        // stands.
        if (!value())
            return Failure(m_error);
        skipWhitespace();
        // For `{} x` the value ends at byte 2 and the error is reported at byte 3.
        if (m_pos < m_size)
            return failure(QStringLiteral("unexpected text after the end of the value"));
        return {};
    }

private:
    // What the stack remembers of an open container: it decides which bracket closes it and
    // whether a name must precede each value.
    enum class Container : unsigned char
    {
        Array,
        Object
    };

    // Stores the message and returns false, so that parsing methods can write `return fail(...)`.
    // Without `at` the offset is the current position; strings and numbers often pass the start of
    // their token instead.
    bool fail(const QString &what, qsizetype at = -1)
    {
        const qsizetype offset = at < 0 ? m_pos : at;
        m_error = QStringLiteral("The data is not valid JSON: %1 (at byte %2).").arg(what).arg(offset);
        return false;
    }

    void skipWhitespace()
    {
        while (m_pos < m_size) {
            const unsigned char c = m_data[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    // The counterpart of fail() for check(), which returns a Result and not a bool.
    Failure<QString> failure(const QString &what)
    {
        fail(what);
        return Failure(m_error);
    }

    // Only looks and does not advance. It is false at the end of the input, so callers need no
    // bounds check of their own.
    bool expect(unsigned char c) const { return m_pos < m_size && m_data[m_pos] == c; }

    // Parses one value; containers are tracked on an explicit stack.
    bool value()
    {
        // Holds one entry per open container; once it is empty, the outermost value is complete.
        // In `[1,{"a":2}]` the array is pushed, 1 is read, the comma leads to the object, its name
        // and 2 are read, then } and ] pop both entries and the method returns.
        std::vector<Container> stack;
        for (;;) {
            skipWhitespace();
            if (m_pos >= m_size)
                return fail(QStringLiteral("the text ends inside a value"));
            const unsigned char c = m_data[m_pos];
            bool opened = false;
            if (c == '{' || c == '[') {
                // Checked before the push, so exactly maxJsonDepth open containers are accepted
                // and the next one fails. An empty container counts as a level too.
                if (static_cast<int>(stack.size()) >= maxJsonDepth)
                    return fail(QStringLiteral("nested more than %1 levels deep").arg(maxJsonDepth));
                stack.push_back(c == '{' ? Container::Object : Container::Array);
                ++m_pos;
                skipWhitespace();
                const unsigned char close = c == '{' ? '}' : ']';
                // An empty container is complete at once and is handled like any finished value
                // below. This is the only place where a closing bracket may stand instead of a
                // first element.
                if (expect(close)) {
                    ++m_pos;
                    stack.pop_back();
                } else {
                    opened = true;
                }
            } else if (c == '"') {
                if (!string())
                    return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                // Checks the number's form only; whatever follows it is judged by the loop below,
                // so `12x` fails there at the x.
                if (!number())
                    return false;
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return fail(QStringLiteral("unexpected character"));
            }

            if (opened && stack.back() == Container::Object) {
                if (!memberName())
                    return false;
                continue; // the member's value
            }
            if (opened)
                continue; // the first element

            // A value is complete: close containers or move on to the next element.
            for (;;) {
                if (stack.empty())
                    return true;
                skipWhitespace();
                if (m_pos >= m_size)
                    return fail(QStringLiteral("the text ends inside an unclosed array or object"));
                const unsigned char next = m_data[m_pos];
                const bool isObject = stack.back() == Container::Object;
                if (next == ',') {
                    ++m_pos;
                    // A comma in an object must be followed by another name, which rejects
                    // `{"a":1,}` here. In `[1,]` the outer loop meets the ] where a value should
                    // start and reports an unexpected character.
                    if (isObject && !memberName())
                        return false;
                    // Leaves only the inner loop; the outer one then reads the next value.
                    break;
                }
                if (isObject ? next == '}' : next == ']') {
                    ++m_pos;
                    stack.pop_back();
                    // The container just closed is itself a finished value of its parent, so the
                    // same loop looks for the parent's comma or bracket.
                    continue;
                }
                return fail(isObject ? QStringLiteral("expected ',' or '}'")
                                     : QStringLiteral("expected ',' or ']'"));
            }
        }
    }

    // A member name and its colon.
    bool memberName()
    {
        skipWhitespace();
        if (!expect('"'))
            return fail(QStringLiteral("expected a member name in quotation marks"));
        if (!string())
            return false;
        skipWhitespace();
        if (!expect(':'))
            return fail(QStringLiteral("expected ':' after a member name"));
        ++m_pos;
        return true;
    }

    // Moves m_pos only when the whole word matches, so value() can try the three words in turn
    // from the same position.
    bool literal(const char *word)
    {
        qsizetype length = 0;
        while (word[length])
            ++length;
        if (m_size - m_pos < length)
            return false;
        for (qsizetype i = 0; i < length; ++i) {
            if (m_data[m_pos + i] != static_cast<unsigned char>(word[i]))
                return false;
        }
        m_pos += length;
        return true;
    }

    bool isDigit(qsizetype at) const { return at < m_size && m_data[at] >= '0' && m_data[at] <= '9'; }

    // Expects m_pos at the minus sign or first digit and leaves it behind the last character of
    // the number. Size is not checked: 1e999 passes here and is left to the Qt parser in
    // readJson().
    bool number()
    {
        const qsizetype start = m_pos;
        if (expect('-'))
            ++m_pos;
        if (!isDigit(m_pos))
            return fail(QStringLiteral("a number needs a digit"), start);
        // After a leading 0 only a fraction, an exponent or the end may follow, so `-01` fails and
        // `-0.5` passes.
        if (m_data[m_pos] == '0') {
            ++m_pos;
            if (isDigit(m_pos))
                return fail(QStringLiteral("a number must not have leading zeros"), start);
        } else {
            while (isDigit(m_pos))
                ++m_pos;
        }
        if (expect('.')) {
            ++m_pos;
            if (!isDigit(m_pos))
                return fail(QStringLiteral("a fraction needs a digit"), start);
            while (isDigit(m_pos))
                ++m_pos;
        }
        if (expect('e') || expect('E')) {
            ++m_pos;
            if (expect('+') || expect('-'))
                ++m_pos;
            if (!isDigit(m_pos))
                return fail(QStringLiteral("an exponent needs a digit"), start);
            while (isDigit(m_pos))
                ++m_pos;
        }
        return true;
    }

    // Returns -1 past the end as well as for a non-hex byte, which lets unicodeEscape() read ahead
    // without checking the length.
    int hexValue(qsizetype at) const
    {
        if (at >= m_size)
            return -1;
        const unsigned char c = m_data[at];
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits of a \u escape that starts at m_pos (at the backslash).
    int unicodeEscape()
    {
        if (m_pos + 1 >= m_size || m_data[m_pos] != '\\' || m_data[m_pos + 1] != 'u')
            return -1;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_pos + 2 + i);
            if (digit < 0)
                return -1;
            code = code * 16 + digit;
        }
        // Advances past the backslash, the u and four digits only on success; after a failure
        // m_pos is still at the backslash.
        m_pos += 6;
        return code;
    }

    // The length of the valid UTF-8 sequence at `at`, or 0 (overlong forms, encoded surrogates
    // and code points above U+10FFFF are invalid).
    qsizetype utf8Length(qsizetype at) const
    {
        const unsigned char lead = m_data[at];
        qsizetype length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80)
            return 1;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms, and leads above
        // 0xF4 because they would exceed U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            return 0;
        }
        // A sequence cut off by the end of the input is invalid, and the loop below must not read
        // beyond it.
        if (m_size - at < length)
            return 0;
        for (qsizetype i = 1; i < length; ++i) {
            const unsigned char next = m_data[at + i];
            if ((next & 0xC0) != 0x80)
                return 0;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // Catches what the lead byte alone cannot show: E0 80 80 decodes to 0, below its minimum
        // of 0x800, and ED A0 80 decodes to the surrogate 0xD800.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        return length;
    }

    // Callers must have seen the opening quotation mark at m_pos. On success m_pos is just behind
    // the closing one; the content is checked but not decoded.
    bool string()
    {
        const qsizetype start = m_pos;
        ++m_pos; // opening quotation mark
        for (;;) {
            if (m_pos >= m_size)
                return fail(QStringLiteral("a string is not closed"), start);
            const unsigned char c = m_data[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20)
                return fail(QStringLiteral("a control character in a string must be escaped"));
            if (c == '\\') {
                if (m_pos + 1 >= m_size)
                    return fail(QStringLiteral("a string is not closed"), start);
                const unsigned char escaped = m_data[m_pos + 1];
                if (escaped == 'u') {
                    const qsizetype escapeStart = m_pos;
                    const int code = unicodeEscape();
                    if (code < 0)
                        return fail(QStringLiteral("\\u needs four hexadecimal digits"), escapeStart);
                    if (code >= 0xDC00 && code <= 0xDFFF)
                        return fail(QStringLiteral("a low surrogate without a high surrogate"), escapeStart);
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        const int low = unicodeEscape();
                        if (low < 0xDC00 || low > 0xDFFF)
                            return fail(QStringLiteral("a high surrogate without a low surrogate"),
                                        escapeStart);
                    }
                    continue;
                }
                switch (escaped) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    // Skips the backslash together with its character, so that an escaped
                    // quotation mark does not end the string.
                    m_pos += 2;
                    continue;
                default:
                    return fail(QStringLiteral("an unknown escape sequence"));
                }
            }
            // Plain ASCII passes through here too, with length 1.
            const qsizetype length = utf8Length(m_pos);
            if (length == 0)
                return fail(QStringLiteral("the text is not valid UTF-8"));
            m_pos += length;
        }
    }

    const unsigned char *m_data;
    qsizetype m_size;
    // Offset of the next unread byte; it only moves forward and doubles as the default error
    // position.
    qsizetype m_pos = 0;
    QString m_error;
};

} // namespace

// Reads the text twice: the checker decides whether it is acceptable, then Qt builds the value.
// Both failures use the same sentence, so callers see one message format.
Result<QJsonValue, QString> readJson(const QByteArray &text)
{
    StrictJsonChecker checker(text);
    if (const Result<void, QString> checked = checker.check(); !checked.ok())
        return Failure(checked.error());

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Only what the grammar allows but Qt cannot hold ends here (numbers beyond the range of a double).
        return Failure(QStringLiteral("The data is not valid JSON: %1 (at byte %2).")
                           .arg(parseError.errorString())
                           .arg(parseError.offset));
    }
    // The checker admitted only an object or an array, so the final return can assume an array.
    if (document.isObject())
        return QJsonValue(document.object());
    return QJsonValue(document.array());
}

} // namespace orvane
