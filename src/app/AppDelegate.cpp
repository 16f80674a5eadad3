// SPDX-License-Identifier: MIT
#include "app/AppDelegate.h"

#include "common/Clock.h"
#include "common/SettingsStore.h"
#include "platform/PowerService.h"
#include "session/AwakeSession.h"

#include <QCoreApplication>

namespace orvane {

AppDelegate::AppDelegate(std::unique_ptr<SettingsStore> defaults, std::shared_ptr<PowerService> powerService,
                         std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_defaults(std::move(defaults))
    , m_session(std::make_unique<AwakeSession>(*m_defaults, std::move(powerService), m_clock, true))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_session->activateAtLaunch())
        m_session->start(m_clock->now());
}

bool AppDelegate::applicationShouldTerminate()
{
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    m_session->stop();
}

void AppDelegate::requestQuit()
{
    if (applicationShouldTerminate())
        QCoreApplication::quit();
}

} // namespace orvane
