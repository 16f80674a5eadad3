// SPDX-License-Identifier: MIT
// One request file through a bridge scan, as the application handles it: never crash, the request
// is consumed, and the reply is one JSON object with exactly "result" (an object) or "error" (a
// text). Agent control is on, so accepted requests reach the tools and the fake power service.
//
// The objects live across inputs, as in the application, so run with -detect_leaks=0: otherwise
// every input that changes their state triggers a full leak scan and the rate drops a hundredfold.
#include "agent/AgentControl.h"
#include "agent/AwakeService.h"
#include "bridge/AgentBridge.h"
#include "common/JsonReader.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "session/AwakeSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

struct World
{
    // Settings are written at every change; on tmpfs that costs no disk flush.
    QTemporaryDir dir{QDir(QStringLiteral("/dev/shm")).exists()
                          ? QStringLiteral("/dev/shm/orvane-fuzz-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/orvane-fuzz-XXXXXX")};
    std::shared_ptr<orvane::test::FakeClock> clock = std::make_shared<orvane::test::FakeClock>(1000.0);
    std::shared_ptr<orvane::test::FakePowerService> power =
        std::make_shared<orvane::test::FakePowerService>();
    std::unique_ptr<orvane::SettingsStore> store;
    std::unique_ptr<orvane::AwakeSession> session;
    std::unique_ptr<orvane::AwakeService> service;
    std::unique_ptr<orvane::AgentControl> control;
    std::unique_ptr<orvane::AgentBridge> bridge;
    QString request;
    QString reply;

    World()
    {
        store = std::make_unique<orvane::SettingsStore>(dir.filePath(QStringLiteral("s.ini")));
        store->setBoolean(QStringLiteral("agentControlEnabled"), true);
        session = std::make_unique<orvane::AwakeSession>(*store, power, clock, false);
        service = std::make_unique<orvane::AwakeService>(
            *session, *store, orvane::AwakeService::Options{.startsTimers = false});
        control = std::make_unique<orvane::AgentControl>(*service);
        orvane::AgentBridge::Options options;
        options.directory = dir.filePath(QStringLiteral("exchange"));
        options.startsTimer = false;
        options.watchesDirectory = false;
        auto created = orvane::AgentBridge::create(*control, clock, options);
        if (!created.ok())
            std::abort();
        bridge = std::move(created.value());
        request = options.directory + QStringLiteral("/0E7B3E1A-6C43-4B47-9F3D-2E8C5C7B1A90.request");
        reply = options.directory + QStringLiteral("/0E7B3E1A-6C43-4B47-9F3D-2E8C5C7B1A90.reply");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_bridge_request";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static World world;

    // Each input starts from the same state: no session, no schedules, fresh clock.
    if (world.session->isActive())
        world.session->stop();
    if (!world.service->schedules().isEmpty())
        world.service->setEnabled(true);
    world.power->events.clear();
    world.clock->set(1000.0);

    {
        QFile file(world.request);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    world.bridge->poll();

    const bool readable = size <= static_cast<size_t>(orvane::AgentBridge::maxRequestSize);
    if (QFile::exists(world.request) == readable)
        std::abort();
    if (!readable) {
        QFile::remove(world.request);
        return 0;
    }
    QFile file(world.reply);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const orvane::Result<QJsonValue, QString> reply = orvane::readJson(file.readAll());
    file.close();
    QFile::remove(world.reply);
    if (!reply.ok() || !reply->isObject())
        std::abort();
    const QJsonObject object = reply->toObject();
    if (object.size() != 1)
        std::abort();
    if (!(object.value(QStringLiteral("result")).isObject() ||
          object.value(QStringLiteral("error")).isString()))
        std::abort();
    return 0;
}
