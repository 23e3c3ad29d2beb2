#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "core/app_error.h"

namespace veloxa {

// A value or an error, for operations that can fail. Errors are values here: nothing
// that returns a Result throws across a module boundary.
template <class T, class E = AppError>
class [[nodiscard]] Result {
 public:
  // Implicit from a value or an error (both NOLINT: implicit by design); when the two
  // types are the same, use success() and failure() instead.
  template <class U = T, int = 0>
    requires(!std::is_same_v<U, E>)
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  template <class U = E, long = 0>
    requires(!std::is_same_v<U, T>)
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  // Explicit forms, needed when the value and the error have the same type.
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  [[nodiscard]] E& error() & { return std::get<1>(state_); }
  [[nodiscard]] const E& error() const& { return std::get<1>(state_); }
  [[nodiscard]] E&& error() && { return std::get<1>(std::move(state_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}

  std::variant<T, E> state_;
};

// Success without a value.
struct Ok {};

template <class E = AppError>
using Status = Result<Ok, E>;

}  // namespace veloxa

// Hands a failed Result's error on to the caller, else yields its value:
//   auto listing = TRY(FolderListing::open(folder));
// The enclosing function must return a Result with the same error type. A statement
// expression, which GCC and clang both provide; __extension__ tells -Wpedantic so. Each
// use names its temporary after a counter, so that a TRY inside another's expression
// shadows nothing.
#define TRY(expression) VELOXA_TRY_NAMED(expression, VELOXA_TRY_CONCAT(try_result_, __COUNTER__))
#define VELOXA_TRY_CONCAT(a, b) VELOXA_TRY_CONCAT_EXPANDED(a, b)
#define VELOXA_TRY_CONCAT_EXPANDED(a, b) a##b
#define VELOXA_TRY_NAMED(expression, name)          \
  __extension__({                                   \
    auto name = (expression);                       \
    if (!name) return std::move(name).error();      \
    std::move(name).value();                        \
  })
