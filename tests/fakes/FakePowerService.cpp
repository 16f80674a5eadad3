// SPDX-License-Identifier: MIT
#include "fakes/FakePowerService.h"

#include <algorithm>
#include <utility>

namespace orvane::test {

void FakePowerService::create(const PowerAssertionRequest &request, Completion done)
{
    // The request is only queued here; `failWith` is read when `answerPending` decides it, not
    // now.
    if (holdsAnswers) {
        m_pending.append({request, std::move(done)});
        return;
    }
    done(decide(request));
}

int FakePowerService::answerPending()
{
    // Emptying the list first lets a callback call `create` again: that request waits for the next
    // `answerPending` and isn't counted in this one.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &[request, done] : pending)
        done(decide(request));
    return static_cast<int>(pending.size());
}

void FakePowerService::lose(quint32 assertionId, int code)
{
    // Erased before the signal, so listeners see `held` already updated; no Release event is
    // recorded.
    held.erase(assertionId);
    Q_EMIT assertionLost(assertionId, code);
}

PowerService::CreateResult FakePowerService::decide(const PowerAssertionRequest &request)
{
    // `failWith` stays set until the test clears it; a failed create uses up no id and leaves no
    // event, so `createCount` skips it.
    if (failWith)
        return Failure(*failWith);
    const quint32 id = m_nextId++;
    events.append({Event::Create, id, request});
    held.insert(id);
    return id;
}

void FakePowerService::release(quint32 assertionId)
{
    // Recorded even for an id not in `held`, so a double release counts twice.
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

PowerAssertionRequest FakePowerService::lastRequest() const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->kind == Event::Create)
            return it->request;
    }
    return {};
}

} // namespace orvane::test
