// Error values for operations that can fail on outside input.
//
// A failure on bad input is an ordinary outcome, returned to the caller as a
// value; exceptions are kept for what is truly unexpected.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

// What went wrong, as a text for the caller to show or to replace.
struct Error {
  std::string message;
};

// The outcome of an operation that yields nothing: success or an Error.
// A failure passes up in one line: `if (!s.ok()) return s.error();`.
class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}

  // Returns true iff the operation succeeded.
  bool ok() const { return !failed_; }
  // The error text; empty on success.
  const std::string& message() const { return error_.message; }
  // Requires !ok().
  const Error& error() const& { return error_; }
  Error error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

// The outcome of an operation that yields a T: the value or an Error.
// A failure passes up in one line: `if (!r.ok()) return r.error();`.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  // Returns true iff the result holds a value.
  bool ok() const { return state_.index() == 0; }

  // Requires ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // Requires !ok().
  const std::string& message() const { return error().message; }
  const Error& error() const& { return std::get<1>(state_); }
  Error error() && { return std::get<1>(std::move(state_)); }

  // The value, or `fallback` when there is none.
  T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace base
