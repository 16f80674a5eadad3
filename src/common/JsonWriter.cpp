// SPDX-License-Identifier: MIT
#include "common/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVarLengthArray>
#include <QVariant>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace orvane {
namespace {

// The bytes being written. A reply with a hundred schedules is about three thousand small
// pieces; QByteArray::append takes each through its general path (aliasing, sharing, growth
// policy), which was a good part of the cost of writing it.
class Sink
{
public:
    Sink() = default;
    explicit Sink(QByteArray &&start) : m_bytes(std::move(start)), m_size(m_bytes.size())
    {
        m_bytes.resize(m_bytes.capacity());
        m_data = m_bytes.data();
    }

    /// Room for `count` more bytes, for the unchecked puts that follow.
    void reserve(qsizetype count)
    {
        if (m_bytes.size() - m_size < count)
            grow(count);
    }
    void put(char c)
    {
        reserve(1);
        m_data[m_size++] = c;
    }
    void put(const char *data, qsizetype count)
    {
        reserve(count);
        std::memcpy(m_data + m_size, data, static_cast<size_t>(count));
        m_size += count;
    }
    template <size_t N> void put(const char (&literal)[N]) { put(literal, qsizetype{N} - 1); }
    void putUnchecked(char c) { m_data[m_size++] = c; }
    void putUnchecked(const char *data, qsizetype count)
    {
        std::memcpy(m_data + m_size, data, static_cast<size_t>(count));
        m_size += count;
    }

    qsizetype size() const { return m_size; }
    /// Drops what was written after the first `size` bytes.
    void truncate(qsizetype size) { m_size = size; }

    QByteArray take()
    {
        m_bytes.truncate(m_size);
        m_data = nullptr;
        m_size = 0;
        return std::move(m_bytes);
    }

private:
    void grow(qsizetype count)
    {
        m_bytes.resize(std::max(m_size + count, 2 * m_bytes.size() + 256));
        m_data = m_bytes.data();
    }

    QByteArray m_bytes;
    char *m_data = nullptr;
    qsizetype m_size = 0;
};

// How each ASCII character is written inside a string: as it is (size 0) or escaped.
struct Escape
{
    qsizetype size = 0;
    char text[6] = {};
};

constexpr std::array<Escape, 128> makeEscapes()
{
    std::array<Escape, 128> table{};
    constexpr char hex[] = "0123456789abcdef";
    for (size_t c = 0; c < 0x20; ++c)
        table[c] = {6, {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]}};
    for (const auto &[c, escaped] :
         {std::pair{'"', '"'}, std::pair{'\\', '\\'}, std::pair{'/', '/'}, std::pair{'\b', 'b'},
          std::pair{'\f', 'f'}, std::pair{'\n', 'n'}, std::pair{'\r', 'r'}, std::pair{'\t', 't'}})
        table[static_cast<unsigned char>(c)] = {2, {'\\', escaped}};
    return table;
}

constexpr std::array<Escape, 128> escapes = makeEscapes();

void writeUtf8String(Sink &out, QByteArrayView utf8)
{
    out.put('"');
    // Runs of characters that need no escape go in whole.
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *p = run; p != end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x80 || escapes[byte].size == 0)
            continue;
        out.put(run, p - run);
        out.put(escapes[byte].text, escapes[byte].size);
        run = p + 1;
    }
    out.put(run, end - run);
    out.put('"');
}

void writeString(Sink &out, const QString &text)
{
    // Nearly every string is ASCII: written straight from its UTF-16, without a UTF-8 copy.
    const qsizetype start = out.size();
    out.reserve(6 * text.size() + 2); // every character escaped as \u00XX at most
    out.putUnchecked('"');
    const char16_t *const chars = QStringView(text).utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = chars[i];
        if (c >= 0x80) {
            out.truncate(start);
            return writeUtf8String(out, text.toUtf8());
        }
        const Escape &escape = escapes[c];
        if (escape.size == 0)
            out.putUnchecked(static_cast<char>(c));
        else
            out.putUnchecked(escape.text, escape.size);
    }
    out.putUnchecked('"');
}

