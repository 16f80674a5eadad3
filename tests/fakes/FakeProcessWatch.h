// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ProcessWatch.h"

#include <QMap>
#include <QSet>

namespace orvane::test {

/// Processes that exist because the test says so; they end when it says so.
class FakeProcessWatch final : public ProcessWatch
{
    Q_OBJECT

public:
    /// Running processes of this user, by id, with their names.
    QMap<qint64, QString> running;
    /// Running processes of other users.
    QSet<qint64> others;
    QSet<qint64> watched;

    Result<QString, Refusal> watch(qint64 pid) override
    {
        if (others.contains(pid))
            return Failure(Refusal::OtherUser);
        if (!running.contains(pid))
            return Failure(Refusal::NotFound);
        watched.insert(pid);
        return running.value(pid);
    }
    void unwatch(qint64 pid) override { watched.remove(pid); }
    void checkNow() override
    {
        for (const qint64 pid : QSet<qint64>(m_unsaid))
            say(pid);
    }

    /// The process ends, and the event loop hears of it.
    void end(qint64 pid)
    {
        running.remove(pid);
        say(pid);
    }
    /// The process ends; the event loop has not heard of it yet (`checkNow` will).
    void endUnheard(qint64 pid)
    {
        running.remove(pid);
        m_unsaid.insert(pid);
    }

private:
    void say(qint64 pid)
    {
        m_unsaid.remove(pid);
        if (watched.remove(pid))
            Q_EMIT ended(pid);
    }

    QSet<qint64> m_unsaid;
};

} // namespace orvane::test
