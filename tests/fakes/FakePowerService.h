// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PowerService.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <set>

namespace orvane::test {

/// Records every create and release; fails the next create when told to. Answers at once, or,
/// with `holdsAnswers`, only when the test calls `answerPending()`.
class FakePowerService final : public PowerService
{
    Q_OBJECT

public:
    struct Event
    {
        enum Kind
        {
            Create,
            Release,
            Retime ///< `request.timeoutSeconds` carries the new timeout
        } kind;
        quint32 id = 0;
        PowerAssertionRequest request;
    };

    void create(const PowerAssertionRequest &request, Completion done) override;
    void release(quint32 assertionId) override;
    void retime(quint32 assertionId, double timeoutSeconds, Completion done) override;

    /// Keep the answers to creates until `answerPending` (a power service that takes its time).
    bool holdsAnswers = false;
    /// Answers the creates and retimes held so far, oldest first; returns how many.
    int answerPending();
    /// The assertion ends without a release, as when its holder dies.
    void lose(quint32 assertionId, int code = 6);

    /// Called at each create, before it is answered: what the world looks like as the hold is asked for.
    std::function<void(const PowerAssertionRequest &)> onCreate;
    /// The next create calls fail with this code.
    std::optional<int> failWith;
    /// The next retime calls fail with this code (`retimeUnsupported`: a service without retime).
    std::optional<int> retimeFailsWith;

    QList<Event> events;
    std::set<quint32> held;
    int createCount() const;
    int releaseCount() const;
    int retimeCount() const;
    /// The request of the most recent create.
    PowerAssertionRequest lastRequest() const;

private:
    CreateResult decide(const PowerAssertionRequest &request);

    quint32 m_nextId = 100;
    QList<std::function<void()>> m_pending;
};

} // namespace orvane::test