void writeInteger(Sink &out, qint64 number)
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.put(digits, written.ptr - digits);
}

void writeNumber(Sink &out, double number)
{
    if (!std::isfinite(number)) {
        out.put("null"); // JSON has no infinities; never produced from parsed input
        return;
    }
    constexpr double exactIntegerLimit = 9007199254740992.0; // 2^53
    if (number == std::trunc(number) && std::fabs(number) < exactIntegerLimit) {
        writeInteger(out, static_cast<qint64>(number));
        return;
    }
    const QByteArray text = QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
    out.put(text.constData(), text.size());
}

template <typename Value> void writeValue(Sink &out, const Value &value, bool pretty, int depth);

void newline(Sink &out, int depth)
{
    out.reserve(qsizetype{depth} * 2 + 1);
    out.putUnchecked('\n');
    for (int i = 0; i < depth; ++i)
        out.putUnchecked("  ", 2);
}

void writeArray(Sink &out, const QJsonArray &array, bool pretty, int depth)
{
    out.put('[');
    bool first = true;
    for (const QJsonValueConstRef element : array) {
        if (!first)
            out.put(',');
        first = false;
        if (pretty)
            newline(out, depth + 1);
        writeValue(out, element, pretty, depth + 1);
    }
    if (pretty && !array.isEmpty())
        newline(out, depth);
    out.put(']');
}

void writeObject(Sink &out, const QJsonObject &object, bool pretty, int depth)
{
    out.put('{');
    bool first = true;
    // QJsonObject iterates its keys in ascending UTF-16 order.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!first)
            out.put(',');
        first = false;
        if (pretty)
            newline(out, depth + 1);
        writeString(out, it.key());
        if (pretty)
            out.put(" : ");
        else
            out.put(':');
        writeValue(out, it.value(), pretty, depth + 1);
    }
    if (pretty && !object.isEmpty())
        newline(out, depth);
    out.put('}');
}

// For a QJsonValue or a reference into an array or object, which spares a copy of each element.
template <typename Value> void writeValue(Sink &out, const Value &value, bool pretty, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.put("null");
        break;
    case QJsonValue::Bool:
        if (value.toBool())
            out.put("true");
        else
            out.put("false");
        break;
    case QJsonValue::Double: {
        // Integers parsed from JSON are held exactly; keep all their digits.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            writeInteger(out, variant.toLongLong());
        else
            writeNumber(out, value.toDouble());
        break;
    }
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array:
        writeArray(out, value.toArray(), pretty, depth);
        break;
    case QJsonValue::Object:
        writeObject(out, value.toObject(), pretty, depth);
        break;
    }
}

constexpr int writtenFormDepth = 64;

// A string from its opening quote at `p`, as writeString writes an ASCII one: moves `p` past it.
// A key may hold no escape: its bytes are then its UTF-16 code units, in the same order.
bool skipWrittenString(const char *&p, const char *end, bool isKey)
{
    for (++p; p != end;) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            ++p;
            return true;
        }
        if (c >= 0x80)
            return false;
        if (c != '\\') {
            if (escapes[c].size != 0)
                return false; // written escaped
            ++p;
            continue;
        }
        if (isKey || end - p < 2)
            return false;
        if (p[1] != 'u') {
            // The short escapes, each the only form of its character.
            if (std::string_view("\"\\/bfnrt").find(p[1]) == std::string_view::npos)
                return false;
            p += 2;
            continue;
        }
        // \u00XX in lower case, for the control characters without a short escape.
        if (end - p < 6 || p[2] != '0' || p[3] != '0' || (p[4] != '0' && p[4] != '1'))
            return false;
        const char low = p[5];
        const int lowValue = low >= '0' && low <= '9'   ? low - '0'
                             : low >= 'a' && low <= 'f' ? low - 'a' + 10
                                                        : -1;
        if (lowValue < 0)
            return false;
        const Escape &escape = escapes[static_cast<size_t>(p[4] - '0') * 16 + static_cast<size_t>(lowValue)];
        if (escape.size != 6)
            return false; // \b, \f, \n, \r or \t
        p += 6;
    }
    return false;
}

