// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include "agent/Rfc3339.h"
#include "agent/UuidText.h"
#include "common/AppStrings.h"
#include "common/SessionDurations.h"

#include <QRegularExpression>

#include <array>
#include <cctype>
#include <cstring>

namespace orvane::cli {
namespace {

using AppStrings::format;
using AppStrings::text;
using Kind = Command::Kind;

// Turns the words after the program name into a Command or a usage error, writes the help texts,
// and finds the next moment a wall-clock time comes round. One table of commands drives the
// recognition of words, the usage lines and the lists in the help. parseCommandLine looks up the
// first word and hands the whole list to a Parser, which reads the options first and judges the
// positional words afterwards. The Parser's steps return false after storing a message, and
// failure() joins that message with the command's usage line.
struct CommandInfo
{
    const char *word;
    Kind kind;
    const char *usage;
};

// The order here is the order in the help. The size is written out, so it must change with the
// entries: one too many does not compile, and one too few leaves an entry with a null word that
// the lookups would read.
constexpr std::array<CommandInfo, 8> commands{{
    {"status", Kind::Status, "orvane status [--json] [--follow [--format waybar]]"},
    {"on", Kind::On, "orvane on [MINUTES] [--display | --no-display] [--json]"},
    {"off", Kind::Off, "orvane off [--json]"},
    {"schedule", Kind::Schedule,
     "orvane schedule on|off TIME [--minutes N] [--display | --no-display] [--json]"},
    {"schedules", Kind::Schedules, "orvane schedules [--json]"},
    {"cancel", Kind::Cancel, "orvane cancel ID [--json]"},
    {"run", Kind::Run, "orvane run [MINUTES] [--display | --no-display] -- COMMAND [ARG...]"},
    {"mcp-config", Kind::McpConfig, "orvane mcp-config [--client NAME]"},
}};

bool accepts(Kind kind, std::initializer_list<Kind> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Asked by the parser and by the help, so that the option is offered exactly where it is accepted.
bool takesJson(Kind kind)
{
    return kind != Kind::Run && kind != Kind::McpConfig;
}

// Exact, case-sensitive match. The pointer leads into the constant table and so stays valid, which
// lets a Parser keep a reference to the entry; null when the word is no command.
const CommandInfo *findCommand(const QString &word)
{
    for (const CommandInfo &info : commands) {
        if (word == QLatin1String(info.word))
            return &info;
    }
    return nullptr;
}

// Gives the minutes only when the text is a plain number that sessionDurationOptions offers. The
// limit of four digits keeps signs and units out and toInt from overflowing; leading zeros do not
// matter, so "0060" is read as 60.
std::optional<int> durationValue(const QString &text, bool zeroAllowed)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int minutes = text.toInt();
    // The tools' own list: turn_on also takes 0 (until turned off), a schedule does not.
    for (const int offered : sessionDurationOptions) {
        // Zero is in question only where the caller allows it; other offered values pass either
        // way.
        if (offered == minutes && (offered != 0 || zeroAllowed))
            return minutes;
    }
    return std::nullopt;
}

// Tries the clock form first, then RFC 3339. "7:05" becomes hour 7 and minute 5, while "7:5" fits
// neither form, since the minutes need two digits.
std::optional<ScheduleTime> scheduleTime(const QString &text)
{
    static const QRegularExpression clock(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    if (const QRegularExpressionMatch match = clock.match(text); match.hasMatch()) {
        const int hour = match.captured(1).toInt();
        const int minute = match.captured(2).toInt();
        // The pattern checks only the number of digits, so "24:00" and "12:60" get this far and
        // are turned away here.
        if (hour > 23 || minute > 59)
            return std::nullopt;
        // The two forms are told apart by their fields: a clock time leaves the text empty, an RFC
        // 3339 time keeps the text and sets hour and minute to -1.
        return ScheduleTime{{}, hour, minute};
    }
    // Parsed only to check it; the text goes on as it was typed.
    if (parseRfc3339(text))
        return ScheduleTime{text, -1, -1};
    return std::nullopt;
}

// A paragraph in lines of at most `width` characters, for a terminal.
QString wrapped(const QString &paragraph, qsizetype width = 80)
{
    // Fills each line with as many words as fit. Words are not split, so one longer than the width
    // gets a line to itself and sticks out. Runs of spaces shrink to one, and the result ends with
    // a newline even for an empty paragraph.
    QString out;
    QString line;
    for (const QString &word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. At width 64, a line of 60 characters still takes a
        // word of 3 (60 + 1 + 3 = 64), but a word of 4 starts the next line.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            out += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return out + line + QLatin1Char('\n');
}

QString usageLine(const CommandInfo &info)
{
    return format(QT_TRANSLATE_NOOP("Localizable", "Usage: %@"), {QString::fromLatin1(info.usage)});
}

// Reads one command line, once: the fields fill up as parse() goes and are not reset. The command
// under construction is handed out only on success; failure() returns none, however much was
// already read.
class Parser
{
public:
    Parser(const CommandInfo &info, const QStringList &arguments) : m_info(info), m_arguments(arguments)
    {
        m_command.kind = info.kind;
        m_command.word = QString::fromLatin1(info.word);
    }

    ParsedCommand parse()
    {
        // Known before anything can go wrong, so that a usage error is said in JSON as well.
        if (takesJson(m_command.kind)) {
            // Starts behind the command word and stops at the separator, since a --json after it
            // belongs to the program to run. With "status --bogus --json" the main loop gives up
            // at --bogus, yet the error already knows that JSON was asked for.
            for (qsizetype i = 1; i < m_arguments.size() && m_arguments.at(i) != QLatin1String("--"); ++i)
                m_json = m_json || m_arguments.at(i) == QLatin1String("--json");
        }
        QStringList positional;
        // Declared outside the loop because its final value marks where the program of a run
        // command begins.
        qsizetype i = 1;
        bool sawSeparator = false;
        for (; i < m_arguments.size(); ++i) {
            const QString &argument = m_arguments.at(i);
            if (argument == QLatin1String("--")) {
                sawSeparator = true;
                // Steps over the separator itself. For "run 30 -- make -j4" the separator is at
                // index 2, so i becomes 3 and the program is "make -j4".
                ++i;
                break;
            }
            // Help wins over missing or wrong positional words, which are judged only after the
            // loop, but not over a bad option that stands before it. A fresh Command is returned
            // so that nothing read so far comes along.
            if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
                Command help;
                help.kind = Kind::Help;
                help.word = m_command.word;
                return {help, {}, {}, false};
            }
            // A lone "-" counts as a positional word. A negative number such as "-5" is taken for
            // an option and refused as unknown.
            if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
                // The option may move i forward when its value is the next word.
                if (!option(argument, i))
                    return failure();
                continue;
            }
            positional << argument;
        }

        if (m_command.kind == Kind::Run) {
            if (!sawSeparator)
                return failure(text(QT_TRANSLATE_NOOP(
                    "Localizable", "put -- before the command, as in: orvane run -- make")));
            m_command.program = m_arguments.mid(i);
            // The list is empty when the separator is the last word; an empty first word names no
            // program either.
            if (m_command.program.isEmpty() || m_command.program.first().isEmpty())
                return failure(text(QT_TRANSLATE_NOOP("Localizable", "no command after --")));
        } else if (sawSeparator) {
            return failure(text(QT_TRANSLATE_NOOP("Localizable", "unexpected --")));
        }
        // Has to follow the loop: a schedule's "off" is checked against --minutes and the display
        // options, which may stand after the positional words.
        if (!positionals(positional))
            return failure();
        // Checked once all options are read, so that --format may stand before or after --follow.
        if (!m_command.format.isEmpty() && !m_command.follow)
            return failure(QStringLiteral("--format belongs to --follow"));
        if (!m_command.format.isEmpty() && m_command.json)
            return failure(QStringLiteral("--format and --json exclude each other"));
        return {m_command, {}, {}, m_command.json};
    }

private:
    // Takes in one option, and its value where it has one. Each branch asks for the command's kind
    // as well, so an option of another command falls through to the error at the end. On return
    // the index is at the last word used, and the caller's loop steps on from there.
    bool option(const QString &argument, qsizetype &index)
    {
        const Kind kind = m_command.kind;
        if (argument == QLatin1String("--json") && takesJson(kind)) {
            m_command.json = true;
            return true;
        }
        if (kind == Kind::Status && argument == QLatin1String("--follow")) {
            m_command.follow = true;
            return true;
        }
        if (kind == Kind::Status &&
            (argument == QLatin1String("--format") || argument.startsWith(QLatin1String("--format=")))) {
            QString value;
            if (argument.contains(QLatin1Char('='))) {
                // Everything after the first equals sign, further equals signs included.
                value = argument.section(QLatin1Char('='), 1);
            } else {
                if (index + 1 >= m_arguments.size())
                    return error(QStringLiteral("--format needs a name"));
                // The next word is the value whatever it looks like: "--format --json" takes
                // --json as the name and is refused for it.
                value = m_arguments.at(++index);
            }
            if (value != QLatin1String("waybar"))
                return error(QStringLiteral("--format must be waybar, not '%1'").arg(value));
            m_command.format = value;
            return true;
        }
        if ((argument == QLatin1String("--display") || argument == QLatin1String("--no-display")) &&
            accepts(kind, {Kind::On, Kind::Schedule, Kind::Run})) {
            const bool value = argument == QLatin1String("--display");
            // Repeating the same switch is allowed, only the opposite one is an error. The field
            // is optional so that "not given" stays distinct from --no-display.
            if (m_command.keepDisplayAwake && *m_command.keepDisplayAwake != value)
                return error(
                    text(QT_TRANSLATE_NOOP("Localizable", "--display and --no-display exclude each other")));
            m_command.keepDisplayAwake = value;
            return true;
        }
        if (kind == Kind::Schedule) {
            if (const std::optional<QString> value =
                    optionValue(QStringLiteral("--minutes"), argument, index)) {
                // A null text means the value is missing. When optionValue returns nothing at all,
                // this was another option and the checks below go on.
                if (value->isNull())
                    return error(text(QT_TRANSLATE_NOOP("Localizable", "--minutes needs a number")));
                const std::optional<int> minutes = durationValue(*value, false);
                if (!minutes)
                    return error(
                        format(QT_TRANSLATE_NOOP("Localizable",
                                                 "--minutes must be 15, 30, 60, 120, 240 or 480, not '%@'"),
                               {*value}));
                m_command.minutes = minutes;
                return true;
            }
        }
        if (kind == Kind::McpConfig) {
            if (const std::optional<QString> value =
                    optionValue(QStringLiteral("--client"), argument, index)) {
                // Gathered before the value is looked at, because both error messages list the
                // names.
                const QString names = McpClientConfig::clientNames().join(QStringLiteral(", "));
                if (value->isNull())
                    return error(
                        format(QT_TRANSLATE_NOOP("Localizable", "--client needs one of %@"), {names}));
                const std::optional<McpClientConfig::Client> client = McpClientConfig::clientNamed(*value);
                if (!client)
                    return error(
                        format(QT_TRANSLATE_NOOP("Localizable", "unknown client '%@'; use one of %@"),
                               {*value, names}));
                m_command.client = *client;
                return true;
            }
        }
        // Also reached by options that exist elsewhere, such as --display after "off" or --json
        // after "run".
        return error(format(QT_TRANSLATE_NOOP("Localizable", "unknown option '%@'"), {argument}));
    }

    // The value of `--name VALUE` or `--name=VALUE`: nothing when `argument` is another option, a
    // null text when the value is missing.
    std::optional<QString> optionValue(const QString &name, const QString &argument, qsizetype &index) const
    {
        // The equals sign is part of the comparison, so a longer name that merely begins the same
        // way, such as "--minutesx", does not match.
        if (argument.startsWith(name + QLatin1Char('=')))
            return argument.mid(name.size() + 1);
        if (argument != name)
            return std::nullopt;
        if (index + 1 >= m_arguments.size())
            return QString();
        // Moves the caller's index onto the value, so that the main loop does not read it a second
        // time as an argument.
        return m_arguments.at(++index);
    }

    // Checks the words that are not options against what the command takes, and stores their
    // meaning in the command. The switch names each kind and has no default, so a compiler can
    // warn when a new kind is not handled here.
    bool positionals(const QStringList &positional)
    {
        switch (m_command.kind) {
        case Kind::Status:
        case Kind::Off:
        case Kind::Schedules:
        case Kind::Help:
        case Kind::McpConfig:
            return none(positional);
        case Kind::On:
        case Kind::Run:
            if (positional.size() > 1)
                return unexpected(positional.at(1));
            if (!positional.isEmpty()) {
                // Without a word here the minutes stay unset, which differs from a given 0 (until
                // turned off). For run, only words before the separator come here: "run make -- x"
                // complains that 'make' is not a duration.
                m_command.minutes = durationValue(positional.first(), true);
                if (!m_command.minutes)
                    return error(format(QT_TRANSLATE_NOOP("Localizable",
                                                          "'%@' is not a duration; use 0 (until turned off), "
                                                          "15, 30, 60, 120, 240 or 480 minutes"),
                                        {positional.first()}));
            }
            return true;
        case Kind::Schedule:
            return schedule(positional);
        case Kind::Cancel: {
            if (positional.isEmpty())
                return error(text(QT_TRANSLATE_NOOP("Localizable", "missing ID (see orvane schedules)")));
            if (positional.size() > 1)
                return unexpected(positional.at(1));
            // The id is parsed and written out again, so what is stored has the form uuidText
            // gives it and not the one that was typed.
            const std::optional<QUuid> id = parseUuidText(positional.first());
            if (!id)
                return error(format(
                    QT_TRANSLATE_NOOP("Localizable", "'%@' is not a schedule id (see orvane schedules)"),
                    {positional.first()}));
            m_command.scheduleId = uuidText(*id);
            return true;
        }
        }
        return true;
    }

    // Checks the words from left to right, so that the message names the first one that is missing
    // or wrong.
    bool schedule(const QStringList &positional)
    {
        if (positional.isEmpty())
            return error(text(QT_TRANSLATE_NOOP("Localizable", "missing on or off")));
        const QString &action = positional.first();
        if (action != QLatin1String("on") && action != QLatin1String("off"))
            return error(
                format(QT_TRANSLATE_NOOP("Localizable", "the action must be on or off, not '%@'"), {action}));
        m_command.action = action;
        if (positional.size() < 2)
            return error(text(QT_TRANSLATE_NOOP("Localizable", "missing TIME")));
        // Looked at before the time is parsed: "schedule on 22:00 tomorrow" complains about
        // 'tomorrow'.
        if (positional.size() > 2)
            return unexpected(positional.at(2));
        const std::optional<ScheduleTime> time = scheduleTime(positional.at(1));
        if (!time)
            return error(format(QT_TRANSLATE_NOOP("Localizable",
                                                  "'%@' is not a time; use HH:MM (local time) or RFC 3339 "
                                                  "with a zone, such as 2026-06-01T22:00:00+02:00"),
                                {positional.at(1)}));
        m_command.time = *time;
        // An "off" keeps no session settings; taking them would let a typo pass unnoticed.
        if (action == QLatin1String("off") && (m_command.minutes || m_command.keepDisplayAwake))
            return error(text(QT_TRANSLATE_NOOP(
                "Localizable", "--minutes, --display and --no-display belong to schedule on")));
        return true;
    }

    bool none(const QStringList &positional)
    {
        // When there are words, unexpected() stores the message and returns false, which becomes
        // the result.
        return positional.isEmpty() || unexpected(positional.first());
    }

    bool unexpected(const QString &argument)
    {
        return error(format(QT_TRANSLATE_NOOP("Localizable", "unexpected argument '%@'"), {argument}));
    }

    // The result is false in each case, so that a check can store its message and fail in one
    // return statement.
    bool error(const QString &message)
    {
        m_error = message;
        return false;
    }

    // Without a message it reports the one that option() or positionals() stored; with one, it
    // replaces that.
    ParsedCommand failure(const QString &message = {})
    {
        if (!message.isEmpty())
            m_error = message;
        // Both texts go into one arg() call, which replaces the markers in a single pass. With two
        // calls in a row, a "%2" or the like typed by the user and quoted in the message could be
        // taken for a marker.
        return {std::nullopt, QStringLiteral("orvane %1: %2").arg(m_command.word, m_error), usageLine(m_info),
                m_json};
    }

    // This and the argument list are references, so the table entry and the caller's list must
    // outlive the parser.
    const CommandInfo &m_info;
    const QStringList &m_arguments;
    Command m_command;
    QString m_error;
    // Whether JSON was asked for anywhere before the separator, for use by errors. A success
    // reports m_command.json instead, which is set when the option is really read.
    bool m_json = false;
};

} // namespace

// The same exact comparison as in findCommand, on plain C text and without building a QString.
// Null is no command.
bool isCommandWord(const char *word)
{
    if (!word)
        return false;
    for (const CommandInfo &info : commands) {
        if (std::strcmp(word, info.word) == 0)
            return true;
    }
    return false;
}

// True for a word shaped like a command that the table does not hold: "statsu" is one, while
// "status", "./status" and "-x" are not. Null and empty text give false.
bool isUnknownCommandWord(const char *word)
{
    // Only what looks like a command: a letter, then letters, digits, '-' or '_'. Anything else
    // (a path, a text with spaces) starts the application, as it always did.
    if (!word || !std::isalpha(static_cast<unsigned char>(word[0])))
        return false;
    for (const char *c = word; *c; ++c) {
        // The cast is required: the character functions are undefined for negative values, which a
        // plain char above 127 can have.
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '_')
            return false;
    }
    return !isCommandWord(word);
}

