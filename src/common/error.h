// Errors are values: a message and, for database errors, the server's error number.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace lorvex {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, int code = 0) : message_(std::move(message)), code_(code) {}

  const std::string& Message() const { return message_; }
  // The database server's error number, or 0 when the error did not come from the server.
  int Code() const { return code_; }

  bool operator==(const Error&) const = default;

 private:
  std::string message_;
  int code_ = 0;
};

// Replaces the first "%v" of `format` with the inner error's message; the inner code is kept,
// so callers can still tell a duplicate key from other failures after wrapping.
Error Wrap(std::string_view format, const Error& inner);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message, int code = 0) {
  return std::unexpected(Error(std::move(message), code));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace lorvex
