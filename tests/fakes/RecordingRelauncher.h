// SPDX-License-Identifier: MIT
#pragma once

#include "updates/UpdateInstaller.h"

#include <QStringList>

namespace orvane::test {

/// Starts nothing: records each program the installer asks to start, and answers `succeeds`.
class RecordingRelauncher final : public Relauncher
{
public:
    QStringList relaunched;
    bool succeeds = true;

    bool relaunch(const QString &program) override
    {
        relaunched << program;
        return succeeds;
    }
};

} // namespace orvane::test
