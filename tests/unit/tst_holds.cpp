// SPDX-License-Identifier: MIT
// What `orvane who` and the panel make of the system's holds: the lines, the marks, the JSON, and
// the holder's start time read from /proc.
#include "cli/CommandOutput.h"
#include "platform/HoldReader.h"
#include "platform/linux/BusHoldReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace orvane;
using orvane::cli::CommandOutput::holdsJson;
using orvane::cli::CommandOutput::holdsText;

namespace {

// 2027-01-04 14:00:00 UTC; the tests run with TZ=UTC.
constexpr double now = 1799071200.0;
// In seconds, like now: 86400. Subtracting it twice from now gives 2027-01-02 14:00, the start
// time expected in several results below.
constexpr double day = 24.0 * 60 * 60;

// Builds a hold as logind would list it. The source stays at its default, which the JSON test
// shows to be "logind", and flags stay unset. An empty program together with no start time stands
// for a process that could not be read.
Hold logind(const char *who, const char *what, const char *mode, quint32 pid, const char *program,
            std::optional<double> since, const char *why = "Copying files")
{
    Hold hold;
    hold.who = QString::fromUtf8(who);
    hold.why = QString::fromUtf8(why);
    hold.what = QString::fromLatin1(what);
    hold.mode = QString::fromLatin1(mode);
    hold.uid = 1000;
    hold.pid = pid;
    hold.program = QString::fromLatin1(program);
    hold.heldSince = since;
    return hold;
}

// Builds a hold of the GNOME session. Mode, uid, pid, program and start time stay unset, and the
// JSON test expects null for each of them.
Hold gnome(const char *appId, quint32 flags, const char *why)
{
    Hold hold;
    hold.source = Hold::Source::GnomeSession;
    hold.who = QString::fromLatin1(appId);
    hold.why = QString::fromUtf8(why);
    hold.flags = flags;
    // The words are derived from the bits by the code under test, so the rows with gnome() check
    // that translation too: 4 | 8 becomes "suspend:idle".
    hold.what = Holds::gnomeFlagsText(flags);
    return hold;
}

// Creates the parent folders, then replaces the whole content of the file. False means that it
// could not be opened or not fully written. The file is closed on return, so a reader called next
// sees all the bytes.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Lets a Hold be stored in a test data column and fetched again. The macro has to stand at global
// scope, hence the full name.
Q_DECLARE_METATYPE(orvane::Hold)

class TestHolds : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void lines_data()
    {
        QTest::addColumn<Hold>("hold");
        QTest::addColumn<QString>("line");
        QTest::newRow("logind block") << logind("Backup", "idle", "block", 77, "systemd-inhibit", now - 60)
                                      << "Backup (pid 77, systemd-inhibit) blocks idle: Copying files";
        // The mode picks the verb, "blocks" or "delays", and the list of kinds is passed on with
        // its colons.
        QTest::newRow("logind delay, several kinds")
            << logind("Updater", "shutdown:sleep", "delay", 9, "apt", now - 60, "Installing")
            << "Updater (pid 9, apt) delays shutdown:sleep: Installing";
        // Without a program name, the comma goes too, and an unknown start time does not count as
        // long ago.
        QTest::newRow("process not readable") << logind("Backup", "idle", "block", 77, "", std::nullopt)
                                              << "Backup (pid 77) blocks idle: Copying files";
        // A missing name becomes "?", and a missing reason takes its colon with it.
        QTest::newRow("no reason, no name")
            << logind("", "idle", "block", 77, "x", now - 60, "") << "? (pid 77, x) blocks idle";
        // One hold is one line of output, so a newline inside the reason becomes a space.
        QTest::newRow("reason over lines stays one line")
            << logind("Backup", "idle", "block", 77, "x", now - 60, "one\ntwo")
            << "Backup (pid 77, x) blocks idle: one two";
        // Another user's program cannot write escape sequences to this terminal.
        QTest::newRow("control characters are shown as such")
            << logind("Evil\x1b]0;owned\x07", "idle", "block", 77, "x\x1b[2J", now - 60, "a\x1b[31mb\u202e")
            << "Evil?]0;owned? (pid 77, x?[2J) blocks idle: a?[31mb?";
        // 86399 seconds, one short of a day: no mark yet.
        QTest::newRow("just under a day") << logind("Backup", "idle", "block", 77, "x", now - day + 1)
                                          << "Backup (pid 77, x) blocks idle: Copying files";
        // 86460 seconds, a minute over a day. Counted back from 14:00 on 4 January, that gives
        // 13:59 on 3 January.
        QTest::newRow("over a day")
            << logind("Backup", "idle", "block", 77, "x", now - day - 60)
            << "Backup (pid 77, x) blocks idle: Copying files (possibly forgotten: its program has run since "
               "2027-01-03 13:59)";
        QTest::newRow("gnome")
            << gnome("org.gnome.Nautilus", 4 | 8, "Copying files")
            << "org.gnome.Nautilus inhibits suspend:idle in the GNOME session: Copying files";
        // Bits 1, 2 and 16 have names. Bit 64 has none and appears as its number, so it is not
        // silently lost.
        QTest::newRow("gnome unknown flag bits")
            << gnome("x", 1 | 2 | 16 | 64, "y")
            << "x inhibits logout:switch-user:automount:64 in the GNOME session: y";
        Hold own = logind("Orvane: keep computer awake", "idle", "block", 5, "orvane-keeper", now - 2 * day,
                          "Keeping your computer awake for your current task");
        // Set by hand, as the helper leaves it off. In the line, this mark comes before the one
        // about being forgotten.
        own.orvane = true;
        QTest::newRow("orvane's own, forgotten too")
            << own
            << "Orvane: keep computer awake (pid 5, orvane-keeper) blocks idle: Keeping your computer awake "
               "for "
               "your current task (Orvane) (possibly forgotten: its program has run since 2027-01-02 14:00)";
    }
    void lines()
    {
        QFETCH(Hold, hold);
        QFETCH(QString, line);
        // One hold has to yield exactly its line and a newline, with no heading or note around it.
        QCOMPARE(holdsText(HoldList{{hold}, true, true}, now), line + QLatin1Char('\n'));
    }

