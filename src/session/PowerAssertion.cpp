// SPDX-License-Identifier: MIT
#include "session/PowerAssertion.h"

#include "common/AppStrings.h"
#include "common/PlatformWording.h"

#include <QPointer>

#include <cmath>

namespace orvane {

PowerAssertion::PowerAssertion(std::shared_ptr<PowerService> service) : m_service(std::move(service))
{
    connect(m_service.get(), &PowerService::assertionLost, this, [this](quint32 id, int code) {
        if (m_assertionId != id)
            return;
        m_assertionId.reset();
        Q_EMIT lost(code);
    });
    connect(m_service.get(), &PowerService::assertionInterrupted, this, [this](quint32 id, bool interrupted) {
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
    if (timeoutSeconds && !(std::isfinite(*timeoutSeconds) && *timeoutSeconds > 0)) {
        done(Failure(PowerError{QString::fromLatin1(errorDomain), 1,
                                AppStrings::text(QT_TRANSLATE_NOOP(
                                    "Localizable", "Choose a positive, finite session duration."))}));
        return;
    }

    PowerAssertionRequest request;
    request.keepDisplayAwake = keepDisplayAwake;
    request.timeoutSeconds = timeoutSeconds.value_or(0);
    request.name = QString::fromUtf8(assertionName);
    request.details = QString::fromUtf8(assertionDetails);
    request.reason = QString::fromUtf8(assertionReason);

    const quint64 generation = ++m_generation;
    const QPointer<PowerAssertion> self(this);
    // Weak: the completion lives inside the service and must not keep it alive.
    const std::weak_ptr<PowerService> service = m_service;
    m_service->create(request,
                      [self, service, generation, done = std::move(done)](PowerService::CreateResult result) {
                          if (!self || generation != self->m_generation) {
                              // Too late to count: what it took goes at once.
                              if (result.ok()) {
                                  if (const auto owner = service.lock())
                                      owner->release(*result);
                              }
                              if (self && done)
                                  done(Acquisition::Superseded);
                              return;
                          }
                          if (!result.ok()) {
                              if (done)
                                  done(Failure(failure(result.error())));
                              return;
                          }
                          const std::optional<quint32> previous = self->m_assertionId;
                          self->m_assertionId = *result;
                          if (previous)
                              self->m_service->release(*previous);
                          if (done)
                              done(Acquisition::Held);
                      });
}

void PowerAssertion::release()
{
    ++m_generation; // an acquire under way no longer counts
    if (!m_assertionId)
        return;
    const quint32 id = *m_assertionId;
    m_assertionId.reset();
    m_service->release(id);
}

} // namespace orvane
