// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

/// The error side of a `Result`, named where it is returned: `return Failure(UpdateError{...});`.
template <typename E> struct Failure
{
    explicit Failure(E failure) : error(std::move(failure)) {}

    E error;
};

/// What may be taken as the error of a `Result<T, E>`.
template <typename G, typename E>
concept ResultError = std::is_convertible_v<G, E>;

/// What may be taken as the value of a `Result<T, E>`: a T, or what converts into T but not into E,
/// so that an error code never passes for a value just because it converts into one.
template <typename U, typename T, typename E>
concept ResultValue = std::is_same_v<std::remove_cvref_t<U>, T> ||
    (std::is_convertible_v<U, T> && !std::is_convertible_v<U, E>);

/// What an operation that can fail gives back: its value, or the error that prevented it (the
/// shape of C++23's `std::expected`). A success is made from the value, a failure from `Failure`,
/// so the two cannot be mixed up even where the value and the error convert into each other.
/// `Result<void, E>` carries no value: `{}` is a success. There is no conversion to `bool`; `ok()`
/// says which side it holds, so no check can be read the wrong way round.
template <typename T, typename E> class Result
{
public:
    template <ResultValue<T, E> U = T> Result(U value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <ResultError<E> G>
    Result(Failure<G> failure) : m_state(std::in_place_index<1>, std::move(failure.error))
    {}

    bool ok() const { return m_state.index() == 0; }

    const T &value() const { return std::get<0>(m_state); }
    T &value() { return std::get<0>(m_state); }
    const T &operator*() const { return value(); }
    T &operator*() { return value(); }
    const T *operator->() const { return &value(); }
    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

template <typename E> class Result<void, E>
{
public:
    Result() = default;
    template <ResultError<E> G> Result(Failure<G> failure) : m_error(std::move(failure.error)) {}

    bool ok() const { return !m_error; }

    const E &error() const { return *m_error; }

private:
    std::optional<E> m_error;
};

} // namespace orvane
