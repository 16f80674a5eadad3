// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include <variant>

namespace orvane {

/// What an assertion asks of the machine's power services.
struct PowerAssertionRequest
{
    bool keepDisplayAwake = false;
    double timeoutSeconds = 0; ///< 0: lasts until released
    QString name;              ///< who holds it, as the system shows it
    QString details;
    QString reason;            ///< why, as the system shows it
};

/// The platform's power-management service: creates and releases assertions that keep the machine
/// (and optionally the display) from idle sleep, each released by the service itself at its timeout.
class PowerService
{
public:
    virtual ~PowerService() = default;

    /// Either the identifier of the new assertion or a non-zero failure code.
    using CreateResult = std::variant<quint32, int>;

    virtual CreateResult create(const PowerAssertionRequest &request) = 0;
    /// Releases an assertion; releasing one that is already gone is harmless.
    virtual void release(quint32 assertionId) = 0;
};

} // namespace orvane
