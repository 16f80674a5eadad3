// SPDX-License-Identifier: MIT
#include "agent/AwakeSchedule.h"
#include "common/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace orvane;

namespace {

// Shortens the sample lists. The date is in seconds since 1970, unlike the stored form, which
// counts from the start of 2001.
AwakeSchedule makeSchedule(const char *id, const char *action, double date, qint64 minutes = 60,
                           bool display = false)
{
    return AwakeSchedule{QUuid::fromString(QLatin1String(id)), QString::fromLatin1(action), date, minutes,
                         display};
}

// Upper case without braces, the spelling that the encoder is expected to write; storedForm()
// compares the stored id with this text directly.
const char idA[] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const char idB[] = "0E7B3E1A-6C43-4B47-9F3D-2E8C5C7B1A90";
const char idC[] = "A1B2C3D4-0000-4000-8000-000000000001";

// Fractional, negative and far-future instants must all come back bit for bit.
QList<AwakeSchedule> sampleList()
{
    // The first two share one date, so only a stable sort keeps them in saved order. The third is
    // 978294854.322, which lies before the 2001 reference and is therefore stored as a negative
    // number, about -12345.678.
    return {
        makeSchedule(idA, "on", 1750000000.123456789, 15, true),
        makeSchedule(idB, "off", 1750000000.123456789, 480, false),
        makeSchedule(idC, "on", 978307200.0 - 12345.678, 30, false),
    };
}

} // namespace

// The second process is this same test binary started with a mode argument.
static int childMain(const QString &mode, const QString &path)
{
    SettingsStore store(path);
    // "write" saves the sample list and prints nothing; any other mode loads the list and prints
    // one line per schedule for the parent to compare.
    if (mode == QLatin1String("write")) {
        saveSchedules(store, sampleList());
        return 0;
    }
    const QList<AwakeSchedule> loaded = loadSchedules(store);
    for (const AwakeSchedule &s : loaded) {
        // Seventeen significant digits are enough to tell any two different doubles apart, so
        // equal text means that the date came back exactly.
        std::printf("%s %s %.17g %lld %d\n", qPrintable(s.id.toString(QUuid::WithoutBraces).toUpper()),
                    qPrintable(s.action), s.date, static_cast<long long>(s.durationMinutes),
                    int(s.keepDisplayAwake));
    }
    return 0;
}

class TestAwakeSchedule : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Makes a store whose schedule value is exactly the given bytes. It goes around
    // saveSchedules(), so malformed lists can be stored too. Every call uses a new file, 1.ini,
    // then 2.ini and so on, which keeps the backup copies of one data row out of another row's
    // count.
    std::unique_ptr<SettingsStore> storeWith(const QByteArray &stored)
    {
        const QString path = m_dir.filePath(QString::number(++m_files) + ".ini");
        auto store = std::make_unique<SettingsStore>(path);
        store->setData(QString::fromLatin1(schedulesKey), stored);
        return store;
    }
    // Kept in the test object, which serves all test functions and data rows, so a number is not
    // reused within a run.
    int m_files = 0;