    void emptyList()
    {
        QCOMPARE(holdsText(HoldList{}, now), QStringLiteral("Nothing keeps the computer awake.\n"));
        // The third member is what the JSON reports as logind_listed. With it, a script can tell
        // an empty list from one that logind did not supply.
        const QJsonObject json = holdsJson(HoldList{{}, true, false}, now);
        QCOMPARE(json.value(QStringLiteral("holds")).toArray().size(), 0);
        QCOMPARE(json.value(QStringLiteral("logind_listed")), QJsonValue(false));
    }

    // Every field for scripts; what a source does not know is null rather than a made-up 0 or "".
    void json()
    {
        Hold own = logind("Orvane: keep computer awake", "idle", "block", 5, "orvane-keeper", now - 2 * day);
        own.orvane = true;
        // One hold from each source, given in the order in which the array is expected to keep
        // them.
        const QJsonArray holds =
            holdsJson(HoldList{{own, gnome("org.gnome.Nautilus", 12, "Copying")}, true, true}, now)
                .value(QStringLiteral("holds"))
                .toArray();
        QCOMPARE(holds.size(), 2);
        const QJsonObject first = holds.at(0).toObject();
        // Compares the whole object, so an added, missing or renamed key fails as well as a wrong
        // value.
        QCOMPARE(first, (QJsonObject{{"source", "logind"},
                                     {"who", "Orvane: keep computer awake"},
                                     {"why", "Copying files"},
                                     {"what", "idle"},
                                     {"mode", "block"},
                                     {"flags", QJsonValue()},
                                     {"uid", 1000},
                                     {"pid", 5},
                                     {"program", "orvane-keeper"},
                                     {"held_since", "2027-01-02T14:00:00Z"},
                                     {"orvane", true},
                                     {"possibly_forgotten", true}}));
        // The flags appear twice, as the raw number 12 (4 + 8) and as words in "what".
        QCOMPARE(holds.at(1).toObject(), (QJsonObject{{"source", "gnome-session"},
                                                      {"who", "org.gnome.Nautilus"},
                                                      {"why", "Copying"},
                                                      {"what", "suspend:idle"},
                                                      {"mode", QJsonValue()},
                                                      {"flags", 12},
                                                      {"uid", QJsonValue()},
                                                      {"pid", QJsonValue()},
                                                      {"program", QJsonValue()},
                                                      {"held_since", QJsonValue()},
                                                      {"orvane", false},
                                                      {"possibly_forgotten", false}}));
    }

