// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace orvane {

/// Failure of agent control and of the bridge. Its message is `errorDescription`; the fixed
/// messages are English and not localized.
struct AgentError
{
    std::optional<QString> errorDescription;

    QString message() const { return errorDescription.value_or(QString()); }
};

} // namespace orvane
