// SPDX-License-Identifier: MIT
// The command line's argument parser, and the sentences it prints, as tables.
#include "bridge/BridgeClient.h"
#include "cli/CommandLine.h"
#include "cli/CommandOutput.h"
#include "cli/CommandRunner.h"
#include "common/McpClientConfig.h"
#include "platform/RunningInstance.h"
#include "platform/linux/FileInstanceLock.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace orvane::cli;
using Kind = Command::Kind;

namespace {

// Changes the zone for the whole process. The C library may keep the zone it read earlier, so
// tzset() makes it read TZ again.
void setTimeZone(const char *zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

// The trailing Z in the strings makes them UTC, so the result does not depend on the zone set for
// the tests.
double at(const char *utc)
{
    return double(QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toSecsSinceEpoch());
}

// A readable summary of a parsed command, so that one column of the table checks all of it.
QString describe(const Command &c)
{
    // Parts are added in a fixed order, whatever the order of the arguments. The expected strings
    // must follow it: json, minutes, display, action, at, clock, id, program, client.
    QStringList parts{c.word};
    if (c.kind == Kind::Help)
        parts = {QStringLiteral("help"), c.word};
    if (c.json)
        parts << QStringLiteral("json");
    if (c.minutes)
        parts << QStringLiteral("minutes=%1").arg(*c.minutes);
    // Three states: no option given leaves the part out, while an explicit choice shows as yes or
    // no.
    if (c.keepDisplayAwake)
        parts << QStringLiteral("display=%1").arg(*c.keepDisplayAwake ? "yes" : "no");
    if (!c.action.isEmpty())
        parts << QStringLiteral("action=") + c.action;
    if (!c.time.rfc3339.isEmpty())
        parts << QStringLiteral("at=") + c.time.rfc3339;
    // A negative hour means that no clock time was given. Only the minute is padded, so 7:05 reads
    // clock=7:05.
    if (c.time.hour >= 0)
        parts << QStringLiteral("clock=%1:%2").arg(c.time.hour).arg(c.time.minute, 2, 10, QLatin1Char('0'));
    if (!c.scheduleId.isEmpty())
        parts << QStringLiteral("id=") + c.scheduleId;
    // The bar keeps word boundaries visible: sh|-c|exit 3 is three arguments, the last with a
    // space in it.
    if (!c.program.isEmpty())
        parts << QStringLiteral("program=") + c.program.join(QLatin1Char('|'));
    // The client appears as its enum number, so reordering that enum changes the numbers in the
    // table. It is printed even when no --client was given.
    if (c.kind == Kind::McpConfig)
        parts << QStringLiteral("client=%1").arg(int(c.client));
    return parts.join(QLatin1Char(' '));
}

// Builds the payload that the sentence functions read. A null deadline stands for a session
// without an end, a null last error for none to report.
QJsonObject status(bool active, const QJsonValue &deadline, bool display, const QJsonArray &schedules = {},
                   const QJsonValue &lastError = QJsonValue::Null)
{
    return QJsonObject{{QStringLiteral("active"), active},
                       {QStringLiteral("deadline"), deadline},
                       {QStringLiteral("keep_display_awake"), display},
                       {QStringLiteral("last_error"), lastError},
                       {QStringLiteral("schedules"), schedules},
                       {QStringLiteral("app_must_remain_open"), true},
                       {QStringLiteral("wakes_sleeping_mac"), false}};
}

// An off entry carries minutes and a display flag as well; the sentences are expected to leave
// them out.
QJsonObject schedule(const char *id, const char *action, const char *at, int minutes, bool display)
{
    return QJsonObject{{QStringLiteral("schedule_id"), QString::fromLatin1(id)},
                       {QStringLiteral("action"), QString::fromLatin1(action)},
                       {QStringLiteral("at"), QString::fromLatin1(at)},
                       {QStringLiteral("duration_minutes"), minutes},
                       {QStringLiteral("keep_display_awake"), display}};
}

// Upper case without braces is the canonical form, the one that cancel is expected to produce from
// a lower-case id.
const char *const idA = "6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F";
const char *const idB = "0A1B2C3D-4E5F-4071-8899-AABBCCDDEEFF";

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each expected local time below relies on this zone: 21:00 UTC in December must read 22:00.
    // It is set once, before the first test.
    void initTestCase() { setTimeZone("Europe/Berlin"); }

    // Sorts first arguments into three groups: a command, an unknown command, or neither. The two
    // predicates are checked together so that a word cannot fall into two groups.
    void commandWords()
    {
        for (const char *word :
             {"status", "on", "off", "schedule", "schedules", "cancel", "run", "mcp-config"}) {
            QVERIFY2(isCommandWord(word), word);
            QVERIFY2(!isUnknownCommandWord(word), word);
        }
        // A bare word that names no command is a typo, said as such; options and the empty word
        // start the application, as launchers, session managers and the autostart entry expect.
        for (const char *word : {"Status", "statuss", "stauts", "help", "mcp", "mcp_config", "on2"}) {
            // Matching is exact: a capital letter, an extra letter or an underscore for the dash
            // makes the word unknown. Digits and underscores do not stop it from counting as a
            // bare word.
            QVERIFY2(!isCommandWord(word), word);
            QVERIFY2(isUnknownCommandWord(word), word);
        }
        // Neither kind: each of these is empty, begins with a dash, or contains a space or a
        // slash.
        for (const char *word :
             {"--mcp", "", "-status", "--help", "-session", " --mcp", "/usr/bin/x", "two words"}) {
            QVERIFY2(!isCommandWord(word), word);
            QVERIFY2(!isUnknownCommandWord(word), word);
        }
        // argv ends with a null pointer, so this is what a start without arguments hands over.
        // Both predicates have to answer false.
        QVERIFY(!isCommandWord(nullptr));
        QVERIFY(!isUnknownCommandWord(nullptr));

        // An unknown first word still goes through the whole parser: there is no command, the
        // message and the hint come separately, and --json is noticed so that the error can be
        // printed in that form.
        const ParsedCommand typo = parseCommandLine({QStringLiteral("stauts"), QStringLiteral("--json")});
        QVERIFY(!typo.command);
        QCOMPARE(typo.error, QStringLiteral("orvane: unknown command 'stauts'"));
        QCOMPARE(typo.usage, QStringLiteral("Try 'orvane --help' for the commands."));
        QVERIFY(typo.json);
    }

    // Each row gives the arguments after the program name. An expected text starting with "error:
    // " needs to hold only part of the message; any other has to equal the summary exactly.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // describe() of the command, or "error: <part of the message>"

        // Lets a row be written with a braced list, which the streaming operator of a test row
        // would not accept.
        auto row = [](const char *name, const QStringList &arguments, const char *expected) {
            QTest::newRow(name) << arguments << QString::fromUtf8(expected);
        };
        row("status", {"status"}, "status");
        row("status json", {"status", "--json"}, "status json");
        row("status extra word", {"status", "now"}, "error: unexpected argument 'now'");
        row("status unknown option", {"status", "--verbose"}, "error: unknown option '--verbose'");
        // Help wins over a command that is still incomplete: the missing TIME is not reported. In
        // the next row it also wins over the bad duration before it.
        row("help anywhere", {"schedule", "on", "--help"}, "help schedule");
        row("help before a bad argument", {"on", "45", "-h"}, "help on");

        row("on default", {"on"}, "on");
        row("on 30 display", {"on", "30", "--display"}, "on minutes=30 display=yes");
        // Zero is a value of its own and has to stay distinct from no duration at all, which the
        // plain "on" row covers.
        row("on until off", {"on", "0"}, "on minutes=0");
        row("on option first", {"on", "--no-display", "480"}, "on minutes=480 display=no");
        row("on json", {"on", "15", "--json"}, "on json minutes=15");
        // A number alone is not enough: 15, 30 and 480 pass, 45 does not.
        row("on duration not offered", {"on", "45"}, "error: '45' is not a duration");
        // The leading dash makes this an option, so it is reported as one and not as a bad
        // duration.
        row("on negative", {"on", "-15"}, "error: unknown option '-15'");
        row("on words", {"on", "1h"}, "error: '1h' is not a duration");
        row("on two durations", {"on", "15", "30"}, "error: unexpected argument '30'");
        row("on both display options", {"on", "--display", "--no-display"}, "error: exclude each other");
        row("on minutes option", {"on", "--minutes", "30"}, "error: unknown option '--minutes'");

        row("off", {"off"}, "off");
        row("off with duration", {"off", "30"}, "error: unexpected argument '30'");

        // A time is either a clock time, kept as hour and minute, or a full timestamp, kept as the
        // text that was typed. The summary shows which one was filled.
        row("schedule clock", {"schedule", "on", "22:00"}, "schedule action=on clock=22:00");
        row("schedule one-digit hour", {"schedule", "off", "7:05"}, "schedule action=off clock=7:05");
        row("schedule rfc3339",
            {"schedule", "on", "2026-06-01T22:00:00+02:00", "--minutes", "240", "--display"},
            "schedule minutes=240 display=yes action=on at=2026-06-01T22:00:00+02:00");
        row("schedule minutes=", {"schedule", "on", "22:00", "--minutes=120"},
            "schedule minutes=120 action=on clock=22:00");
        row("schedule options first", {"schedule", "--json", "--display", "on", "23:30"},
            "schedule json display=yes action=on clock=23:30");
        // Unlike on, where 0 is accepted, a schedule has to have a positive length.
        row("schedule zero minutes", {"schedule", "on", "22:00", "--minutes", "0"},
            "error: --minutes must be");
        row("schedule minutes missing value", {"schedule", "on", "22:00", "--minutes"},
            "error: --minutes needs a number");
        // A full timestamp without an offset is refused: it would not say which instant is meant.
        row("schedule no zone", {"schedule", "on", "2026-06-01T22:00:00"},
            "error: '2026-06-01T22:00:00' is not a time");
        // Clock times run from 0:00 to 23:59, without seconds; this row and the next two step just
        // outside that.
        row("schedule hour 24", {"schedule", "on", "24:00"}, "error: '24:00' is not a time");
        row("schedule minute 60", {"schedule", "on", "12:60"}, "error: is not a time");
        row("schedule seconds", {"schedule", "on", "12:00:00"}, "error: is not a time");
        row("schedule bad action", {"schedule", "start", "22:00"}, "error: the action must be on or off");
        row("schedule no time", {"schedule", "on"}, "error: missing TIME");
        row("schedule nothing", {"schedule"}, "error: missing on or off");
        // A scheduled off takes neither a duration nor a display choice, and --no-display is
        // refused as firmly as --display.
        row("schedule off minutes", {"schedule", "off", "02:00", "--minutes", "60"},
            "error: belong to schedule on");
        row("schedule off display", {"schedule", "off", "02:00", "--display"},
            "error: belong to schedule on");
        row("schedule no-display", {"schedule", "on", "22:00", "--no-display"},
            "schedule display=no action=on clock=22:00");
        row("schedule off no-display", {"schedule", "off", "02:00", "--no-display"},
            "error: belong to schedule on");
        row("schedule both display options", {"schedule", "on", "22:00", "--display", "--no-display"},
            "error: exclude each other");

        row("schedules", {"schedules", "--json"}, "schedules json");
        row("schedules with id", {"schedules", idA}, "error: unexpected argument");

        // The result is the same for upper and lower case input, so an id can be compared as text
        // afterwards. Braces and shortened ids are refused.
        row("cancel upper", {"cancel", idA}, "cancel id=6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F");
        row("cancel lower is canonicalised", {"cancel", QString::fromLatin1(idA).toLower()},
            "cancel id=6F1C2E4A-0B7D-4C55-9E21-3A8B9C0D1E2F");
        row("cancel braces", {"cancel", QStringLiteral("{%1}").arg(QLatin1String(idA))},
            "error: is not a schedule id");
        row("cancel short", {"cancel", "6F1C2E4A"}, "error: is not a schedule id");
        row("cancel missing", {"cancel"}, "error: missing ID");
        row("cancel two", {"cancel", idA, idB}, "error: unexpected argument");

        // The arguments after the separator are kept one by one and not joined into a shell line,
        // so "exit 3" stays a single argument.
        row("run", {"run", "--", "make", "-j2"}, "run program=make|-j2");
        row("run minutes display", {"run", "120", "--display", "--", "sh", "-c", "exit 3"},
            "run minutes=120 display=yes program=sh|-c|exit 3");
        // After "--" everything is the command's, its options and a second "--" included.
        row("run command options", {"run", "--", "orvane", "--mcp", "--", "--json"},
            "run program=orvane|--mcp|--|--json");
        row("run help after separator is the command's", {"run", "--", "grep", "--help"},
            "run program=grep|--help");
        // Before the separator only a duration and options may stand, so a bare program name is
        // answered with a hint to add it.
        row("run without separator", {"run", "make"}, "error: put -- before the command");
        row("run nothing after separator", {"run", "--"}, "error: no command after --");
        // An empty program name counts as no command at all.
        row("run empty command", {"run", "--", ""}, "error: no command after --");
        // run has no --json of its own, so the flag is unknown here although the other commands
        // that report to the user take it.
        row("run json", {"run", "--json", "--", "true"}, "error: unknown option '--json'");
        row("run no-display", {"run", "--no-display", "--", "true"}, "run display=no program=true");
        row("run bad minutes", {"run", "45", "--", "true"}, "error: '45' is not a duration");
        row("separator elsewhere", {"status", "--"}, "error: unexpected --");

        // Without --client the first enum value is used, printed as 0.
        row("mcp-config", {"mcp-config"}, "mcp-config client=0");
        row("mcp-config codex", {"mcp-config", "--client", "codex"}, "mcp-config client=5");
        row("mcp-config client=", {"mcp-config", "--client=vscode"}, "mcp-config client=4");
        row("mcp-config client missing", {"mcp-config", "--client"},
            "error: --client needs one of claude, codex");
        row("mcp-config unknown client", {"mcp-config", "--client", "emacs"},
            "error: unknown client 'emacs'");
        row("mcp-config json", {"mcp-config", "--json"}, "error: unknown option '--json'");
        row("mcp-config word", {"mcp-config", "codex"}, "error: unexpected argument 'codex'");
    }

