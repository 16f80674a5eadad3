// SPDX-License-Identifier: MIT
#include "platform/linux/AutostartLoginItem.h"

#include "common/AppIdentity.h"
#include "common/AppStrings.h"
#include "platform/ExecutablePath.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace orvane {
namespace {

// Keeps the login item as a desktop entry file in the autostart folder and derives its status from
// that file alone, so edits made by other programs count. Registering writes an entry with escaped
// values; reading the status parses the group, undoes the escaping, extracts the program from Exec
// and checks that it can be run. The writing and reading helpers mirror each other, so a change to
// one side's escaping needs the same change on the other. Opening the settings shows the folder
// through the session bus, with command-line openers as the fallback.
QString defaultAutostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

// Quoting of an Exec argument (freedesktop Desktop Entry format): inside double quotes, `"`, `` ` ``,
// `$` and `\` take a backslash; the value as a whole then escapes each backslash once more.
QString quotedExecArgument(const QString &argument)
{
    // Two layers are built in order: first the quoting inside the double quotes, then the escaping
    // of the whole value. For /a$b the first gives "/a\$b" and the second "/a\\$b"; a literal
    // backslash ends up as four.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A literal percent sign must be doubled in Exec.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// A string value of the Desktop Entry format.
QString escapedValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && out.isEmpty())
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        // Covers the doubled backslash, which yields one; any other escaped character stands for
        // itself and loses its backslash.
        default:
            out += n;
            break;
        }
    }
    return out;
}

// The key/value pairs of the [Desktop Entry] group.
QHash<QString, QString> desktopEntryGroup(const QByteArray &bytes)
{
    QHash<QString, QString> values;
    bool inGroup = false;
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header switches the state, so keys of other groups, such as those for
            // extra actions, are ignored.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign and those with an empty key. The split is at the
        // first sign, so a value may contain more of them.
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of several equal keys wins. Trimming comes before unescaping, so a leading
        // space written as \s survives.
        if (!values.contains(key))
            values.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    return values;
}

bool isExecutableFile(const QString &program)
{
    if (program.isEmpty())
        return false;
    // A bare name is looked up in PATH, while anything with a slash is checked as a path.
    if (!program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    // Folders usually carry the execute permission too, hence the test for a regular file.
    return info.isFile() && info.isExecutable();
}

} // namespace

AutostartLoginItem::AutostartLoginItem()
    : AutostartLoginItem(defaultAutostartDirectory(), applicationExecutablePath())
{}

AutostartLoginItem::AutostartLoginItem(QString autostartDirectory, QString executable, Opener opener)
    : m_directory(std::move(autostartDirectory)), m_executable(std::move(executable)),
      m_opener(std::move(opener))
{
    // An empty `opener` selects the real one, so `m_opener` can be called without a check later.
    if (!m_opener)
        m_opener = &AutostartLoginItem::openFolder;
}

QString AutostartLoginItem::entryPath() const
{
    return m_directory + QLatin1Char('/') + AppIdentity::applicationId() + QStringLiteral(".desktop");
}

QByteArray AutostartLoginItem::entryText(const QString &executable)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Orvane\n"
                                  "Comment=Keeps the computer awake while local work runs\n");
    // The desktop skips an entry whose TryExec is gone: a removed program leaves no broken login item.
    text += QStringLiteral("TryExec=") + escapedValue(executable) + QLatin1Char('\n');
    // TryExec above is a plain string value, but Exec is parsed as a command line and so needs the
    // quoting as well.
    text += QStringLiteral("Exec=") + quotedExecArgument(executable) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + AppIdentity::applicationId() + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

QString AutostartLoginItem::programOfExec(const QString &exec)
{
    // Expects a value whose string escapes `unescapeValue` has already undone, and removes the
    // remaining layers: doubled percent signs, then quotes and their backslashes. "/opt/a\$b" --x
    // gives /opt/a$b; arguments are dropped, and an empty value gives an empty program.
    const QString value = QString(exec).replace(QStringLiteral("%%"), QStringLiteral("%"));
    QString program;
    qsizetype i = 0;
    while (i < value.size() && value.at(i).isSpace())
        ++i;
    if (i < value.size() && value.at(i) == QLatin1Char('"')) {
        for (++i; i < value.size() && value.at(i) != QLatin1Char('"'); ++i) {
            // Steps over the backslash so that the character after it is taken literally; an
            // escaped quote therefore does not end the argument.
            if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size())
                ++i;
            program += value.at(i);
        }
    } else {
        for (; i < value.size() && !value.at(i).isSpace(); ++i)
            program += value.at(i);
    }
    return program;
}

