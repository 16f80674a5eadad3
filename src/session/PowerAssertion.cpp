// SPDX-License-Identifier: MIT
#include "session/PowerAssertion.h"

#include "common/AppStrings.h"
#include "common/PlatformWording.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvane {

PowerAssertion::PowerAssertion(std::shared_ptr<PowerService> service) : m_service(std::move(service))
{
    connect(m_service.get(), &PowerService::assertionLost, this, [this](quint32 id, int code) {
        // Only the id held now counts. After `release()` the optional is empty and equals no id,
        // so a loss reported late for an old hold goes unheard.
        if (m_assertionId != id)
            return;
        // Cleared before the signal: `AwakeSession::holdLost` may call `acquire` from inside it,
        // which must create a new hold and not retime the one just lost.
        m_assertionId.reset();
        Q_EMIT lost(code);
    });
    connect(m_service.get(), &PowerService::assertionInterrupted, this, [this](quint32 id, bool interrupted) {
        // The id stays set during an interruption, unlike after a loss, so a later `acquire` or
        // `release` still addresses the same hold.
        if (m_assertionId == id)
            Q_EMIT this->interrupted(interrupted);
    });
}

PowerAssertion::~PowerAssertion()
{
    release();
}

PowerError PowerAssertion::failure(int code)
{
    return PowerError{QString::fromLatin1(errorDomain), code,
                      AppStrings::format(PlatformWording::assertionFailed, {code})};
}

PowerError PowerAssertion::lossFailure(int code)
{
    return PowerError{QString::fromLatin1(errorDomain), code,
                      AppStrings::format(PlatformWording::assertionLost, {code})};
}

void PowerAssertion::acquire(bool keepDisplayAwake, std::optional<double> timeoutSeconds, Completion done)
{
    // Checked before the generation moves on, so a rejected timeout leaves the present hold and an
    // acquire under way as they are. No end is asked for with an empty optional; 0 is refused.
    if (timeoutSeconds && !(std::isfinite(*timeoutSeconds) && *timeoutSeconds > 0)) {
        done(Failure(PowerError{QString::fromLatin1(errorDomain), 1,
                                AppStrings::text(QT_TRANSLATE_NOOP(
                                    "Localizable", "Choose a positive, finite session duration."))}));
        return;
    }

    // The newest generation is the one that counts: each answer from the service compares its own
    // with this to learn whether a later acquire or a release came in between.
    const quint64 generation = ++m_generation;
    dropFollowUp();
    if (m_assertionId && m_heldDisplay == keepDisplayAwake) {
        retime(generation, keepDisplayAwake, timeoutSeconds, std::move(done));
        return;
    }
    // A create of the same kind is still unanswered, so this acquire waits for it. If create 4 is
    // pending, acquire 5 is kept with `createGeneration` 4; when 4 is answered, its own completion
    // gets `Superseded` and 5 retimes the new hold. `release()` leaves `m_creating` set, so an
    // acquire soon after a stop can wait this way too.
    if (m_creating && m_creating->second == keepDisplayAwake) {
        FollowUp followUp;
        followUp.generation = generation;
        followUp.createGeneration = m_creating->first;
        followUp.timeoutSeconds = timeoutSeconds;
        followUp.since.start();
        followUp.done = std::move(done);
        m_followUp = std::move(followUp);
        return;
    }
    create(generation, keepDisplayAwake, timeoutSeconds, std::move(done));
}

