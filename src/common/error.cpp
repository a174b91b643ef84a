#include "common/error.h"

namespace lorvex {

Error Wrap(std::string_view format, const Error& inner) {
  std::string message(format);
  if (auto at = message.find("%v"); at != std::string::npos) {
    message.replace(at, 2, inner.Message());
  }
  return Error(std::move(message), inner.Code());
}

}  // namespace lorvex