// The first argument must be the command word, not the program's name. An empty list is answered
// like an unknown command, with an empty name in the message.
ParsedCommand parseCommandLine(const QStringList &arguments)
{
    const CommandInfo *info = arguments.isEmpty() ? nullptr : findCommand(arguments.first());
    if (!info) {
        const qsizetype separator = arguments.indexOf(QStringLiteral("--"));
        // An unknown word has no Parser to look for --json, so it is done here. For "foo --json --
        // x" the separator is at index 2, so one word from index 1 is searched; without a
        // separator the length is -1, which means the rest of the list.
        const bool json =
            arguments.mid(1, separator < 0 ? -1 : separator - 1).contains(QStringLiteral("--json"));
        return {std::nullopt,
                format(QT_TRANSLATE_NOOP("Localizable", "orvane: unknown command '%@'"),
                       {arguments.isEmpty() ? QString() : arguments.first()}),
                text(QT_TRANSLATE_NOOP("Localizable", "Try 'orvane --help' for the commands.")), json};
    }
    return Parser(*info, arguments).parse();
}

QString usageText()
{
    // This local name hides AppStrings::text within the function, so a translated line added here
    // would need the qualified name.
    QString text = QStringLiteral("Usage:\n");
    for (const CommandInfo &info : commands)
        text += QStringLiteral("  ") + QString::fromLatin1(info.usage) + QLatin1Char('\n');
    return text;
}