void PowerAssertion::create(quint64 generation, bool keepDisplayAwake, std::optional<double> timeoutSeconds,
                            Completion done)
{
    PowerAssertionRequest request;
    request.keepDisplayAwake = keepDisplayAwake;
    // 0 tells the service that there is no timeout; it cannot clash with a requested one, as
    // `acquire` refuses 0.
    request.timeoutSeconds = timeoutSeconds.value_or(0);
    request.name = QString::fromUtf8(assertionName);
    request.details = QString::fromUtf8(assertionDetails);
    request.reason = QString::fromUtf8(assertionReason);

    // Set before the service is called, since it may answer within the call; set afterwards, it
    // would name a create already over, and later acquires would wait for it in vain.
    m_creating = std::make_pair(generation, keepDisplayAwake);
    const QPointer<PowerAssertion> self(this);
    // Weak: the completion lives inside the service and must not keep it alive.
    const std::weak_ptr<PowerService> service = m_service;
    m_service->create(request, [self, service, generation, keepDisplayAwake,
                                done = std::move(done)](PowerService::CreateResult result) {
        if (!self) {
            // Too late to count: what it took goes at once.
            if (const auto owner = service.lock(); owner && result.ok())
                owner->release(*result);
            return;
        }
        // A later create of the other kind may have replaced the entry; that one is still pending
        // and must stay.
        if (self->m_creating && self->m_creating->first == generation)
            self->m_creating.reset();
        const bool current = generation == self->m_generation;
        const bool awaited = !current && self->m_followUp && self->m_followUp->createGeneration == generation;
        if (!current && !awaited) {
            // This id was never stored, so unless it is released here nothing could release it
            // later.
            if (result.ok())
                self->m_service->release(*result);
            if (done)
                done(Acquisition::Superseded);
            return;
        }
        std::optional<FollowUp> followUp;
        if (awaited)
            followUp = std::exchange(self->m_followUp, std::nullopt);
        if (!result.ok()) {
            // The acquire that waited for this one fails with it: a second try would fare no better.
            if (done)
                done(awaited ? AcquireOutcome(Acquisition::Superseded) : Failure(failure(result.error())));
            if (followUp && followUp->done)
                followUp->done(Failure(failure(result.error())));
            return;
        }
        // The old hold goes only after the new one is in place, so a change of kind leaves no gap,
        // and a failed create, which returned above, keeps the old hold.
        const std::optional<quint32> previous = self->m_assertionId;
        self->m_assertionId = *result;
        self->m_heldDisplay = keepDisplayAwake;
        if (previous)
            self->m_service->release(*previous);
        if (done)
            done(current ? Acquisition::Held : Acquisition::Superseded);
        if (!followUp)
            return;
        // The completion just run may have destroyed this object, or started or stopped again, so
        // both are checked anew.
        if (!self || followUp->generation != self->m_generation) {
            if (followUp->done)
                followUp->done(Acquisition::Superseded);
            return;
        }
        // The waiting acquire's timeout counts from when it was asked for.
        std::optional<double> remaining;
        // Asked for 600 s and answered 2.5 s later, 597.5 s remain. The floor of 1 s keeps an
        // overdue request from reaching 0, which would mean no timeout.
        if (followUp->timeoutSeconds)
            remaining = std::max(*followUp->timeoutSeconds - double(followUp->since.elapsed()) / 1000.0, 1.0);
        self->retime(followUp->generation, keepDisplayAwake, remaining, std::move(followUp->done));
    });
}

void PowerAssertion::retime(quint64 generation, bool keepDisplayAwake, std::optional<double> timeoutSeconds,
                            Completion done)
{
    const QPointer<PowerAssertion> self(this);
    m_service->retime(*m_assertionId, timeoutSeconds.value_or(0),
                      [self, generation, keepDisplayAwake, timeoutSeconds,
                       done = std::move(done)](PowerService::CreateResult result) {
                          if (!self)
                              return;
                          // Nothing to release here: a retime takes no new id, and the one it
                          // addressed is still held or was dealt with by whatever came later.
                          if (generation != self->m_generation) {
                              if (done)
                                  done(Acquisition::Superseded);
                              return;
                          }
                          if (result.ok()) {
                              if (done)
                                  done(Acquisition::Held);
                              return;
                          }
                          // The held one cannot take it (gone, or the service cannot do that):
                          // a new one replaces it, as for a change of kind.
                          self->create(generation, keepDisplayAwake, timeoutSeconds, done);
                      });
}

void PowerAssertion::dropFollowUp()
{
    if (!m_followUp)
        return;
    Completion done = std::move(m_followUp->done);
    m_followUp.reset();
    // Later, as for any superseded acquire: the caller is in the middle of a new one.
    if (done)
        QMetaObject::invokeMethod(
            this, [done] { done(Acquisition::Superseded); }, Qt::QueuedConnection);
}

void PowerAssertion::release()
{
    ++m_generation; // an acquire under way no longer counts
    dropFollowUp();
    if (!m_assertionId)
        return;
    const quint32 id = *m_assertionId;
    // Forgotten before the service is told, so a loss signalled for this id during the call is not
    // passed on as `lost`.
    m_assertionId.reset();
    m_service->release(id);
}

} // namespace orvane