    // Checks a row either as a failure or as a command. The failure branch builds its prefixes
    // from the first argument, so error rows here have to begin with a known command; an unknown
    // word gets a message of another shape, checked in commandWords().
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const ParsedCommand parsed = parseCommandLine(arguments);
        if (expected.startsWith(QLatin1String("error: "))) {
            // The message for a failing check describes the unexpected command, and the condition
            // keeps an empty optional from being dereferenced.
            QVERIFY2(!parsed.command, qPrintable(parsed.command ? describe(*parsed.command) : QString()));
            // Skips the seven characters of "error: ".
            QVERIFY2(parsed.error.contains(expected.mid(7)), qPrintable(parsed.error));
            QVERIFY2(parsed.error.startsWith(QStringLiteral("orvane %1: ").arg(arguments.first())),
                     qPrintable(parsed.error));
            // The message stays on one line because the usage text travels in a field of its own.
            QVERIFY(!parsed.error.contains(QLatin1Char('\n')));
            QVERIFY(parsed.usage.startsWith(QStringLiteral("Usage: orvane %1").arg(arguments.first())));
        } else {
            QVERIFY2(parsed.command, qPrintable(parsed.error));
            QCOMPARE(describe(*parsed.command), expected);
        }
    }

    // A usage error is said in JSON too when --json was asked for, wherever it stands; an
    // argument after "--" belongs to the command that `run` starts.
    void usageErrorKeepsJson_data()
    {
        // Each row has to fail, since the flag is read from the parse result and not from a
        // command.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("json");
        QTest::newRow("after the fault") << QStringList{"on", "45", "--json"} << true;
        // The fault is the word later, which is neither on nor off; the flag stands before it.
        QTest::newRow("before the fault") << QStringList{"schedule", "--json", "later", "22:00"} << true;
        QTest::newRow("without") << QStringList{"on", "45"} << false;
        // For run the flag itself is the fault, so it must not switch the error to JSON even
        // though it stands before the separator.
        QTest::newRow("run takes none") << QStringList{"run", "--json", "--", "true"} << false;
        QTest::newRow("after the separator") << QStringList{"status", "--", "--json"} << false;
    }
    void usageErrorKeepsJson()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, json);
        const ParsedCommand parsed = parseCommandLine(arguments);
        QVERIFY(!parsed.command);
        QCOMPARE(parsed.json, json);
    }

    // Each command's own help: its usage, what it does, its options and its exit statuses, and
    // nothing of the other commands.
    void commandHelp_data()
    {
        // Lists phrases that a command's help must contain. Exit statuses are given with their
        // line break and spaces, so that "\n  3  " matches a row of the list and not some other
        // digit.
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("contains");
        QTest::newRow("status") << "status" << QStringList{"--json", "\n  0  "};
        QTest::newRow("on") << "on"
                            << QStringList{"MINUTES", "--no-display", "panel's switch",
                                           "duration is never changed", "\n  3  "};
        QTest::newRow("off") << "off" << QStringList{"--json"};
        QTest::newRow("schedule") << "schedule"
                                  << QStringList{"--minutes N", "--no-display", "TIME is in the past"};
        QTest::newRow("schedules") << "schedules" << QStringList{"--json"};
        QTest::newRow("cancel") << "cancel" << QStringList{"ID "};
        QTest::newRow("run") << "run"
                             << QStringList{"--no-display", "panel's switch", "\n  126  ", "\n  127  "};
        QTest::newRow("mcp-config") << "mcp-config" << QStringList{"--client NAME", "codex", "vscode"};
    }
    void commandHelp()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, contains);
        // Qualified, because inside this class the plain name finds the test slot and not the
        // function under test.
        const QString help = orvane::cli::commandHelp(word);
        QVERIFY2(help.startsWith(QStringLiteral("Usage: orvane %1").arg(word)), qPrintable(help));
        for (const QString &part :
             {QStringLiteral("\nOptions:\n"), QStringLiteral("\nExit status:\n"), QStringLiteral("--help")})
            QVERIFY2(help.contains(part), qPrintable(part + QStringLiteral(" in:\n") + help));
        // Sentences are wrapped for the terminal.
        const QString flat = QString(help).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // A phrase may be broken over two lines, so the flattened copy is searched too. The raw
        // text is still needed for phrases that contain a line break themselves.
        for (const QString &part : contains)
            QVERIFY2(help.contains(part) || flat.contains(part),
                     qPrintable(part + QStringLiteral(" in:\n") + help));
        // No other command's usage line.
        const QStringList usages = usageText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        // One line for each of the eight words accepted in commandWords(); a new command has to
        // raise this number.
        QCOMPARE(usages.size(), 8);
        for (const QString &usage : usages) {
            // The space after the word keeps schedule from claiming the line of schedules. The
            // second form covers a command whose usage has nothing after its name.
            const bool own = usage.trimmed().startsWith(QStringLiteral("orvane %1 ").arg(word)) ||
                             usage.trimmed() == QStringLiteral("orvane %1").arg(word);
            // Works both ways: the command's own line has to be there, and each of the others has
            // to be absent.
            QVERIFY2(help.contains(usage.trimmed()) == own, qPrintable(usage));
        }
        QVERIFY(help.endsWith(QLatin1Char('\n')));
        // Beside the usage line, nothing runs past a terminal of 80 columns.
        for (const QString &line : help.split(QLatin1Char('\n')).mid(1))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        // An unknown word gives empty help, so a caller can tell that there is none.
        QVERIFY(orvane::cli::commandHelp(QStringLiteral("stauts")).isEmpty());
    }

    // The two paths are passed in and have to appear unchanged, so the test does not depend on the
    // home directory of whoever runs it.
    void programHelp()
    {
        const QString help =
            orvane::cli::programHelp(QStringLiteral("/h/.config/orvane/orvane.conf"),
                                     QStringLiteral("/h/.local/share/app.orvane.Orvane/AgentBridge"));
        QVERIFY2(help.startsWith(QStringLiteral("Usage: orvane [--mcp | --help | --version]\n")),
                 qPrintable(help));
        // The line breaks on both sides require the whole usage line, indentation included, and
        // not just a part of it.
        for (const QString &usage : usageText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
            QVERIFY2(help.contains(QLatin1Char('\n') + usage + QLatin1Char('\n')), qPrintable(usage));
        QVERIFY(help.contains(QStringLiteral("Settings:           /h/.config/orvane/orvane.conf\n")));
        QVERIFY(help.contains(
            QStringLiteral("Exchange directory: /h/.local/share/app.orvane.Orvane/AgentBridge\n")));
        QVERIFY(help.contains(QStringLiteral("\n  --mcp          run the MCP server")));
        // The text has to end with the last exit status, so anything added after the list fails
        // here.
        QVERIFY(help.endsWith(
            QStringLiteral("\n  6  the hold kept being lost (more than three times within a minute)\n")));
        // Here the first line is held to 80 columns as well, unlike in the help of a single
        // command.
        for (const QString &line : help.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 80, qPrintable(line));
    }

    // Both the present time and the result are written in UTC, while hour and minute are Berlin
    // time, so each row also checks the conversion.
    void nextLocalTime_data()
    {
        QTest::addColumn<QString>("now"); // UTC
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("expected"); // UTC

        // Berlin is UTC+1 in winter, UTC+2 in summer.
        QTest::newRow("later today") << "2026-12-16T17:00:00Z" << 22 << 0 << "2026-12-16T21:00:00Z";
        // It is 18:00 in Berlin, so 02:00 has gone by and the next one falls on the following day.
        QTest::newRow("already past: tomorrow") << "2026-12-16T17:00:00Z" << 2 << 0 << "2026-12-17T01:00:00Z";
        // The result has to lie strictly after the present time: 21:00 UTC is exactly 22:00 in
        // Berlin, so a full day is added.
        QTest::newRow("this very minute: tomorrow")
            << "2026-12-16T21:00:00Z" << 22 << 0 << "2026-12-17T21:00:00Z";
        // Only 30 seconds remain, yet the same evening is still right; the result falls on the
        // full minute.
        QTest::newRow("one minute ahead") << "2026-12-16T20:59:30Z" << 22 << 0 << "2026-12-16T21:00:00Z";
        // In Berlin it is already 00:30 of the next day, so 01:00 is half an hour away.
        QTest::newRow("local date differs from UTC date")
            << "2026-12-16T23:30:00Z" << 1 << 0 << "2026-12-17T00:00:00Z";
        // 02:30 does not exist on the morning summer time begins: the clock jumps from 02:00 to 03:00.
        QTest::newRow("skipped hour") << "2026-03-28T20:00:00Z" << 2 << 30 << "2026-03-29T01:00:00Z";
        // 02:30 happens twice when summer time ends; the first one comes first.
        QTest::newRow("repeated hour") << "2026-10-24T20:00:00Z" << 2 << 30 << "2026-10-25T00:30:00Z";
    }

    // Compares in UTC, so only the instant counts and not the zone the result is expressed in. In
    // the skipped hour that instant is 01:00 UTC, or 03:00 summer time: the first moment after the
    // jump, not 03:30. In the repeated hour it is 00:30 UTC, while the second 02:30 would be 01:30
    // UTC.
    void nextLocalTime()
    {
        QFETCH(QString, now);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, expected);
        const QDateTime result =
            orvane::cli::nextLocalTime(hour, minute, QDateTime::fromString(now, Qt::ISODate));
        QCOMPARE(result.toUTC().toString(Qt::ISODate), expected);
    }

    // Each row gives one payload and the two texts made from it: the status with at most one
    // upcoming schedule, and the full list.
    void sentences_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("schedules");

        // At 240 minutes the text should say 4 hours. The off entry must show neither its 60
        // minutes nor its display flag.
        const QJsonArray two{schedule(idA, "on", "2026-12-16T21:00:00Z", 240, false),
                             schedule(idB, "off", "2026-12-17T01:00:00Z", 60, false)};
        QTest::newRow("off, nothing scheduled")
            << status(false, QJsonValue::Null, false) << "2026-12-16T16:00:00Z"
            << "Not keeping the computer awake.\n"
            << "No schedules.\n";
        // 57 minutes and 59 seconds remain and are rounded up to 58. The deadline of 16:40 UTC is
        // shown as 17:40 in Berlin.
        QTest::newRow("timed, rounded up")
            << status(true, QStringLiteral("2026-12-16T16:40:00Z"), false) << "2026-12-16T15:42:01Z"
            << "Awake for 58 more minutes (until 17:40), display may sleep.\n"
            << "No schedules.\n";
        // With one second left the text still says 1 minute, in the singular, and not 0.
        QTest::newRow("last minute") << status(true, QStringLiteral("2026-12-16T16:40:00Z"), true)
                                     << "2026-12-16T16:39:59Z"
                                     << "Awake for 1 more minute (until 17:40), display stays awake.\n"
                                     << "No schedules.\n";
        // The session ends at 02:00 in Berlin, past local midnight as seen from 22:00, so the day
        // is named.
        QTest::newRow("past midnight")
            << status(true, QStringLiteral("2026-12-17T01:00:00Z"), false) << "2026-12-16T21:00:00Z"
            << "Awake for 240 more minutes (until 02:00 tomorrow), display may sleep.\n"
            << "No schedules.\n";
        // The session keeps the display awake while the scheduled one lets it sleep, so mixing up
        // the two flags would show. The status names the first schedule and counts the rest; the
        // list shows both.
        QTest::newRow("until turned off, with error and schedules")
            << status(true, QJsonValue::Null, true, two, QStringLiteral("Could not keep awake (3)."))
            << "2026-12-16T16:00:00Z"
            << "Awake until turned off, display stays awake.\nLast error: Could not keep awake (3).\n"
               "Next: turn on at 22:00 for 4 hours, display may sleep (1 more scheduled).\n"
            << QStringLiteral("%1  turn on at 22:00 for 4 hours, display may sleep\n"
                              "%2  turn off at 02:00 tomorrow\n")
                   .arg(QLatin1String(idA), QLatin1String(idB));
        // Beyond tomorrow a clock time would be ambiguous, so the date is written out. 08:00 UTC
        // is 09:00 in Berlin.
        QTest::newRow("far schedule shows its date")
            << status(false, QJsonValue::Null, false, {schedule(idA, "on", "2027-01-05T08:00:00Z", 30, true)})
            << "2026-12-16T16:00:00Z"
            << "Not keeping the computer awake.\nNext: turn on at 2027-01-05 09:00 for 30 minutes, display "
               "stays "
               "awake.\n"
            << QStringLiteral("%1  turn on at 2027-01-05 09:00 for 30 minutes, display stays awake\n")
                   .arg(QLatin1String(idA));
    }

    void sentences()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, now);
        QFETCH(QString, status);
        QFETCH(QString, schedules);
        // The present time is an argument of both functions, so the remaining minutes and the word
        // tomorrow do not depend on the real clock.
        const double seconds = at(now.toLatin1().constData());
        QCOMPARE(CommandOutput::statusText(payload, seconds), status);
        QCOMPARE(CommandOutput::schedulesText(payload, seconds), schedules);
    }

    // "Not running" comes from the lock as the application holds it, seen without taking it.
    void instanceLockProbe()
    {
        // A directory of its own keeps the test away from the lock of an application that may be
        // running on this machine.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("app.lock"));
        // No lock file exists yet, and that has to count as not running, not as an error.
        QCOMPARE(orvane::probeInstanceLock(path), orvane::RunningInstance::NotRunning);
        {
            // The lock adds the .lock ending to its name, so this is the file that path points to.
            // It is released when the block closes.
            orvane::FileInstanceLock application(dir.path(), QStringLiteral("app"));
            QVERIFY(application.claim());
            QCOMPARE(orvane::probeInstanceLock(path), orvane::RunningInstance::Running);
            // Another file's lock says nothing about this one.
            orvane::FileInstanceLock other(dir.path(), QStringLiteral("other"));
            QVERIFY(other.claim());
            // Two locks are held in this directory by now, but the probe judges just the file it
            // was given.
            QCOMPARE(orvane::probeInstanceLock(dir.filePath(QStringLiteral("missing.lock"))),
                     orvane::RunningInstance::NotRunning);
        }
        // The file stays behind when its holder ends; nobody holds it any more.
        QVERIFY(QFileInfo::exists(path));
        // The file alone proves nothing; what counts is whether somebody holds its lock.
        QCOMPARE(orvane::probeInstanceLock(path), orvane::RunningInstance::NotRunning);
        // Claimed right after a probe: had the probe kept the lock, this claim would fail.
        orvane::FileInstanceLock next(dir.path(), QStringLiteral("app"));
        QVERIFY(next.claim());
    }

    // Rows with an error text leave follow and format at placeholders, because the test stops
    // before reading them.
    void followOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("error");
        // An empty format stands for none chosen.
        QTest::newRow("follow") << QStringList{"status", "--follow"} << true << ""
                                << "";
        QTest::newRow("waybar") << QStringList{"status", "--follow", "--format", "waybar"} << true << "waybar"
                                << "";
        // Both spellings of the value and either order of the options have to lead to the same
        // command.
        QTest::newRow("waybar with =")
            << QStringList{"status", "--format=waybar", "--follow"} << true << "waybar"
            << "";
        // A format has meaning only for the running output, so alone it is refused and not
        // ignored.
        QTest::newRow("format alone") << QStringList{"status", "--format", "waybar"} << false << ""
                                      << "--format belongs to --follow";
        QTest::newRow("unknown format")
            << QStringList{"status", "--follow", "--format", "polybar"} << false << ""
            << "--format must be waybar, not 'polybar'";
        QTest::newRow("format and json")
            << QStringList{"status", "--follow", "--json", "--format", "waybar"} << false << ""
            << "--format and --json exclude each other";
        QTest::newRow("follow is for status") << QStringList{"on", "--follow"} << false << ""
                                              << "unknown option '--follow'";
    }

    void followOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, follow);
        QFETCH(QString, format);
        QFETCH(QString, error);
        const ParsedCommand parsed = parseCommandLine(arguments);
        if (!error.isEmpty()) {
            // The error has to be the whole end of the message, after the colon of the prefix, so
            // extra words behind it would fail.
            QVERIFY2(!parsed.command && parsed.error.endsWith(QLatin1String(": ") + error),
                     qPrintable(parsed.error));
            // There is no command in this case, so the checks below would dereference an empty
            // optional.
            return;
        }
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QVERIFY(parsed.command);
        QCOMPARE(parsed.command->follow, follow);
        QCOMPARE(parsed.command->format, format);
    }

    // "Not running" and "refused" come from the failure's code, whatever its text says: a refusal
    // that quotes the time-out sentence is still a refusal.
    void exitStatusFollowsTheFailureCode_data()
    {
        // Codes and exit statuses travel as plain integers; the test casts the code back before
        // use.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        const int noAnswer = int(orvane::AgentErrorCode::NoAnswer);
        const int refused = int(orvane::AgentErrorCode::Refused);
        // Code and text are varied separately: the time-out sentence appears once with each code,
        // so a decision based on the text would fail in one of the rows.
        QTest::newRow("no answer") << noAnswer << orvane::BridgeClient::timeoutMessage()
                                   << int(ExitNotRunning);
        QTest::newRow("no answer, other words") << noAnswer << QStringLiteral("gone") << int(ExitNotRunning);
        QTest::newRow("refusal in the time-out's words")
            << refused << orvane::BridgeClient::timeoutMessage() << int(ExitRefused);
        QTest::newRow("refusal") << refused << QStringLiteral("Enable Allow agent control in Orvane first.")
                                 << int(ExitRefused);
    }

    void exitStatusFollowsTheFailureCode()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(int, status);
        // Takes whatever the commands print, to keep it out of the test's own output. A temporary
        // file vanishes once it is closed.
        std::FILE *sink = std::tmpfile();
        QVERIFY(sink);
        CommandServices services;
        // Each tool call fails with the row's code and text, so the commands get no further than
        // their failure path.
        services.callTool = [&](const QString &, const QJsonObject &) -> orvane::ToolCallResult {
            return orvane::Failure(orvane::AgentError{message, orvane::AgentErrorCode(code)});
        };
        // The lock claims a running application in each row, so ExitNotRunning can come only from
        // the failure's code.
        services.probeInstance = [] { return orvane::RunningInstance::Running; };
        services.now = [] { return 0.0; };
        services.out = sink;
        services.err = sink;
        // The rule is shared by these three commands, so each is run with the same failure. A
        // fresh Command has nothing set but its kind.
        for (const Kind kind : {Kind::Status, Kind::On, Kind::Off}) {
            Command command;
            command.kind = kind;
            QCOMPARE(executeCommand(command, services), status);
        }
        std::fclose(sink);
    }

    // Checks the sentence printed after a schedule was added, made from the whole status payload.
    void scheduledSentence()
    {
        QJsonObject payload = status(false, QJsonValue::Null, false,
                                     {schedule(idB, "off", "2026-12-17T01:00:00Z", 60, false),
                                      schedule(idA, "on", "2026-12-17T21:00:00Z", 120, true)});
        // Names the second entry of the list, so the text has to find the schedule by its id;
        // taking the first would say turn off. 21:00 UTC on the next day reads 22:00 tomorrow, and
        // 120 minutes read 2 hours.
        payload.insert(QStringLiteral("schedule_id"), QString::fromLatin1(idA));
        QCOMPARE(CommandOutput::scheduledText(payload, at("2026-12-16T16:00:00Z")),
                 QStringLiteral(
                     "Scheduled to turn on at 22:00 tomorrow for 2 hours, display stays awake.\nID %1\n")
                     .arg(QLatin1String(idA)));
    }
};

// The parser and its sentences need no window system, so QCoreApplication is enough and the test
// runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
