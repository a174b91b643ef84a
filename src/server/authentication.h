// Signing in to the user routes: the `password` setting as the user "admin", the users table
// over HTTP Basic, and API keys as "Authorization: Bearer KEY". With neither a password nor a
// user, the routes are open and every caller counts as an admin.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/metrics.h"
#include "common/settings.h"
#include "model/user.h"
#include "server/login_throttle.h"

namespace lorvex::server {

// Who a request runs as.
struct SignedIn {
  model::Caller Caller;
  model::Role Role = model::Role::Admin;
  // False on open routes: nobody had to sign in.
  bool Authenticated = false;
};

// Why a sign-in failed, as the metrics count it.
enum class LoginFailure { Malformed, UnknownUser, WrongPassword, UnknownKey, RevokedKey, ExpiredKey };
inline constexpr std::array<LoginFailure, 6> kLoginFailures = {
    LoginFailure::Malformed,  LoginFailure::UnknownUser, LoginFailure::WrongPassword,
    LoginFailure::UnknownKey, LoginFailure::RevokedKey,  LoginFailure::ExpiredKey};
std::string_view LoginFailureName(LoginFailure reason);  // "malformed", "unknown_user", ...

class LoginMetrics {
 public:
  void Failed(LoginFailure reason) { failures_[static_cast<std::size_t>(reason)].Add(); }
  uint64_t Failures(LoginFailure reason) const { return failures_[static_cast<std::size_t>(reason)].Value(); }
  Counter Delayed;  // attempts that waited
  Counter Refused;  // attempts refused because too many waited

 private:
  std::array<Counter, kLoginFailures.size()> failures_;
};

struct Admission {
  enum class Verdict {
    Admitted,
    Challenged,   // 401: no, malformed or wrong credentials
    Throttled,    // 429: too many attempts from the address wait already
    Unavailable,  // 503: the users could not be read
  };
  Verdict Outcome = Verdict::Challenged;
  SignedIn Who;
  std::optional<Error> Failure;  // for Unavailable
};

class Authenticator {
 public:
  // `accounts` may be null: then only the `password` setting signs in. Whether that setting
  // protects the routes is decided here, once; a user added later protects them at once.
  Authenticator(const Settings& settings, model::Accounts* accounts, LoginMetrics& metrics,
                LoginThrottleOptions throttle = {});

  bool PasswordConfigured() const { return passwordConfigured_; }

  // From the Authorization header alone.
  Admission Check(std::string_view authorization, const std::string& address);

 private:
  Admission signIn(std::string_view authorization, const std::string& address, std::optional<LoginFailure>& failed);

  const Settings& settings_;
  model::Accounts* accounts_;
  LoginMetrics& metrics_;
  LoginThrottle throttle_;
  bool passwordConfigured_;
};

// A new API key: "lvx_" and 64 hex digits from the secure random source.
Result<std::string> NewApiKey();

// The sign-in of the request this thread serves, set around the route's handler; null outside.
const SignedIn* CurrentSignIn();
class SignInScope {
 public:
  explicit SignInScope(const SignedIn& who);
  ~SignInScope();
  SignInScope(const SignInScope&) = delete;
  SignInScope& operator=(const SignInScope&) = delete;

 private:
  const SignedIn* previous_;
};

}  // namespace lorvex::server
