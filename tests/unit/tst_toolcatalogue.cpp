// SPDX-License-Identifier: MIT
#include "agent/ToolCatalogue.h"
#include "common/JsonWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace orvane;

class TestToolCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The catalogue byte for byte as `tools/list` sends it: names, descriptions, schemas and hints.
    // After a deliberate change, write the new bytes into the file and review its diff.
    void catalogueOnTheWire()
    {
        QFile golden(QStringLiteral(ORVANE_TEST_DATA_DIR "/tool-catalogue.json"));
        QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
        QCOMPARE(writeJson(toolCatalogue()) + '\n', golden.readAll());
    }

    // What agents read names this computer, never another platform's.
    void noOtherPlatformIsNamed()
    {
        const QByteArray all = writeJson(toolCatalogue());
        QVERIFY(!all.contains("Mac"));
        QVERIFY(!all.contains("macOS"));
    }

    void everyToolIsFoundByItsName()
    {
        const QJsonArray catalogue = toolCatalogue();
        for (const QJsonValue &tool : catalogue) {
            const QString name = tool.toObject().value(QStringLiteral("name")).toString();
            QVERIFY2(findTool(catalogue, name), qPrintable(name));
            QCOMPARE(findTool(catalogue, name)->value(QStringLiteral("name")).toString(), name);
        }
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
