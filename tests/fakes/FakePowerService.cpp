// SPDX-License-Identifier: MIT
#include "fakes/FakePowerService.h"

#include <algorithm>

namespace orvane::test {

PowerService::CreateResult FakePowerService::create(const PowerAssertionRequest &request)
{
    if (failWith)
        return *failWith;
    const quint32 id = m_nextId++;
    events.append({Event::Create, id, request});
    held.insert(id);
    return id;
}

void FakePowerService::release(quint32 assertionId)
{
    events.append({Event::Release, assertionId, {}});
    held.erase(assertionId);
}

int FakePowerService::createCount() const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const Event &e) { return e.kind == Event::Create; }));
}

int FakePowerService::releaseCount() const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const Event &e) { return e.kind == Event::Release; }));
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
