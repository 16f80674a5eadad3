// SPDX-License-Identifier: MIT
#include "common/SettingsStore.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

namespace orvane {

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("orvane"), QStringLiteral("orvane")))
{}

SettingsStore::SettingsStore(const QString &iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{}

SettingsStore::~SettingsStore() = default;

std::optional<qint64> SettingsStore::integer(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::QString: {
        // Written by another process: only a plain decimal integer counts.
        static const QRegularExpression pattern(QStringLiteral("^-?[0-9]{1,18}$"));
        const QString text = value.toString();
        if (!pattern.match(text).hasMatch())
            return std::nullopt;
        return text.toLongLong();
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> SettingsStore::boolean(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return std::nullopt;
}

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

bool SettingsStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

void SettingsStore::setInteger(const QString &key, qint64 value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsStore::setBoolean(const QString &key, bool value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsStore::setData(const QString &key, const QByteArray &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsStore::setString(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsStore::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

QString SettingsStore::filePath() const
{
    return m_settings->fileName();
}

} // namespace orvane
