// Errors and results. An operation that can fail returns Result<T>: either its
// value or an Error. An Error carries a message and, when it failed because
// another operation did, that operation's error as its cause; outer operations
// add context instead of rewording the inner message. TRY propagates in one
// line, the way the rest of the program is written. The few failures a caller
// acts on, rather than only reports, also carry a kind.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The failures a caller can do something about; every other one is Other.
enum class ErrorKind {
  Other,
  ContextOverflow,    // the server refused a request as too large for its context window
  ReasoningRejected,  // the server refused the reasoning sent back with assistant messages
};

class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : message_(std::move(message)), kind_(kind) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  // The kind of this error, or else of the nearest cause that has one.
  ErrorKind kind() const;

  // This error becomes the cause of a new one with the given message.
  Error context(std::string outer) const& { return Error(std::move(outer), *this); }

  // The messages of every cause, innermost last.
  std::vector<std::string> causes() const;

  // The message, then "Caused by:" and the causes, as main prints it after "Error: ".
  std::string report() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  ErrorKind kind_ = ErrorKind::Other;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::make_shared<Error>(std::move(error))) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }

  void value() const {}
  const Error& error() const& { return *error_; }
  Error error() && { return std::move(*error_); }

 private:
  std::shared_ptr<Error> error_;
};

using Status = Result<void>;

// Evaluates to the value of a Result, or returns its error from the enclosing function.
#define TRY(expr)                                                 \
  ({                                                              \
    auto try_result_ = (expr);                                    \
    if (!try_result_.ok()) return std::move(try_result_).error(); \
    std::move(try_result_).value();                               \
  })

// Like TRY, but wraps a failure in an outer context message.
#define TRY_CONTEXT(expr, message)                                      \
  ({                                                                    \
    auto try_result_ = (expr);                                          \
    if (!try_result_.ok()) return try_result_.error().context(message); \
    std::move(try_result_).value();                                     \
  })