LoginItemService::Status AutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.exists())
        return Status::NotRegistered;
    if (!file.open(QIODevice::ReadOnly))
        return Status::NotFound;
    // Reads at most 1 MiB, which bounds the memory used whatever the file holds.
    const auto values = desktopEntryGroup(file.read(1 << 20));
    // Checked before the switches below, so an entry that is both disabled and without its program
    // reports NotFound. A missing Exec key ends here too.
    if (!isExecutableFile(programOfExec(values.value(QStringLiteral("Exec")))))
        return Status::NotFound;
    // Either key can switch the entry off; an entry with neither counts as enabled.
    if (values.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
        values.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return Status::RequiresApproval;
    return Status::Enabled;
}

Result<void, QString> AutostartLoginItem::registerItem()
{
    if (m_executable.isEmpty())
        return Failure(
            AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "The application’s location is unknown.")));
    if (!QDir().mkpath(m_directory))
        return Failure(AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Could not create the folder %@."),
                                          {m_directory}));
    // The text goes to a temporary file that replaces the entry only on commit, so a failed write
    // leaves an earlier entry intact. Since the whole file is replaced, registering again also
    // clears a Hidden key or a disabled switch.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(m_executable)) < 0 || !file.commit())
        return Failure(AppStrings::format(
            QT_TRANSLATE_NOOP("Localizable", "Could not write the login item: %@"), {file.errorString()}));
    return {};
}

Result<void, QString> AutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    // The file is removed only if it exists, which makes a repeated call succeed.
    if (!file.exists() || file.remove())
        return {};
    return Failure(AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Could not remove the login item: %@"),
                                      {file.errorString()}));
}

Result<void, QString> AutostartLoginItem::openSettings()
{
    // The folder may not exist before the first registration, and there would be nothing to show.
    QDir().mkpath(m_directory);
    if (m_opener(m_directory))
        return {};
    // The user can still go there by hand: name the folder.
    return Failure(AppStrings::format(
        QT_TRANSLATE_NOOP("Localizable", "Nothing could open the autostart folder %@."), {m_directory}));
}

// Blocks the caller while it tries each way in turn: up to 5 seconds for the bus call, then for
// each program up to 5 seconds to start and 3 to finish.
bool AutostartLoginItem::openFolder(const QString &directory)
{
    const QString uri = QUrl::fromLocalFile(directory).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    call << QStringList{uri} << QString();
    // An absent service answers at once; a file manager being started for it may take a moment.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    // An error reply, including a timeout, falls through to the programs below.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    for (const auto &[program, arguments] :
         {std::pair{QStringLiteral("xdg-open"), QStringList{uri}},
          std::pair{QStringLiteral("gio"), QStringList{QStringLiteral("open"), uri}}}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            continue;
        // Started is not opened: without a handler for folders xdg-open ends at once with an
        // error, and the panel said nothing. One that runs on (where xdg-open waits for the file
        // manager) has opened it, and is left to run: as a child of the application, which ends
        // it at exit if it is still there (what it started lives on).
        auto *opener = new QProcess(QCoreApplication::instance());
        opener->setStandardOutputFile(QProcess::nullDevice());
        opener->setStandardErrorFile(QProcess::nullDevice());
        opener->start(program, arguments);
        if (!opener->waitForStarted(5000)) {
            delete opener;
            continue;
        }
        if (!opener->waitForFinished(3000)) {
            // Still running after 3 seconds counts as opened. The object must outlive this call,
            // so it deletes itself when the process finishes.
            QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
            return true;
        }
        // The exit code means something only after a normal exit, so a crash is ruled out as well;
        // on failure the next program gets its turn.
        const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
        delete opener;
        if (opened)
            return true;
    }
    return false;
}

} // namespace orvane
