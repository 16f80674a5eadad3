// SPDX-License-Identifier: MIT
#include "session/PowerAssertion.h"

#include "common/PlatformWording.h"
#include "session/AppStrings.h"

#include <cmath>

namespace orvane {

PowerAssertion::PowerAssertion(std::shared_ptr<PowerService> service) : m_service(std::move(service)) {}

PowerAssertion::~PowerAssertion()
{
    release();
}

std::optional<PowerError> PowerAssertion::acquire(bool keepDisplayAwake, std::optional<double> timeoutSeconds)
{
    if (timeoutSeconds && !(std::isfinite(*timeoutSeconds) && *timeoutSeconds > 0)) {
        return PowerError{QString::fromLatin1(errorDomain), 1,
                          AppStrings::text(QT_TRANSLATE_NOOP("Localizable",
                                                             "Choose a positive, finite session duration."))};
    }

    PowerAssertionRequest request;
    request.keepDisplayAwake = keepDisplayAwake;
    request.timeoutSeconds = timeoutSeconds.value_or(0);
    request.name = QString::fromUtf8(assertionName);
    request.details = QString::fromUtf8(assertionDetails);
    request.reason = QString::fromUtf8(assertionReason);

    const PowerService::CreateResult result = m_service->create(request);
    if (const int *code = std::get_if<int>(&result)) {
        return PowerError{QString::fromLatin1(errorDomain), *code,
                          AppStrings::format(PlatformWording::assertionFailed, {*code})};
    }
    const quint32 newId = std::get<quint32>(result);
    if (m_assertionId)
        m_service->release(*m_assertionId);
    m_assertionId = newId;
    return std::nullopt;
}

void PowerAssertion::release()
{
    if (!m_assertionId)
        return;
    const quint32 id = *m_assertionId;
    m_assertionId.reset();
    m_service->release(id);
}

} // namespace orvane
