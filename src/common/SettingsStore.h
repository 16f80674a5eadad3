// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class QSettings;

namespace orvane {

/// The user's settings: the INI file $XDG_CONFIG_HOME/orvane/orvane.conf, keys in [General].
///
/// INI files keep no types, so every read is strict: an integer must parse as one, a boolean must
/// be `true` or `false`, data must have been written as data. Anything else reads as absent, so the
/// caller's default applies. Every write reaches the file at once.
class SettingsStore
{
public:
    /// The standard per-user store.
    SettingsStore();
    /// A store over an explicit INI file (tests, tools).
    explicit SettingsStore(const QString &iniFilePath);
    ~SettingsStore();

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    std::optional<qint64> integer(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    /// A text value (as written by setString or by hand into the file).
    std::optional<QString> string(const QString &key) const;
    bool contains(const QString &key) const;

    void setInteger(const QString &key, qint64 value);
    void setBoolean(const QString &key, bool value);
    void setData(const QString &key, const QByteArray &value);
    void setString(const QString &key, const QString &value);
    void remove(const QString &key);

    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace orvane
