// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

/// What kind of failure an `AgentError` is, for callers that act on it (never on the message).
enum class AgentErrorCode
{
    Refused,  ///< the application answered with a refusal
    NoAnswer, ///< the application gave no answer in time
};

/// Failure of agent control and of the bridge. Its message is `errorDescription`; the fixed
/// messages are English and not localized.
struct AgentError
{
    std::optional<QString> errorDescription;
    AgentErrorCode code = AgentErrorCode::Refused;

    QString message() const { return errorDescription.value_or(QString()); }
};

/// The answer to one tool call, in the application and in the MCP process alike: the tool's result
/// object, or the failure with its message.
using ToolCallResult = Result<QJsonObject, AgentError>;

} // namespace orvane
