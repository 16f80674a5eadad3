// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AwakeService.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/FakeUpdaterEngine.h"
#include "platform/linux/AutostartLoginItem.h"
#include "session/AwakeSession.h"
#include "ui/ControlView.h"

#include <QCoreApplication>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace orvane::test {

/// Saves what `widget` shows as `<artifacts>/ui/<name>.png`, so a failing run can be looked at.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR "/ui");
    QDir().mkpath(dir);
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]+")), QStringLiteral("_"));
    widget->grab().save(dir + QLatin1Char('/') + file + QStringLiteral(".png"));
}

/// A session over a private settings file, a fake clock and a fake power service, and the
/// service the views change it through. Tests may drive the session directly.
struct SessionFixture
{
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'750'000'000.0);
    std::shared_ptr<FakePowerService> power = std::make_shared<FakePowerService>();
    std::unique_ptr<AwakeSession> session;
    std::unique_ptr<AwakeService> service;

    SessionFixture()
    {
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("orvane.conf")));
        session = std::make_unique<AwakeSession>(*store, power, clock, false);
        service =
            std::make_unique<AwakeService>(*session, *store, AwakeService::Options{.startsTimers = false});
    }
    ~SessionFixture() { service.reset(); }

    /// Makes the service again over the same session, with the settings as they are stored now
    /// (as after a restart).
    AwakeService &remakeService(AwakeService::Options options = {.startsTimers = false})
    {
        service.reset();
        service = std::make_unique<AwakeService>(*session, *store, std::move(options));
        return *service;
    }
};

/// What the control panel is made over: the session, agent control on its settings, autostart
/// entries in the private folder (opening it always works) and an updater over a fake engine.
struct PanelFixture : SessionFixture
{
    UpdaterFixture updates;
    std::unique_ptr<AutostartLoginItem> loginItems = std::make_unique<AutostartLoginItem>(
        dir.filePath(QStringLiteral("autostart")), QCoreApplication::applicationFilePath(),
        [](const QString &) { return true; });

    ControlView::Services services() const { return {loginItems.get(), updates.updater.get()}; }
};

/// Shows `widget` as its own window and waits until it is exposed and active.
inline bool showActive(QWidget *widget)
{
    widget->show();
    widget->activateWindow();
    return QTest::qWaitForWindowActive(widget);
}

} // namespace orvane::test
