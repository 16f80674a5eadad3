// SPDX-License-Identifier: MIT
#include "common/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace orvane {
namespace {

void writeUtf8String(QByteArray &out, QByteArrayView utf8)
{
    out += '"';
    // Runs of characters that need no escape go in whole: appending byte by byte dominated the
    // cost of a reply with many schedules.
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *p = run; p != end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != '/')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xf]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(run, end - run);
    out += '"';
}

void writeString(QByteArray &out, const QString &text)
{
    writeUtf8String(out, text.toUtf8());
}

void writeNumber(QByteArray &out, double number)
{
    if (!std::isfinite(number)) {
        out += "null"; // JSON has no infinities; never produced from parsed input
        return;
    }
    constexpr double exactIntegerLimit = 9007199254740992.0; // 2^53
    if (number == std::trunc(number) && std::fabs(number) < exactIntegerLimit) {
        out += QByteArray::number(static_cast<qint64>(number));
        return;
    }
    out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}

void writeValue(QByteArray &out, const QJsonValue &value, bool pretty, int depth);

void newline(QByteArray &out, int depth)
{
    out += '\n';
    out += QByteArray(qsizetype{depth} * 2, ' ');
}

void writeArray(QByteArray &out, const QJsonArray &array, bool pretty, int depth)
{
    out += '[';
    bool first = true;
    for (const QJsonValue element : array) {
        if (!first)
            out += ',';
        first = false;
        if (pretty)
            newline(out, depth + 1);
        writeValue(out, element, pretty, depth + 1);
    }
    if (pretty && !array.isEmpty())
        newline(out, depth);
    out += ']';
}

void writeObject(QByteArray &out, const QJsonObject &object, bool pretty, int depth)
{
    out += '{';
    bool first = true;
    // QJsonObject iterates its keys in ascending UTF-16 order.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!first)
            out += ',';
        first = false;
        if (pretty)
            newline(out, depth + 1);
        writeString(out, it.key());
        out += pretty ? " : " : ":";
        writeValue(out, it.value(), pretty, depth + 1);
    }
    if (pretty && !object.isEmpty())
        newline(out, depth);
    out += '}';
}

void writeValue(QByteArray &out, const QJsonValue &value, bool pretty, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double: {
        // Integers parsed from JSON are held exactly; keep all their digits.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            out += QByteArray::number(variant.toLongLong());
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

} // namespace

void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    writeUtf8String(out, utf8);
}

QByteArray writeJson(const QJsonValue &value, JsonStyle style)
{
    QByteArray out;
    writeValue(out, value, style == JsonStyle::PrettyPrinted, 0);
    return out;
}

} // namespace orvane
