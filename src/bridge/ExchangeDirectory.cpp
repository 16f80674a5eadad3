// SPDX-License-Identifier: MIT
#include "bridge/ExchangeDirectory.h"

#include "common/AppIdentity.h"
#include "common/AppStrings.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

// Works out the folder that both processes use for their messages and makes a given folder fit for
// that use. Finding the path reads only the environment and touches no disk; preparing it creates
// the missing components, then inspects the last one, and only then changes its mode. That order
// matters, because the checks of type and owner must pass before chmod is applied. A failure
// returns a text naming the folder and leaves in place whatever was already created.
QString exchangeDirectory()
{
    // The XDG rules: a relative XDG_DATA_HOME is ignored. Qt would take it relative to the
    // current directory, which differs between the application and an agent's `orvane --mcp`.
    QString base = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    // An unset or empty variable decodes to an empty string, which is not absolute either, so it
    // takes the same fallback.
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base) + QLatin1Char('/') + AppIdentity::applicationId() +
           QStringLiteral("/AgentBridge");
}

Result<void, QString> prepareExchangeDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };

    // Create each missing component from the top down with mode 0700.
    qsizetype slash = 0;
    // For "/a/b" the search starts at index 1, past the leading slash, and finds the slash at 2,
    // which gives "/a". The next search finds none, so the whole path is the last component and
    // the loop ends.
    while (slash >= 0) {
        slash = native.indexOf('/', slash + 1);
        const QByteArray component = slash < 0 ? native : native.left(slash);
        if (component.isEmpty())
            continue;
        // An existing entry of whatever type passes here and keeps its mode. The last one is
        // examined below.
        if (::mkdir(component.constData(), 0700) != 0 && errno != EEXIST) {
            // Saved first, because building the message may change errno.
            const int error = errno;
            return Failure(
                AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Could not create the folder %@: %@"),
                                   {QFile::decodeName(component), reason(error)}));
        }
    }

    struct stat info
    {
    };
    // Unlike stat, lstat describes the entry itself, without which the link test below could never
    // be true.
    if (::lstat(native.constData(), &info) != 0) {
        const int error = errno;
        return Failure(AppStrings::format(
            QT_TRANSLATE_NOOP("Localizable", "Could not open the folder %@: %@"), {clean, reason(error)}));
    }
    if (S_ISLNK(info.st_mode))
        return Failure(AppStrings::format(
            QT_TRANSLATE_NOOP("Localizable", "The folder %@ is a symbolic link; refusing to use it."),
            {clean}));
    if (!S_ISDIR(info.st_mode))
        return Failure(
            AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "%@ exists but is not a folder."), {clean}));
    if (info.st_uid != ::geteuid()) {
        return Failure(AppStrings::format(
            QT_TRANSLATE_NOOP("Localizable", "The folder %@ belongs to another user; refusing to use it."),
            {clean}));
    }
    // 0755 & 077 leaves 055 and leads to chmod; 0700 leaves 0 and nothing is changed.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        const int error = errno;
        return Failure(AppStrings::format(
            QT_TRANSLATE_NOOP("Localizable", "Could not restrict the folder %@ to its owner: %@"),
            {clean, reason(error)}));
    }
    return {};
}

} // namespace orvane
