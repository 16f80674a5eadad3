// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>

namespace orvane {

/// Holds an update installation back while the application is busy (here: while the awake session
/// runs) and lets it go once idle; the design's name for it, kept.
///
/// Knows nothing about sessions or updates: it is given a busy test, asked afresh at every
/// decision, and keeps at most one pending installation step. A newer step replaces an older one;
/// a step still pending when the gate is destroyed is dropped unrun. Main thread only.
class UpdateInstallationGate
{
public:
    using BusyTest = std::function<bool()>;
    using Installation = std::function<void()>;

    explicit UpdateInstallationGate(BusyTest isBusy);

    UpdateInstallationGate(const UpdateInstallationGate &) = delete;
    UpdateInstallationGate &operator=(const UpdateInstallationGate &) = delete;

    /// If busy, keeps `installation` (dropping any earlier step) and returns true. If not busy,
    /// changes nothing and returns false: the caller runs the installation itself.
    bool deferIfBusy(Installation installation);

    /// If not busy and a step is pending, clears it and then runs it, so that the step may hand
    /// the gate a new one without losing it.
    void resumeIfIdle();

    bool hasPendingInstallation() const { return m_pendingInstallation.has_value(); }
    void clearPendingInstallation();

    const std::optional<Installation> &pendingInstallation() const { return m_pendingInstallation; }
    /// Replaces (and drops) the pending step without asking the busy test.
    void setPendingInstallation(std::optional<Installation> installation);

private:
    BusyTest m_isBusy;
    std::optional<Installation> m_pendingInstallation;
};

} // namespace orvane
