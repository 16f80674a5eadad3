// SPDX-License-Identifier: MIT
#include "updates/UpdateInstallationGate.h"

#include <utility>

namespace orvane {

UpdateInstallationGate::UpdateInstallationGate(BusyTest isBusy) : m_isBusy(std::move(isBusy)) {}

bool UpdateInstallationGate::deferIfBusy(Installation installation)
{
    if (!m_isBusy())
        return false;
    m_pendingInstallation = std::move(installation);
    return true;
}

void UpdateInstallationGate::resumeIfIdle()
{
    if (m_isBusy() || !m_pendingInstallation)
        return;
    // Cleared before it runs: the step may defer itself again and must then stay pending.
    Installation installation = std::move(*m_pendingInstallation);
    m_pendingInstallation.reset();
    if (installation)
        installation();
}

void UpdateInstallationGate::clearPendingInstallation()
{
    m_pendingInstallation.reset();
}

void UpdateInstallationGate::setPendingInstallation(std::optional<Installation> installation)
{
    m_pendingInstallation = std::move(installation);
}

} // namespace orvane
