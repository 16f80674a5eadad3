// SPDX-License-Identifier: MIT
#include "fakes/FakePowerService.h"

#include <algorithm>
#include <utility>

namespace orvane::test {

void FakePowerService::create(const PowerAssertionRequest &request, Completion done)
{
    // Runs before any answer or event, so the hook sees `held` and `events` without this request.
    if (onCreate)
        onCreate(request);
    if (holdsAnswers) {
        // The request is copied because the caller's reference may be gone by then. `decide` runs
        // only when answered, so `failWith` counts as it stands at that moment, and until then no
        // id is taken.
        m_pending.append([this, request, done = std::move(done)] { done(decide(request)); });
        return;
    }
    done(decide(request));
}

void FakePowerService::retime(quint32 assertionId, double timeoutSeconds, Completion done)
{
    const auto decideRetime = [this, assertionId, timeoutSeconds]() -> CreateResult {
        if (retimeFailsWith)
            return Failure(*retimeFailsWith);
        // Also catches an assertion released or lost while its retime was waiting for an answer.
        if (held.count(assertionId) == 0)
            return Failure(6);
        PowerAssertionRequest request;
        request.timeoutSeconds = timeoutSeconds;
        events.append({Event::Retime, assertionId, request});
        return assertionId;
    };
    if (holdsAnswers) {
        m_pending.append([decideRetime, done = std::move(done)] { done(decideRetime()); });
        return;
    }
    done(decideRetime());
}

int FakePowerService::answerPending()
{
    // Emptying the list first lets a completion ask for another create or retime: that one waits
    // for the next call and is not in the returned count.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &answer : pending)
        answer();
    return static_cast<int>(pending.size());
}

void FakePowerService::lose(quint32 assertionId, int code)
{
    // Erased before the signal, so a slot that retimes this id gets failure 6. No Release event is
    // recorded.
    held.erase(assertionId);
    Q_EMIT assertionLost(assertionId, code);
}

PowerService::CreateResult FakePowerService::decide(const PowerAssertionRequest &request)
{
    // A failed create uses up no id and leaves no event, so `createCount` counts successes only.
    // `failWith` stays set until the test clears it.
    if (failWith)
        return Failure(*failWith);
    const quint32 id = m_nextId++;
    events.append({Event::Create, id, request});
    held.insert(id);
    return id;
}

void FakePowerService::release(quint32 assertionId)
{
    // Recorded even for an id not held, so releasing 100 twice gives a `releaseCount` of 2.
    events.append({Event::Release, assertionId, {}});
    held.erase(assertionId);
}

int FakePowerService::createCount() const
{
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [](const Event &e) { return e.kind == Event::Create; }));
}

int FakePowerService::releaseCount() const
{
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [](const Event &e) { return e.kind == Event::Release; }));
}

int FakePowerService::retimeCount() const
{
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [](const Event &e) { return e.kind == Event::Retime; }));
}

PowerAssertionRequest FakePowerService::lastRequest() const
{
    // Retime events are skipped, as their request carries only a timeout; with no create recorded,
    // a default request comes back.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->kind == Event::Create)
            return it->request;
    }
    return {};
}

} // namespace orvane::test
