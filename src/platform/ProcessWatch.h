// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace orvane {

/// Tells when processes of this user end. A watch is taken on the process itself, not on its
/// number, so a number that the system hands to a new process meanwhile is never mistaken for
/// the one watched. Main thread only.
class ProcessWatch : public QObject
{
    Q_OBJECT

public:
    /// Why a process cannot be watched.
    enum class Refusal
    {
        NotFound,  ///< no such process (or it has ended already)
        OtherUser, ///< the process belongs to another user
        Failed,    ///< the system would not let it be watched
    };

    using QObject::QObject;
    ~ProcessWatch() override = default;

    /// Starts watching `pid` and gives its short name (as `ps` shows it). Watching a process
    /// that is watched already is harmless.
    virtual Result<QString, Refusal> watch(qint64 pid) = 0;
    /// Stops watching; `ended` is not said for it afterwards.
    virtual void unwatch(qint64 pid) = 0;
    /// Says `ended`, before returning, for every watched process that has ended by now (an end the
    /// event loop would report a moment later), so that an answer given next is up to date.
    virtual void checkNow() = 0;

Q_SIGNALS:
    /// A watched process has ended; it is no longer watched.
    void ended(qint64 pid);
};

} // namespace orvane
