// Errors are values: a message, for database errors the server's error number, and a kind that
// says whose fault it was, so that the HTTP layer can answer with the right status.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace lorvex {

enum class ErrorKind {
  Internal,         // a fault of the service or a statement the database refused
  InvalidRequest,   // the client sent something malformed or mistyped
  Unauthenticated,  // missing or wrong credentials
  NotFound,
  TooLarge,         // a body or a text over its limit
  Unavailable,      // the database cannot be reached or the connection to it was lost
};

// True for the client-side error numbers (and the few server ones) that mean the database is
// gone or cannot be reached, rather than that it refused a statement.
bool IsConnectionFailure(int code);

class Error {
 public:
  Error() = default;
  // The kind follows from the error number: a lost or refused connection is Unavailable, every
  // other error Internal until a layer that knows better says otherwise.
  explicit Error(std::string message, int code = 0)
      : message_(std::move(message)),
        code_(code),
        kind_(IsConnectionFailure(code) ? ErrorKind::Unavailable : ErrorKind::Internal) {}
  Error(ErrorKind kind, std::string message, int code = 0)
      : message_(std::move(message)), code_(code), kind_(kind) {}

  const std::string& Message() const { return message_; }
  // The database server's error number, or 0 when the error did not come from the server.
  int Code() const { return code_; }
  ErrorKind Kind() const { return kind_; }

  // The same error with another kind.
  Error As(ErrorKind kind) const {
    Error copy = *this;
    copy.kind_ = kind;
    return copy;
  }

  bool operator==(const Error&) const = default;

 private:
  std::string message_;
  int code_ = 0;
  ErrorKind kind_ = ErrorKind::Internal;
};

// Replaces the first "%v" of `format` with the inner error's message; the inner code and kind are
// kept, so callers can still tell a duplicate key or a lost connection from other failures.
Error Wrap(std::string_view format, const Error& inner);

// std::expected is not [[nodiscard]] in this standard library: these are, so that a result
// dropped unread is a warning (an error in the project's own code).
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;

  // Spelled out: std::expected's own comparison with "any other value" would take a Result as one.
  friend bool operator==(const Result& a, const Result& b) {
    return static_cast<const std::expected<T, Error>&>(a) == static_cast<const std::expected<T, Error>&>(b);
  }
};

class [[nodiscard]] Status : public std::expected<void, Error> {
 public:
  using std::expected<void, Error>::expected;
};

inline std::unexpected<Error> Fail(std::string message, int code = 0) {
  return std::unexpected(Error(std::move(message), code));
}
inline std::unexpected<Error> Fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error(kind, std::move(message)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace lorvex
