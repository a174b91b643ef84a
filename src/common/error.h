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
  Forbidden,        // signed in, with a role below what is asked
  NotFound,
  TooLarge,         // a body or a text over its limit
  Unavailable,      // the database cannot be reached or the connection to it was lost
  TimedOut,         // a query stopped by its time limit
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

// `prefix` + the inner message, with the inner code and kind: the usual way to say which step failed.
Error Prefix(std::string_view prefix, const Error& inner);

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

// Early return of a failed Result or Status from a function that returns a Result or Status.
#define RETURN_IF_ERROR(expression)                                                              \
  do {                                                                                           \
    if (auto&& lorvexResult_ = (expression); !lorvexResult_)                                     \
      return ::std::unexpected(::std::move(lorvexResult_).error());                              \
  } while (0)

// `ASSIGN_OR_RETURN(auto rows, ReadRows())`: binds the value of a Result, or returns its error.
#define ASSIGN_OR_RETURN(declaration, expression) \
  LORVEX_ASSIGN_OR_RETURN_(LORVEX_CONCAT_(lorvexResult_, __LINE__), declaration, expression)
#define LORVEX_ASSIGN_OR_RETURN_(result, declaration, expression)           \
  auto result = (expression);                                                \
  if (!result) return ::std::unexpected(::std::move(result).error());       \
  declaration = ::std::move(*result)
#define LORVEX_CONCAT_(a, b) LORVEX_CONCAT_INNER_(a, b)
#define LORVEX_CONCAT_INNER_(a, b) a##b
