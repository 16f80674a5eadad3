// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace orvane {

/// What an assertion asks of the machine's power services.
struct PowerAssertionRequest
{
    bool keepDisplayAwake = false;
    double timeoutSeconds = 0; ///< 0: lasts until released
    QString name;              ///< who holds it, as the system shows it
    QString details;
    QString reason; ///< why, as the system shows it
};

/// The platform's power-management service: creates and releases assertions that keep the machine
/// (and optionally the display) from idle sleep, each released by the service itself at its timeout.
///
/// Creating may take a while (a helper process, a power service that hangs), so it never blocks:
/// the answer comes through a completion. An assertion can also end without being released (its
/// holder died, the power services dropped it, its own timeout passed); the service says so.
class PowerService : public QObject
{
    Q_OBJECT

public:
    /// The identifier of the new assertion, or a non-zero failure code.
    using CreateResult = Result<quint32, int>;
    using Completion = std::function<void(CreateResult)>;

    ~PowerService() override = default;

    /// Asks for a new assertion. `done` is called exactly once, with the identifier or the failure
    /// code: right away when the service knows at once, otherwise later from the event loop. A
    /// service destroyed first calls it no more.
    virtual void create(const PowerAssertionRequest &request, Completion done) = 0;
    /// Releases an assertion; releasing one that is already gone is harmless.
    virtual void release(quint32 assertionId) = 0;
    /// Gives a held assertion a new timeout, counted from now (0: until released), without
    /// creating another: whatever holds it keeps holding. `done` as for `create`, with the same
    /// identifier; on failure the assertion is as it was, or lost (which `assertionLost` tells).
    /// A service that cannot do this says `retimeUnsupported`; the caller then creates anew.
    virtual void retime(quint32 assertionId, double timeoutSeconds, Completion done);

    /// The application runs and will create assertions: a service may get ready now (at some cost
    /// in memory) so that creating answers sooner. Nothing is held by it. The default does nothing.
    virtual void prepare() {}

    static constexpr int retimeUnsupported = -1;

Q_SIGNALS:
    /// A held assertion ended without being released: nothing keeps the machine awake through it
    /// any more. `code` says why, as a failure code of `create` would.
    void assertionLost(quint32 assertionId, int code);
    /// A held assertion holds nothing for now while the service waits for a power service to come
    /// back (`interrupted` true), or holds again (false).
    void assertionInterrupted(quint32 assertionId, bool interrupted);
};

} // namespace orvane