    // A stat line whose name holds spaces and parentheses, read against the boot time.
    void processFactsFromFixture()
    {
        // A made-up /proc, handed to the reader as its second argument.
        QTemporaryDir proc;
        // The tick rate comes from the system the test runs on. At 100 ticks a second the field
        // below is 25000, and the expected 250 seconds hold for other rates too.
        const long hz = ::sysconf(_SC_CLK_TCK);
        QVERIFY(writeFile(proc.filePath("stat"), "cpu  1 2 3 4\nbtime 1799000000\nprocesses 5\n"));
        // Field 22 (start time) is 250 seconds' worth of ticks after boot; the fields between are
        // the kernel's usual ones.
        const QByteArray rest = " S 1 77 77 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 " +
                                QByteArray::number(qlonglong(250 * hz)) + " 1000 200 18446744073709551615\n";
        // The name runs from the first opening to the last closing parenthesis. Splitting at
        // spaces or at the first ")" would shift the later fields. Counted after the name, the
        // start time is the 20th field.
        QVERIFY(writeFile(proc.filePath("77/stat"), "77 (my (odd) prog) 2)" + rest));
        const std::optional<ProcessFacts> facts = readProcessFacts(77, proc.path());
        QVERIFY(facts);
        QCOMPARE(facts->name, QStringLiteral("my (odd) prog) 2"));
        // Boot time 1799000000 plus 250 seconds.
        QCOMPARE(facts->startTime, 1799000250.0);

        QVERIFY(!readProcessFacts(78, proc.path())); // gone
        QVERIFY(!readProcessFacts(0, proc.path()));  // unknown
        // Ends four fields after the name, long before the start time.
        QVERIFY(writeFile(proc.filePath("79/stat"), "79 (short) S 1 2 3\n"));
        QVERIFY(!readProcessFacts(79, proc.path())); // cut short
        // Overwrites the file that held btime. The entry of process 77 is unchanged, so the
        // missing boot time alone causes the failure.
        QVERIFY(writeFile(proc.filePath("stat"), "cpu  1 2 3 4\n"));
        QVERIFY(!readProcessFacts(77, proc.path())); // no boot time
    }

    // The real /proc: a process started now started now (btime has whole seconds).
    void processFactsOfARealProcess()
    {
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        // Returns once the new program has been executed. Before that, the entry in /proc would
        // still carry this test's own name.
        QVERIFY(sleeper.waitForStarted());
        const double after = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        // Read while the process is alive, as its entry goes away with it. Without a second
        // argument the reader uses the system's /proc.
        const std::optional<ProcessFacts> facts = readProcessFacts(quint32(sleeper.processId()));
        // Ended before the checks, because a failed check leaves the function at once.
        sleeper.kill();
        sleeper.waitForFinished();
        QVERIFY(facts);
        QCOMPARE(facts->name, QStringLiteral("sleep"));
        // Dropping the fraction of the boot time can shift the result by almost a second: 1000.8 +
        // 50 is 1050.8, but with btime 1000 it comes out as 1050. The margin of 1.5 seconds covers
        // that and the rounding to ticks.
        QVERIFY2(
            facts->startTime >= before - 1.5 && facts->startTime <= after + 1.5,
            qPrintable(QStringLiteral("%1 not in [%2, %3]").arg(facts->startTime).arg(before).arg(after)));
    }
};

// QProcess needs the application object made here. The moc output is included below because the
// class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHolds)
#include "tst_holds.moc"