// Puts the help together from top to bottom: usage, options, commands, the two paths in use, exit
// status, and the numbers of the session errors. The paths are parameters and are printed as
// given, unwrapped, so that they stay in one piece.
QString programHelp(const QString &settingsPath, const QString &exchangePath)
{
    // The seven spaces put the second form under the first, matching the width of the English
    // "Usage: ".
    QString help = format(QT_TRANSLATE_NOOP("Localizable", "Usage: %@"),
                          {QStringLiteral("orvane [--mcp | --help | --version]")}) +
                   QStringLiteral("\n       orvane COMMAND ...\n\n");
    help += wrapped(text(QT_TRANSLATE_NOOP(
        "Localizable",
        "Without arguments Orvane runs as the tray application that keeps the computer from idle "
        "sleep while an awake session runs. One instance serves one exchange directory: starting "
        "it again opens the running instance's panel. A first argument that is neither an option "
        "nor a command is refused; other options than these are ignored.")));
    const QList<std::pair<QString, QString>> options{
        {QStringLiteral("--mcp"),
         text(QT_TRANSLATE_NOOP("Localizable",
                                "run the MCP server for a local AI agent: JSON-RPC on standard "
                                "input and output; it hands tool calls to the running "
                                "application, which must allow agent control"))},
        {QStringLiteral("-h, --help"), text(QT_TRANSLATE_NOOP("Localizable", "print this help and exit"))},
        {QStringLiteral("-v, --version"),
         text(QT_TRANSLATE_NOOP("Localizable", "print the version and exit"))},
    };
    help += QLatin1Char('\n');
    for (const auto &[name, description] : options) {
        // The description wrapped beside its option.
        const QStringList lines = wrapped(description, 64).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The name stands on the first line only; the lines after it get 15 spaces instead, so the
        // description stays in its column. A new name must be shorter than 15 characters to keep a
        // gap before the text.
        for (qsizetype i = 0; i < lines.size(); ++i)
            help += QStringLiteral("  ") + (i == 0 ? name : QString()).leftJustified(15) + lines.at(i) +
                    QLatin1Char('\n');
    }
    help += QLatin1Char('\n') +
            wrapped(text(QT_TRANSLATE_NOOP(
                "Localizable",
                "Commands (they ask the running application; orvane COMMAND --help for details):")));
    for (const CommandInfo &info : commands)
        help += QStringLiteral("  ") + QString::fromLatin1(info.usage) + QLatin1Char('\n');
    help += wrapped(text(QT_TRANSLATE_NOOP(
        "Localizable",
        "A session started here keeps the display as the panel's switch is set unless --display "
        "or --no-display says otherwise, and leaves the panel's saved duration alone.")));
    const QString settings = text(QT_TRANSLATE_NOOP("Localizable", "Settings:"));
    const QString exchange = text(QT_TRANSLATE_NOOP("Localizable", "Exchange directory:"));
    // Measured, because the labels are translated and their lengths vary. In English the longer
    // one has 19 characters, so both paths start after 20.
    const qsizetype width = std::max(settings.size(), exchange.size()) + 1;
    help += QLatin1Char('\n') + settings.leftJustified(width) + settingsPath + QLatin1Char('\n') +
            exchange.leftJustified(width) + exchangePath + QStringLiteral("\n\n");
    help += wrapped(text(QT_TRANSLATE_NOOP(
        "Localizable", "Exit status: 0 when the application quits, when a second launch hands over to the "
                       "running instance, and when the MCP server's input ends; 1 when the instance lock "
                       "cannot be taken (something other than Orvane's own lock file stands where it "
                       "belongs).")));
    help += wrapped(text(QT_TRANSLATE_NOOP(
        "Localizable",
        "When a session cannot start, Orvane shows \"... could not start the awake session (N).\" "
        "(\"... could not keep ...\" for a running session that lost its hold for good):")));
    // The position gives the number: the first entry is printed as 2 and the last as 6. An entry
    // put in between would shift the numbers after it away from those the application shows. The
    // macro only marks the texts for translation; text() looks them up in the loop below.
    const char *const codes[] = {
        QT_TRANSLATE_NOOP("Localizable", "the awake keeper could not be started, or ended without answering"),
        QT_TRANSLATE_NOOP("Localizable", "the awake keeper did not answer in time"),
        QT_TRANSLATE_NOOP("Localizable", "no power service reachable on the session or system bus"),
        QT_TRANSLATE_NOOP("Localizable", "the power services refused the inhibitor"),
        QT_TRANSLATE_NOOP("Localizable", "the hold kept being lost (more than three times within a minute)"),
    };
    int code = 2;
    for (const char *meaning : codes)
        help += QStringLiteral("  %1  ").arg(code++) + text(meaning) + QLatin1Char('\n');
    return help;
}

