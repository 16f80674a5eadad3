// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ProcessWatch.h"

#include <map>
#include <memory>

class QSocketNotifier;

namespace orvane {

/// Watches processes through a pidfd each (`pidfd_open`), which becomes readable when its process
/// ends; the event loop hears it through a socket notifier.
class PidfdProcessWatch final : public ProcessWatch
{
    Q_OBJECT

public:
    using ProcessWatch::ProcessWatch;
    ~PidfdProcessWatch() override;

    Result<QString, Refusal> watch(qint64 pid) override;
    void unwatch(qint64 pid) override;
    void checkNow() override;

private:
    struct Watched
    {
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
    };
    void endWatch(qint64 pid);

    std::map<qint64, Watched> m_watched;
};

} // namespace orvane
