// SPDX-License-Identifier: MIT
#pragma once

#include "agent/AgentError.h"

#include <utility>
#include <variant>

namespace orvane {

/// A value or the `AgentError` that prevented it.
template <typename T> class AgentResult
{
public:
    // Holds a value or an error in one variant, chosen by the constructor that ran. Test ok()
    // before reading: value(), operator* and error() use std::get, which throws
    // std::bad_variant_access if the other one is held.
    AgentResult(T value) : m_state(std::move(value)) {}
    AgentResult(AgentError error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<T>(m_state); }
    T &value() { return std::get<T>(m_state); }
    const T &operator*() const { return value(); }
    const AgentError &error() const { return std::get<AgentError>(m_state); }

private:
    std::variant<T, AgentError> m_state;
};

} // namespace orvane