// Collects a summary, an optional note and two tables for the command, then prints them in a fixed
// order. What several commands share is added after the switch, so the rows special to one command
// come first. An unknown word gives an empty text.
QString commandHelp(const QString &word)
{
    const CommandInfo *info = findCommand(word);
    if (!info)
        return {};
    const Kind kind = info->kind;
    using Row = std::pair<QString, QString>;
    QList<Row> options;
    QList<Row> statuses;
    QString summary;
    QString note;

    // Takes the marked source text and translates it here, so callers pass the bare literal. The
    // rows are printed in the order of the calls.
    const auto option = [&options](const char *name, const char *description) {
        options.append({QString::fromLatin1(name), text(description)});
    };
    const auto status = [&statuses](const char *code, const char *description) {
        statuses.append({QString::fromLatin1(code), text(description)});
    };
    // Shared by on and run and translated where it is used. A schedule has its own note, since
    // there the panel's switch counts at the moment the schedule is made.
    const char *const displayRule = QT_TRANSLATE_NOOP(
        "Localizable",
        "Without --display or --no-display the session keeps the display as the panel's switch is set, "
        "and none of the panel's saved choices changes; with one of them the switch follows it. The "
        "panel's duration is never changed.");

    switch (kind) {
    case Kind::Status:
        summary =
            text(QT_TRANSLATE_NOOP("Localizable", "Shows whether the computer is kept awake, until when, the "
                                                  "last error and the next schedule."));
        break;
    case Kind::On:
        summary = text(QT_TRANSLATE_NOOP("Localizable", "Starts or restarts an awake session."));
        option("MINUTES",
               QT_TRANSLATE_NOOP("Localizable",
                                 "15, 30, 60, 120, 240 or 480, or 0 = until turned off (default 60)"));
        note = text(displayRule);
        break;
    case Kind::Off:
        summary = text(QT_TRANSLATE_NOOP("Localizable", "Ends the awake session; schedules stay."));
        break;
    case Kind::Schedule:
        summary =
            text(QT_TRANSLATE_NOOP("Localizable", "Schedules turning the session on or off once, at TIME, "
                                                  "and prints the schedule's id."));
        option("TIME",
               QT_TRANSLATE_NOOP("Localizable", "HH:MM (its next occurrence, local time) or RFC 3339 with "
                                                "a zone, such as 2026-06-01T22:00:00+02:00"));
        option("--minutes N",
               QT_TRANSLATE_NOOP("Localizable", "schedule on: how long the session lasts: 15, 30, "
                                                "60, 120, 240 or 480 (default 60)"));
        note = text(QT_TRANSLATE_NOOP(
            "Localizable", "Without --display or --no-display the session keeps the display as the "
                           "panel's switch is set when the schedule is made."));
        break;
    case Kind::Schedules:
        summary = text(QT_TRANSLATE_NOOP("Localizable", "Lists the pending schedules with their ids."));
        break;
    case Kind::Cancel:
        summary = text(QT_TRANSLATE_NOOP("Localizable", "Cancels a pending schedule."));
        option("ID", QT_TRANSLATE_NOOP("Localizable", "the schedule's id, as orvane schedules shows it"));
        break;
    case Kind::Run:
        summary = text(QT_TRANSLATE_NOOP(
            "Localizable",
            "Keeps the computer awake while COMMAND runs: starts a session if none is active, "
            "runs COMMAND, and afterwards ends the session if it is still the one it started."));
        option("MINUTES",
               QT_TRANSLATE_NOOP("Localizable", "end the session after at most this long: 15, 30, 60, "
                                                "120, 240 or 480 (default: when COMMAND ends)"));
        note = text(displayRule);
        break;
    case Kind::McpConfig:
        summary = text(QT_TRANSLATE_NOOP(
            "Localizable",
            "Prints the MCP server configuration that starts this copy of Orvane (its absolute "
            "path with --mcp), in the form the chosen agent client reads."));
        option("--client NAME",
               QT_TRANSLATE_NOOP("Localizable",
                                 "claude, codex, vscode, cursor, gemini or generic (default: generic, "
                                 "the mcpServers form that the panel copies)"));
        break;
    case Kind::Help:
        break;
    }
    // The same three kinds for which the parser accepts these switches; the two lists have to
    // change together.
    if (accepts(kind, {Kind::On, Kind::Schedule, Kind::Run})) {
        option("--display", QT_TRANSLATE_NOOP("Localizable", "keep the display awake too"));
        option("--no-display", QT_TRANSLATE_NOOP("Localizable", "let the display sleep"));
    }
    if (takesJson(kind)) {
        option("--json",
               QT_TRANSLATE_NOOP("Localizable", "print the result as one line of JSON; a refusal or "
                                                "an error as {\"error\": ..., \"code\": ...}"));
    }
    option("-h, --help", QT_TRANSLATE_NOOP("Localizable", "print this help"));

    // This command has its own meaning for status 1 and no status 3, as its result does not depend
    // on the running application.
    if (kind == Kind::McpConfig) {
        status("0", QT_TRANSLATE_NOOP("Localizable", "printed"));
        status("1", QT_TRANSLATE_NOOP("Localizable", "the path of this program is not known"));
        status("2", QT_TRANSLATE_NOOP("Localizable", "the arguments were not understood"));
    } else {
        if (kind == Kind::Run) {
            // Takes the place of status 0, since a run passes on what COMMAND returned. A command
            // ended by signal 15 gives 128 + 15 = 143.
            status("N", QT_TRANSLATE_NOOP("Localizable",
                                          "COMMAND's own exit status; 128+N when signal N ended it"));
        } else {
            status("0", QT_TRANSLATE_NOOP("Localizable", "done"));
        }
        status("1", QT_TRANSLATE_NOOP("Localizable", "Orvane refused (its reason on standard error)"));
        if (kind == Kind::Schedule)
            status("2", QT_TRANSLATE_NOOP("Localizable",
                                          "the arguments were not understood, or TIME is in the past"));
        else
            status("2", QT_TRANSLATE_NOOP("Localizable", "the arguments were not understood"));
        status("3", QT_TRANSLATE_NOOP("Localizable", "Orvane is not running, or did not answer"));
        if (kind == Kind::Run) {
            status("126", QT_TRANSLATE_NOOP("Localizable", "COMMAND is a directory or cannot be executed"));
            status("127", QT_TRANSLATE_NOOP("Localizable", "COMMAND was not found"));
        }
    }

    // Lays out rows in two columns, the first as wide as the longest name among these rows, so the
    // options and the exit statuses each get their own width.
    const auto table = [](const QList<Row> &rows) {
        qsizetype width = 0;
        for (const Row &row : rows)
            width = std::max(width, row.first.size());
        // Each description wrapped beside its option, for a terminal of 80 columns.
        const qsizetype indent = 2 + width + 2;
        QString out;
        for (const Row &row : rows) {
            // The lower limit of 30 keeps the descriptions readable beside a very long name, at
            // the price of lines over 80 columns once the indent passes 50.
            const QStringList lines = wrapped(row.second, std::max<qsizetype>(80 - indent, 30))
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // value(0) gives an empty text when the description has no lines, where at(0) would be
            // out of range.
            out += QStringLiteral("  ") + row.first.leftJustified(width + 2) + lines.value(0) +
                   QLatin1Char('\n');
            for (qsizetype i = 1; i < lines.size(); ++i)
                out += QString(indent, QLatin1Char(' ')) + lines.at(i) + QLatin1Char('\n');
        }
        return out;
    };
    QString help = usageLine(*info) + QStringLiteral("\n\n") + wrapped(summary);
    if (!note.isEmpty())
        help += QLatin1Char('\n') + wrapped(note);
    help += QLatin1Char('\n') + text(QT_TRANSLATE_NOOP("Localizable", "Options:")) + QLatin1Char('\n') +
            table(options);
    help += QLatin1Char('\n') + text(QT_TRANSLATE_NOOP("Localizable", "Exit status:")) + QLatin1Char('\n') +
            table(statuses);
    return help;
}

