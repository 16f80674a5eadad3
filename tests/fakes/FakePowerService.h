// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PowerService.h"

#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace orvane::test {

/// Records every create and release; fails the next create when told to.
class FakePowerService final : public PowerService
{
public:
    struct Event
    {
        enum Kind { Create, Release } kind;
        quint32 id = 0;
        PowerAssertionRequest request;
    };

    CreateResult create(const PowerAssertionRequest &request) override;
    void release(quint32 assertionId) override;

    /// The next create calls fail with this code.
    std::optional<int> failWith;

    QList<Event> events;
    std::set<quint32> held;
    int createCount() const;
    int releaseCount() const;
    /// The request of the most recent create.
    PowerAssertionRequest lastRequest() const;

private:
    quint32 m_nextId = 100;
};

} // namespace orvane::test
