// SPDX-License-Identifier: MIT
#pragma once

#include "common/PlatformWording.h"
#include "platform/PowerService.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvane {

/// Failure of `PowerAssertion::acquire`.
struct PowerError
{
    QString domain; ///< always "Orvane.Power"
    int code = 0;
    QString description; ///< user-visible, localized
};

/// The one power assertion through which the machine stays awake. At most one is held; a new one
/// is in force before the old one is released, so replacing it leaves no gap.
class PowerAssertion
{
public:
    explicit PowerAssertion(std::shared_ptr<PowerService> service);
    ~PowerAssertion();

    PowerAssertion(const PowerAssertion &) = delete;
    PowerAssertion &operator=(const PowerAssertion &) = delete;

    /// Takes a new assertion (the display too when `keepDisplayAwake`), replacing the held one.
    /// `timeoutSeconds` absent: until released. On failure nothing changes.
    std::optional<PowerError> acquire(bool keepDisplayAwake, std::optional<double> timeoutSeconds);
    void release();

    std::optional<quint32> assertionId() const { return m_assertionId; }

    static constexpr const char *errorDomain = "Orvane.Power";
    static constexpr const char *assertionName = PlatformWording::assertionName;
    static constexpr const char *assertionDetails = "Owner-requested awake session";
    static constexpr const char *assertionReason = PlatformWording::assertionReason;

private:
    std::shared_ptr<PowerService> m_service;
    std::optional<quint32> m_assertionId;
};

} // namespace orvane