// Finds the first local moment after `now` that shows the given time. Expects an hour from 0 to 23
// and a minute from 0 to 59, the range scheduleTime lets through. The result is in local time,
// whatever zone `now` has.
QDateTime nextLocalTime(int hour, int minute, const QDateTime &now)
{
    const QDateTime localNow = now.toLocalTime();
    // Today, tomorrow and the day after. At 22:30, a request for 07:00 finds today's already past
    // and returns tomorrow's; the third day is there in case tomorrow yields nothing.
    for (int day = 0; day < 3; ++day) {
        const QDate date = localNow.date().addDays(day);
        // Walk past a skipped stretch of wall-clock time one minute at a time (at most a few hours).
        QTime time(hour, minute);
        // When the clocks jump from 02:00 to 03:00 and QDateTime calls the times between invalid,
        // a request for 02:30 tries 02:31, 02:32 and so on, and ends at 03:00.
        for (int step = 0; step < 24 * 60; ++step) {
            QDateTime candidate(date, time, Qt::LocalTime);
            if (candidate.isValid()) {
                // Strictly later: asked for 22:00 at exactly 22:00:00, the answer is tomorrow. The
                // break then leaves the search through the minutes, since a valid time that has
                // passed calls for the next day and not the next minute.
                if (candidate > localNow)
                    return candidate;
                break;
            }
            time = time.addSecs(60);
            // The time has wrapped past midnight while the date has not moved, so going on would
            // try the early hours of the same day. The next day starts again from the requested
            // time.
            if (time == QTime(0, 0))
                break;
        }
    }
    // An invalid QDateTime when none of the three days has a match; callers have to check
    // isValid().
    return {};
}

} // namespace orvane::cli
