// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AgentControl.h"
#include "platform/PowerService.h"
#include "session/PowerAssertion.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <optional>

namespace orvane::test {

/// Runs the event loop until `done()` is true or `timeoutMs` passed; whether it became true.
template <typename Done> bool spinUntil(Done done, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

/// `service.create`, waited for; a code of -1 when no answer came in time.
inline PowerService::CreateResult createAndWait(PowerService &service, const PowerAssertionRequest &request,
                                                int timeoutMs = 30000)
{
    auto result = std::make_shared<std::optional<PowerService::CreateResult>>();
    service.create(request, [result](PowerService::CreateResult answer) { *result = answer; });
    if (!spinUntil([&] { return result->has_value(); }, timeoutMs))
        return Failure(-1);
    return **result;
}

/// `service.retime`, waited for; a code of -1 when no answer came in time.
inline PowerService::CreateResult retimeAndWait(PowerService &service, quint32 assertionId,
                                                double timeoutSeconds, int timeoutMs = 30000)
{
    auto result = std::make_shared<std::optional<PowerService::CreateResult>>();
    service.retime(assertionId, timeoutSeconds,
                   [result](PowerService::CreateResult answer) { *result = answer; });
    if (!spinUntil([&] { return result->has_value(); }, timeoutMs))
        return Failure(-1);
    return **result;
}

/// `assertion.acquire`, waited for; a failure with code -1 when no answer came in time.
inline AcquireOutcome acquireAndWait(PowerAssertion &assertion, bool keepDisplayAwake,
                                     std::optional<double> timeoutSeconds, int timeoutMs = 30000)
{
    auto outcome = std::make_shared<std::optional<AcquireOutcome>>();
    assertion.acquire(keepDisplayAwake, timeoutSeconds, [outcome](const AcquireOutcome &o) { *outcome = o; });
    if (!spinUntil([&] { return outcome->has_value(); }, timeoutMs))
        return Failure(PowerError{QStringLiteral("test"), -1, QStringLiteral("no answer in time")});
    return **outcome;
}

/// `control.callTool`, waited for.
inline ToolCallResult callNow(AgentControl &control, const QString &name, const QJsonObject &arguments,
                              double now, int timeoutMs = 30000, ToolCallOptions options = {})
{
    auto result = std::make_shared<std::optional<ToolCallResult>>();
    control.callTool(
        name, arguments, now, [result](const ToolCallResult &r) { *result = r; }, options);
    if (!spinUntil([&] { return result->has_value(); }, timeoutMs))
        return Failure(AgentError{QStringLiteral("no reply in time")});
    return **result;
}

} // namespace orvane::test
