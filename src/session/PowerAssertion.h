// SPDX-License-Identifier: MIT
#pragma once

#include "common/PlatformWording.h"
#include "common/Result.h"
#include "platform/PowerService.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvane {

/// Failure of `PowerAssertion::acquire`.
struct PowerError
{
    QString domain; ///< always "Orvane.Power"
    int code = 0;
    QString description; ///< user-visible, localized
};

/// What a `PowerAssertion::acquire` that did not fail came to.
enum class Acquisition
{
    Held,       ///< the new assertion is in force
    Superseded, ///< a later acquire or a release came first; nothing of this one is kept
};

/// How one `PowerAssertion::acquire` ended; on failure nothing changed.
using AcquireOutcome = Result<Acquisition, PowerError>;

/// The one power assertion through which the machine stays awake. At most one is held; a new one
/// is in force before the old one is released, so replacing it leaves no gap. Acquiring never
/// blocks: the outcome arrives through a completion, and only the latest acquire can take effect.
///
/// An acquire of the kind already held changes the held assertion's timeout in place (the power
/// service's `retime`) instead of creating another; where the service cannot, it creates one as
/// usual. An acquire of the kind that a create under way will bring waits for that one and then
/// gives it its own timeout, so a change of kind creates one assertion, however many acquires
/// follow it.
class PowerAssertion : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const AcquireOutcome &)>;

    explicit PowerAssertion(std::shared_ptr<PowerService> service);
    ~PowerAssertion() override;

    PowerAssertion(const PowerAssertion &) = delete;
    PowerAssertion &operator=(const PowerAssertion &) = delete;

    /// Asks for a new assertion (the display too when `keepDisplayAwake`) that replaces the held
    /// one once it is in force. `timeoutSeconds` absent: until released. `done` gets the outcome,
    /// at once or later from the event loop; it is not called once this object is gone.
    void acquire(bool keepDisplayAwake, std::optional<double> timeoutSeconds, Completion done);
    /// Releases the held assertion and abandons any acquire still under way.
    void release();

    std::optional<quint32> assertionId() const { return m_assertionId; }
    /// The kind of the held assertion (display kept awake too); meaningless when none is held.
    bool holdsDisplay() const { return m_heldDisplay; }

    /// The failure for a platform's code, with the text the user sees.
    static PowerError failure(int code);
    /// The same for a held assertion that was lost and could not be taken again.
    static PowerError lossFailure(int code);

    static constexpr const char *errorDomain = "Orvane.Power";
    static constexpr const char *assertionName = PlatformWording::assertionName;
    static constexpr const char *assertionDetails = "Owner-requested awake session";
    static constexpr const char *assertionReason = PlatformWording::assertionReason;
    /// The hold kept being lost; the same number as the keeper's own code for a lost hold.
    static constexpr int holdLostCode = 6;

Q_SIGNALS:
    /// The held assertion ended without being released; nothing is held any more.
    void lost(int code);
    /// The held assertion holds nothing for now while a power service is away (true), or again (false).
    void interrupted(bool interrupted);

private:
    /// An acquire that waits for a create under way of its kind.
    struct FollowUp
    {
        quint64 generation = 0;       ///< of the waiting acquire
        quint64 createGeneration = 0; ///< of the create it waits for
        std::optional<double> timeoutSeconds;
        QElapsedTimer since;
        Completion done;
    };

    void create(quint64 generation, bool keepDisplayAwake, std::optional<double> timeoutSeconds,
                Completion done);
    void retime(quint64 generation, bool keepDisplayAwake, std::optional<double> timeoutSeconds,
                Completion done);
    void dropFollowUp();

    std::shared_ptr<PowerService> m_service;
    std::optional<quint32> m_assertionId;
    bool m_heldDisplay = false;
    quint64 m_generation = 0;
    /// The create under way whose result can still be kept: its generation and kind.
    std::optional<std::pair<quint64, bool>> m_creating;
    std::optional<FollowUp> m_followUp;
};

} // namespace orvane