// An integer of at most 15 digits (below 2^53, so kept exactly whichever way it is read), without
// a leading zero and not "-0": moves `p` past it.
bool skipWrittenNumber(const char *&p, const char *end)
{
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char *const digits = p;
    while (p != end && *p >= '0' && *p <= '9')
        ++p;
    const qsizetype count = p - digits;
    if (count == 0 || count > 15 || (digits[0] == '0' && (count > 1 || negative)))
        return false;
    return p == end || (*p != '.' && *p != 'e' && *p != 'E');
}

bool skipLiteral(const char *&p, const char *end, QByteArrayView literal)
{
    if (end - p < literal.size() || std::memcmp(p, literal.data(), static_cast<size_t>(literal.size())) != 0)
        return false;
    p += literal.size();
    return true;
}

} // namespace

bool isInWrittenForm(QByteArrayView text)
{
    struct Level
    {
        bool isObject;
        QByteArrayView lastKey; // keys come in strictly ascending order: no two alike
    };
    // The top level is an object or an array, as readJson requires.
    if (text.isEmpty() || (text.front() != '{' && text.front() != '['))
        return false;
    QVarLengthArray<Level, 8> open;
    const char *p = text.constData();
    const char *const end = p + text.size();

    // After an opening brace or a comma in an object: a key greater than the one before, a colon.
    const auto key = [&]() {
        if (p == end || *p != '"')
            return false;
        const char *const start = p;
        if (!skipWrittenString(p, end, true))
            return false;
        const QByteArrayView name(start + 1, p - start - 2);
        Level &level = open.back();
        if (level.lastKey.data() != nullptr &&
            std::string_view(name.data(), size_t(name.size())) <=
                std::string_view(level.lastKey.data(), size_t(level.lastKey.size())))
            return false;
        level.lastKey = name;
        if (p == end || *p != ':')
            return false;
        ++p;
        return true;
    };

    bool expectsValue = true;
    for (;;) {
        if (expectsValue) {
            if (p == end)
                return false;
            switch (*p) {
            case '{':
            case '[': {
                const bool isObject = *p == '{';
                if (open.size() == writtenFormDepth)
                    return false;
                ++p;
                if (p != end && *p == (isObject ? '}' : ']')) {
                    ++p;
                    expectsValue = false;
                    break;
                }
                open.append(Level{isObject, QByteArrayView()});
                if (isObject && !key())
                    return false;
                continue;
            }
            case '"':
                if (!skipWrittenString(p, end, false))
                    return false;
                break;
            case 't':
                if (!skipLiteral(p, end, "true"))
                    return false;
                break;
            case 'f':
                if (!skipLiteral(p, end, "false"))
                    return false;
                break;
            case 'n':
                if (!skipLiteral(p, end, "null"))
                    return false;
                break;
            default:
                if (!skipWrittenNumber(p, end))
                    return false;
            }
            expectsValue = false;
            continue;
        }
        if (open.isEmpty())
            return p == end;
        if (p == end)
            return false;
        if (*p == ',') {
            ++p;
            if (open.back().isObject && !key())
                return false;
            expectsValue = true;
        } else if (*p == (open.back().isObject ? '}' : ']')) {
            ++p;
            open.removeLast();
        } else {
            return false;
        }
    }
}

void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    Sink sink(std::move(out));
    writeUtf8String(sink, utf8);
    out = sink.take();
}

QByteArray writeJson(const QJsonValue &value, JsonStyle style)
{
    Sink out;
    writeValue(out, value, style == JsonStyle::PrettyPrinted, 0);
    return out.take();
}

} // namespace orvane
