// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <memory>
#include <optional>

class QSettings;

namespace orvane {

/// The user's settings: the INI file $XDG_CONFIG_HOME/orvane/orvane.conf, keys in [General].
///
/// INI files keep no types, so every read is strict: an integer must parse as one, a boolean must
/// be `true` or `false`, data must have been written as data. Anything else reads as absent, so the
/// caller's default applies. Every write reaches the file at once; a write that cannot be stored
/// changes nothing, not even in memory, and returns the failure's text, naming the file and why.
///
/// A file that cannot be read cleanly (a stray quote, a line that is no key) would lose every key
/// after the fault at the next write. Such a file is kept beside itself as `<name>.bad-<time>`
/// (said once on standard error) and rewritten with the keys that can be read, before anything else.
class SettingsStore
{
public:
    /// The standard per-user store.
    SettingsStore();
    /// Whether a store may change its file.
    enum class Access
    {
        ReadWrite,
        /// Reads only: neither repairs a damaged file nor writes (every write fails), for a
        /// program that looks at the settings while the application owns them.
        ReadOnly,
    };

    /// A store over an explicit INI file (tests, tools).
    explicit SettingsStore(const QString &iniFilePath, Access access = Access::ReadWrite);
    ~SettingsStore();

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    std::optional<qint64> integer(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    /// A text value (as written by setString or by hand into the file).
    std::optional<QString> string(const QString &key) const;
    bool contains(const QString &key) const;

    /// Each fails with the failure's text when the value could not be stored.
    Result<void, QString> setInteger(const QString &key, qint64 value);
    Result<void, QString> setBoolean(const QString &key, bool value);
    Result<void, QString> setData(const QString &key, const QByteArray &value);
    Result<void, QString> setString(const QString &key, const QString &value);
    Result<void, QString> remove(const QString &key);

    QString filePath() const;
    /// Where the unreadable original was kept at construction, if it was.
    QString keptBadCopy() const { return m_keptBadCopy; }

private:
    std::unique_ptr<QSettings> open() const;
    void repairUnreadableFile();
    Result<void, QString> write(const QString &key, const std::optional<QVariant> &value);
    QString writeFailure() const;

    bool m_userScope = false;
    Access m_access = Access::ReadWrite;
    QString m_iniFilePath;
    QString m_keptBadCopy;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace orvane
