// SPDX-License-Identifier: MIT
#include "common/SettingsStore.h"

#include <QDateTime>
#include <QFile>
#include <QMetaType>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <cstdio>

namespace orvane {

namespace {

// Whether QSettings reads this line as written: blank, a comment, a section, or key=value whose
// quotes are balanced. An open quote swallows the lines after it into one value.
bool isCleanLine(const QByteArray &raw)
{
    // Trimming also drops the carriage return of a CRLF line. It serves this test alone: the
    // caller keeps the untrimmed line.
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
        return true;
    if (line.startsWith('['))
        return line.endsWith(']') && line.count('"') == 0;
    const qsizetype equals = line.indexOf('=');
    // Catches both a line with no equals sign (-1) and one with an empty key (0), such as "=5".
    if (equals <= 0)
        return false;
    bool quoted = false;
    // A backslash takes the next character with it, so an escaped quote does not count:
    // name="a\"b" ends balanced, name="a ends open and is rejected.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == '"')
            quoted = !quoted;
    }
    return !quoted;
}

} // namespace

SettingsStore::SettingsStore() : m_userScope(true)
{
    m_settings = open();
    repairUnreadableFile();
}

// With ReadOnly a damaged file stays untouched, and reads give whatever QSettings could parse from
// it.
SettingsStore::SettingsStore(const QString &iniFilePath, Access access)
    : m_access(access), m_iniFilePath(iniFilePath)
{
    m_settings = open();
    if (m_access == Access::ReadWrite)
        repairUnreadableFile();
}

// Defined here because the header only declares QSettings, and unique_ptr needs the complete type
// to delete it.
SettingsStore::~SettingsStore() = default;

// Called again after a repair and after a failed write, so it must lead to the same file each
// time.
std::unique_ptr<QSettings> SettingsStore::open() const
{
    if (m_userScope)
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("orvane"), QStringLiteral("orvane"));
    return std::make_unique<QSettings>(m_iniFilePath, QSettings::IniFormat);
}

// Checks the raw lines itself besides asking QSettings for its status, because a swallowed line
// need not show up as a format error. The order matters: copy the original, then replace it, then
// reopen.
void SettingsStore::repairUnreadableFile()
{
    const QString path = m_settings->fileName();
    QFile file(path);
    // A file that does not exist yet, as on a first start, ends here too: there is nothing to
    // repair.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();
    file.close();
    QByteArray clean;
    bool damaged = m_settings->status() == QSettings::FormatError;
    for (const QByteArray &line : content.split('\n')) {
        if (isCleanLine(line))
            clean += line + '\n';
        else
            damaged = true;
    }
    if (!damaged)
        return;

    const QString copy = path + QStringLiteral(".bad-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
    // QFile::copy never overwrites, so an existing copy with the same second in its name also
    // counts as a failure and leaves the original alone.
    if (!QFile::copy(path, copy)) {
        // Without a copy the original must stay as it is; the keys before the fault still read.
        std::fprintf(
            stderr,
            "Orvane: the settings file %s could not be read cleanly, and no copy of it could be kept.\n",
            qPrintable(path));
        return;
    }
    m_keptBadCopy = copy;
    std::fprintf(stderr,
                 "Orvane: the settings file %s could not be read cleanly; the original is kept as %s.\n",
                 qPrintable(path), qPrintable(copy));
    // The old object goes first because QSettings may write to the file when destroyed. Until
    // open() below, m_settings is null and no other method may be called.
    m_settings.reset();
    // QSaveFile replaces the target only on commit, so a failed open or a short write leaves the
    // original in place.
    QSaveFile repaired(path);
    if (repaired.open(QIODevice::WriteOnly) && repaired.write(clean) == clean.size())
        repaired.commit();
    m_settings = open();
}

QString SettingsStore::writeFailure() const
{
    // QSettings tells only that it failed; trying the same atomic write tells why.
    const QString path = m_settings->fileName();
    QString reason;
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly)) {
        reason = probe.errorString();
    } else {
        // Writes are buffered, so a full disk may show only at the flush.
        if (probe.write(QByteArray(8192, '\n')) < 0 || !probe.flush())
            reason = probe.errorString();
        // Discards the temporary file, so the probe never replaces the real settings with its
        // blank lines.
        probe.cancelWriting();
    }
    // The probe can succeed although the real write failed, for instance when the cause has gone
    // meanwhile.
    if (reason.isEmpty())
        reason = QStringLiteral("the file could not be written");
    return QStringLiteral("Could not save the settings file %1: %2").arg(path, reason);
}

// The single way to change a key: the setters pass a value, remove() passes nullopt. It changes
// the value in memory, forces it to the file and takes the change back if that fails.
Result<void, QString> SettingsStore::write(const QString &key, const std::optional<QVariant> &value)
{
    if (m_access == Access::ReadOnly)
        return Failure(QStringLiteral("Could not save the settings file %1: it is open for reading only")
                           .arg(m_settings->fileName()));
    // The status of QSettings stays at its first error: start over from the file after one.
    if (m_settings->status() != QSettings::NoError)
        m_settings = open();
    // Asking contains() first tells a missing key from a stored value. If changing 15 to 30 fails,
    // 15 returns; if the key was new, it is removed again.
    const std::optional<QVariant> previous =
        m_settings->contains(key) ? std::optional<QVariant>(m_settings->value(key)) : std::nullopt;
    if (value)
        m_settings->setValue(key, *value);
    else
        m_settings->remove(key);
    // Without this QSettings would write later, and the status checked next would say nothing
    // about this change.
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return {};

    const QString failure = writeFailure();
    // Not stored, so not changed: the value in memory goes back to what the file holds.
    if (previous)
        m_settings->setValue(key, *previous);
    else
        m_settings->remove(key);
    return Failure(failure);
}

// A value set through this object keeps its type, while one parsed from the file arrives as text,
// so both are accepted. Eighteen digits always fit in a qint64, so the conversion cannot overflow;
// "1.5", "+5" and nineteen digits read as absent.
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
    // A missing key gives an invalid variant and lands here, as does an unquoted value with
    // commas, which QSettings reads as a list.
    default:
        return std::nullopt;
    }
}

// Takes a real boolean set in memory or the exact lower-case words from the file; "True" and "1"
// give nullopt.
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

// QSettings marks byte arrays in the file, so their type survives rereading; plain text under the
// key is not accepted as data.
std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return std::nullopt;
}

// Numbers and booleans parsed from the file are text as well, so a stored 30 can come back here as
// "30", but not while memory still holds it as an integer.
std::optional<QString> SettingsStore::string(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// True says only that the key exists; a typed read may still give nullopt, as integer() does for
// "abc".
bool SettingsStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

Result<void, QString> SettingsStore::setInteger(const QString &key, qint64 value)
{
    return write(key, QVariant::fromValue(value));
}

Result<void, QString> SettingsStore::setBoolean(const QString &key, bool value)
{
    return write(key, QVariant::fromValue(value));
}

Result<void, QString> SettingsStore::setData(const QString &key, const QByteArray &value)
{
    return write(key, QVariant::fromValue(value));
}

Result<void, QString> SettingsStore::setString(const QString &key, const QString &value)
{
    return write(key, QVariant::fromValue(value));
}

// Removing a key that is absent succeeds as long as the file can be synced.
Result<void, QString> SettingsStore::remove(const QString &key)
{
    return write(key, std::nullopt);
}

QString SettingsStore::filePath() const
{
    // Asks QSettings because m_iniFilePath stays empty in the per-user store.
    return m_settings->fileName();
}

} // namespace orvane