private Q_SLOTS:
    void survivesAnotherProcess()
    {
        const QString path = m_dir.filePath("two-processes.ini");
        QProcess writer;
        // Starts this binary again with four arguments, program name included, which main()
        // recognises as child mode. The writer must have ended before the reader starts, so the
        // list can only travel through the file.
        writer.start(QCoreApplication::applicationFilePath(), {"--child", "write", path});
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitCode(), 0);

        QProcess reader;
        reader.start(QCoreApplication::applicationFilePath(), {"--child", "read", path});
        QVERIFY(reader.waitForFinished(10000));
        QCOMPARE(reader.exitCode(), 0);

        // Loaded sorted, with the two equal dates in their saved order.
        QList<AwakeSchedule> expected = sampleList();
        QByteArray lines;
        // The order expected after loading: index 2 has the earliest date, then 0 and 1, which
        // share a date and stay as saved.
        for (const int i : {2, 0, 1}) {
            const AwakeSchedule &s = expected[i];
            lines += QString::asprintf("%s %s %.17g %lld %d\n",
                                       qPrintable(s.id.toString(QUuid::WithoutBraces).toUpper()),
                                       qPrintable(s.action), s.date,
                                       static_cast<long long>(s.durationMinutes), int(s.keepDisplayAwake))
                         .toUtf8();
        }
        QCOMPARE(reader.readAllStandardOutput(), lines);
    }

    void storedForm()
    {
        // One minute after the 2001 reference date is stored as 60, half a second later as 60.5.
        const QList<AwakeSchedule> list{makeSchedule(idA, "on", 978307260.0, 15, true),
                                        makeSchedule(idB, "off", 978307260.5, 60, false)};
        // The stored date is the Unix time minus 978307200: 978307260 gives 60 and 978307260.5
        // gives 60.5.
        const auto bytes = encodeSchedules(list);
        QVERIFY(bytes);
        // The form is compact. None of the sample values contains a space, so one found here would
        // come from formatting.
        QVERIFY(!bytes->contains(' ') && !bytes->contains('\n'));
        const QJsonArray array = QJsonDocument::fromJson(*bytes).array();
        QCOMPARE(array.size(), 2);
        const QJsonObject first = array[0].toObject();
        // QJsonObject returns its keys sorted, so this checks which members exist and not their
        // order in the text.
        QCOMPARE(first.keys(), (QStringList{"action", "date", "durationMinutes", "id", "keepDisplayAwake"}));
        QCOMPARE(first["id"].toString(), QString::fromLatin1(idA));
        QCOMPARE(first["action"].toString(), QStringLiteral("on"));
        QCOMPARE(first["date"].toDouble(), 60.0);
        // The parsed number cannot tell 60 from 60.0, so the text itself is checked: a whole date
        // is written without a fraction.
        QVERIFY(bytes->contains("\"date\":60,"));
        QCOMPARE(first["durationMinutes"].toDouble(), 15.0);
        QCOMPARE(first["keepDisplayAwake"].toBool(), true);
        QCOMPARE(array[1].toObject()["date"].toDouble(), 60.5);

        // An empty list is still a valid array. Empty bytes would count as unreadable when loaded,
        // as a row of decode_data() shows.
        QCOMPARE(encodeSchedules({}), QByteArray("[]"));
    }

    // Each element stands on its own: a malformed one is left out and counted, the others load.
    // Before the first rewrite of such a list its original is kept beside the settings file.
    void decode_data()
    {
        // The stored bytes, the number of schedules that should load and the number of items that
        // should be counted as unreadable.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("unreadable");
        // One valid element that most rows alter in a single place, so a row's result depends on
        // that change alone.
        const QByteArray good = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","action":"on","date":60,)"
                                R"("durationMinutes":15,"keepDisplayAwake":true})";
        // A second valid element with its own id and a later date, so sorting leaves it behind the
        // first.
        const QByteArray other =
            QByteArray(good).replace("6F9619FF-8B86-D011-B42D-00C04FC964FF", idB).replace(":60,", ":120,");
        QTest::newRow("empty array") << QByteArray("[]") << 0 << 0;
        QTest::newRow("one element") << "[" + good + "]" << 1 << 0;
        QTest::newRow("lower-case id")
            << "[" +
                   QByteArray(good).replace("6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                            "6f9619ff-8b86-d011-b42d-00c04fc964ff") +
                   "]"
            << 1 << 0;
        QTest::newRow("extra member ignored")
            << "[" + QByteArray(good).replace("{", R"({"note":[1,2],)") + "]" << 1 << 0;
        // Decoding checks the type of the action but not its value, so an unknown word is kept.
        QTest::newRow("unknown action still a string")
            << "[" + QByteArray(good).replace(R"("on")", R"("later")") + "]" << 1 << 0;
        QTest::newRow("fractional date") << "[" + QByteArray(good).replace(":60,", ":60.25,") + "]" << 1 << 0;
        QTest::newRow("negative date") << "[" + QByteArray(good).replace(":60,", ":-60,") + "]" << 1 << 0;
        // What counts is the value, not the spelling: 15.0 is a whole number and loads, while 15.5
        // further down is refused.
        QTest::newRow("minutes written with a zero fraction")
            << "[" + QByteArray(good).replace(":15,", ":15.0,") + "]" << 1 << 0;

        // When the value as a whole is not an array there are no elements to count, so it counts
        // as one unreadable item.
        QTest::newRow("not JSON") << QByteArray("nope") << 0 << 1;
        QTest::newRow("empty bytes") << QByteArray() << 0 << 1;
        QTest::newRow("object, not array") << good << 0 << 1;
        QTest::newRow("element not an object") << "[" + good + ",1]" << 1 << 1;
        QTest::newRow("ISO date string")
            << "[" + QByteArray(good).replace(":60,", R"(:"2001-01-01T00:01:00Z",)") + "]" << 0 << 1;
        // There are no defaults for missing members: the incomplete element is dropped and the
        // complete one beside it still loads.
        QTest::newRow("missing keepDisplayAwake")
            << "[" + good + "," + QByteArray(good).replace(R"(,"keepDisplayAwake":true)", "") + "]" << 1 << 1;
        QTest::newRow("keepDisplayAwake as number")
            << "[" + QByteArray(good).replace(":true}", ":1}") + "]" << 0 << 1;
        QTest::newRow("minutes as string")
            << "[" + QByteArray(good).replace(":15,", R"(:"15",)") + "]" << 0 << 1;
        QTest::newRow("fractional minutes")
            << "[" + QByteArray(good).replace(":15,", ":15.5,") + "]" << 0 << 1;
        QTest::newRow("action as boolean")
            << "[" + QByteArray(good).replace(R"("on")", "true") + "]" << 0 << 1;
        QTest::newRow("id not a UUID") << "[" + QByteArray(good).replace("6F9619FF-", "") + "]" << 0 << 1;
        // QUuid's own parser accepts braces, so the decoder has to be stricter than that parser to
        // refuse this id.
        QTest::newRow("id in braces")
            << "[" + QByteArray(good).replace("\"6F9619FF", "\"{6F9619FF").replace("64FF\"", "64FF}\"") + "]"
            << 0 << 1;
        QTest::newRow("date as null") << "[" + QByteArray(good).replace(":60,", ":null,") + "]" << 0 << 1;
        // The bad element sits between two good ones, which shows that decoding carries on after a
        // failure: two kept, one counted.
        QTest::newRow("valid entries around a bad id")
            << "[" + good + "," + QByteArray(other).replace(idB, "not-an-id") + "," + other + "]" << 2 << 1;
    }
    void decode()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, kept);
        QFETCH(int, unreadable);
        const DecodedSchedules decoded = decodeSchedules(stored);
        QCOMPARE(int(decoded.schedules.size()), kept);
        QCOMPARE(decoded.unreadable, unreadable);

        // Loading never fails and leaves the stored bytes as they are.
        auto store = storeWith(stored);
        // Loading also sorts by date. The rows list their valid elements in date order already, so
        // the result can be compared with the plain decoding.
        const DecodedSchedules loaded = loadStoredSchedules(*store);
        QCOMPARE(loaded.schedules, decoded.schedules);
        QCOMPARE(loaded.unreadable, unreadable);
        QCOMPARE(store->data(QString::fromLatin1(schedulesKey)), std::optional<QByteArray>(stored));

        // The next save keeps what could not be read, once, before it replaces the list.
        QVERIFY(saveSchedules(*store, loaded.schedules).ok());
        // By now the first save has replaced the list with a readable one, so this second save has
        // nothing to keep and must not add another copy.
        QVERIFY(saveSchedules(*store, loaded.schedules).ok());
        const QFileInfo settings(store->filePath());
        // The pattern begins with the full settings file name, so copies made for other rows in
        // the same folder do not match.
        const QStringList copies = settings.dir().entryList(
            {settings.fileName() + QStringLiteral(".agentSchedules.bad-*")}, QDir::Files);
        // However many elements were unreadable, there is one copy, because the original is kept
        // whole. A list that was fully readable gets none.
        QCOMPARE(copies.size(), unreadable > 0 ? 1 : 0);
        if (unreadable > 0) {
            QFile copy(settings.dir().filePath(copies.first()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            // The copy is the original byte for byte, including the elements that did load.
            QCOMPARE(copy.readAll(), stored);
            // Neither the group nor other users may read the copy.
            QCOMPARE(copy.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        }
        // The rewritten list holds only what could be read, so loading it again gives the same
        // schedules and nothing to count.
        const DecodedSchedules rewritten = loadStoredSchedules(*store);
        QCOMPARE(rewritten.schedules, loaded.schedules);
        QCOMPARE(rewritten.unreadable, 0);
    }

    // Without the copy of the original, nothing is replaced.
    void unreadableListStaysWhenItsCopyCannotBeKept()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("orvane.conf"));
        SettingsStore store(path);
        // This value cannot be read as a list, so a save has to copy it before replacing it.
        QVERIFY(store.setData(QString::fromLatin1(schedulesKey), "nope").ok());
        // A folder where the copy would go: it cannot be written, whoever runs the test.
        const QString blocked = path + QStringLiteral(".agentSchedules.bad-") +
                                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
        QVERIFY(QDir().mkpath(blocked));
        // The copy's name carries the UTC time to the second. Blocking the next second as well
        // covers a clock that ticks over between this setup and the save.
        QVERIFY(QDir().mkpath(
            path + QStringLiteral(".agentSchedules.bad-") +
            QDateTime::currentDateTimeUtc().addSecs(1).toString(QStringLiteral("yyyyMMddTHHmmssZ"))));
        const auto saved = saveSchedules(store, sampleList());
        QVERIFY(!saved.ok());
        QVERIFY2(saved.error().contains(QStringLiteral("could not be kept")), qPrintable(saved.error()));
        // The save stopped before touching the stored value, so the unreadable original is still
        // there.
        QCOMPARE(store.data(QString::fromLatin1(schedulesKey)), std::optional<QByteArray>("nope"));
    }

    void loadSortsStably()
    {
        const QList<AwakeSchedule> descending{makeSchedule(idA, "on", 3000.0),
                                              makeSchedule(idB, "off", 2000.0),
                                              makeSchedule(idC, "on", 2000.0)};
        auto store = storeWith(*encodeSchedules(descending));
        const QList<AwakeSchedule> loaded = loadSchedules(*store);
        // Dates 3000, 2000, 2000 load as indices 1, 2, 0: the two equal dates keep their saved
        // order and the latest one goes last.
        QCOMPARE(loaded, (QList<AwakeSchedule>{descending[1], descending[2], descending[0]}));
    }

    void missingOrMistypedValueLoadsEmpty()
    {
        SettingsStore empty(m_dir.filePath("empty.ini"));
        // An absent key means that nothing was ever stored: the list is empty and the unreadable
        // count stays 0, so there is nothing to keep a copy of.
        QVERIFY(loadSchedules(empty).isEmpty());
        QCOMPARE(loadStoredSchedules(empty).unreadable, 0);
        // A value of another type is something stored that cannot be read: kept like one.
        SettingsStore text(m_dir.filePath("text.ini"));
        // As bytes this text would be a valid empty list. It is the string type that makes it
        // unreadable.
        text.setString(QString::fromLatin1(schedulesKey), QStringLiteral("[]"));
        QVERIFY(loadSchedules(text).isEmpty());
        QCOMPARE(loadStoredSchedules(text).unreadable, 1);
        // Even saving an empty list replaces the stored value, so the copy has to be made here
        // too.
        QVERIFY(saveSchedules(text, {}).ok());
        const QStringList copies =
            QDir(m_dir.path()).entryList({QStringLiteral("text.ini.agentSchedules.bad-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(m_dir.filePath(copies.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("[]"));
    }
};

// A main of its own, because child mode must be recognised before QTest sees the arguments. The
// application object comes first, as the argument list is read from it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Both the count and the marker must match; every other command line, with the usual test
    // options, goes on to QTest.
    if (args.size() == 4 && args[1] == QLatin1String("--child"))
        return childMain(args[2], args[3]);
    TestAwakeSchedule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_awakeschedule.moc"
