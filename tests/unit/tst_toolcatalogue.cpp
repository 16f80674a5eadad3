// SPDX-License-Identifier: MIT
#include "agent/ToolCatalogue.h"
#include "common/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace orvane;

class TestToolCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstToolOnTheWire()
    {
        QCOMPARE(
            writeJson(toolCatalogue().at(0)),
            QByteArray(
                R"({"annotations":{"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true},)"
                R"("description":"Read live awake state and upcoming schedules. App must be running with )"
                R"(agent control enabled.","inputSchema":{"additionalProperties":false,"properties":{},)"
                R"("required":[],"type":"object"},"name":"get_status"})"));
    }

    void tools_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<QStringList>("required");
        QTest::newRow("get_status") << 0 << "get_status" << true << QStringList{} << QStringList{};
        QTest::newRow("turn_on") << 1 << "turn_on" << false
                                 << QStringList{"duration_minutes", "keep_display_awake"} << QStringList{};
        QTest::newRow("turn_off") << 2 << "turn_off" << false << QStringList{} << QStringList{};
        QTest::newRow("schedule") << 3 << "schedule" << false
                                  << QStringList{"action", "at", "duration_minutes", "keep_display_awake"}
                                  << QStringList{"action", "at"};
        QTest::newRow("list_schedules") << 4 << "list_schedules" << true << QStringList{} << QStringList{};
        QTest::newRow("cancel_schedule")
            << 5 << "cancel_schedule" << false << QStringList{"schedule_id"} << QStringList{"schedule_id"};
    }
    void tools()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(bool, readOnly);
        QFETCH(QStringList, properties);
        QFETCH(QStringList, required);
        const QJsonArray catalogue = toolCatalogue();
        QCOMPARE(catalogue.size(), 6);
        const QJsonObject tool = catalogue.at(index).toObject();
        QCOMPARE(tool.keys(), (QStringList{"annotations", "description", "inputSchema", "name"}));
        QCOMPARE(tool.value("name").toString(), name);
        const QJsonObject annotations = tool.value("annotations").toObject();
        QCOMPARE(annotations.size(), 3);
        QCOMPARE(annotations.value("readOnlyHint").toBool(), readOnly);
        QCOMPARE(annotations.value("destructiveHint"), QJsonValue(false));
        QCOMPARE(annotations.value("openWorldHint"), QJsonValue(false));
        const QJsonObject schema = tool.value("inputSchema").toObject();
        QCOMPARE(schema.keys(), (QStringList{"additionalProperties", "properties", "required", "type"}));
        QCOMPARE(schema.value("properties").toObject().keys(), properties);
        QCOMPARE(schema.value("required").toArray().toVariantList(), QVariant(required).toList());
        QCOMPARE(findTool(catalogue, name)->value("name").toString(), name);
    }

    void durationForms()
    {
        const QJsonArray catalogue = toolCatalogue();
        const auto props = [&](int i) {
            return catalogue.at(i).toObject()["inputSchema"].toObject()["properties"].toObject();
        };
        QCOMPARE(writeJson(props(1)["duration_minutes"]),
                 QByteArray(R"({"description":"Minutes; default 60. 0 means indefinite for turn_on only.",)"
                            R"("enum":[0,15,30,60,120,240,480],"type":"integer"})"));
        QCOMPARE(writeJson(props(3)["duration_minutes"]),
                 QByteArray(R"({"enum":[15,30,60,120,240,480],"type":"integer"})"));
        QVERIFY(writeJson(catalogue.at(3).toObject()["description"]).contains(R"(on\/off)"));
    }

    // What agents read names this computer, never another platform's.
    void scheduleDescriptionOnTheWire()
    {
        const QJsonArray catalogue = toolCatalogue();
        QCOMPARE(
            writeJson(catalogue.at(3).toObject()["description"]),
            QByteArray(R"("Schedule one on\/off action at an ISO 8601 timestamp with timezone. App must )"
                       R"(stay open; does not wake the computer. Missed off actions older than 60 seconds )"
                       R"(are skipped; expired on windows are skipped.")"));
        const QByteArray all = writeJson(catalogue);
        QVERIFY(!all.contains("Mac"));
        QVERIFY(!all.contains("macOS"));
    }

    void unknownNamesAreNotFound()
    {
        QVERIFY(!findTool(toolCatalogue(), "Get_Status"));
        QVERIFY(!findTool(toolCatalogue(), ""));
    }

    void callsGiveIndependentArrays()
    {
        QJsonArray first = toolCatalogue();
        first.removeAt(0);
        QCOMPARE(toolCatalogue().size(), 6);
        QCOMPARE(toolCatalogue(), toolCatalogue());
    }
};

QTEST_GUILESS_MAIN(TestToolCatalogue)
#include "tst_toolcatalogue.moc"
