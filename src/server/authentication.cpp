/*
 * Decides from an Authorization header whether a request is admitted and as whom. Check first
 * settles whether the routes are open, then applies the address's throttle delay, and only then
 * lets signIn examine the key or password. signIn reports a refused credential through `failed`,
 * which Check turns into a metric and a throttle entry. The identity of the request being served
 * is kept in a thread-local pointer that SignInScope sets and restores.
 */
#include "server/authentication.h"

#include <thread>

#include "common/context.h"
#include "server/basic_auth.h"
#include "server/password.h"
#include "server/token.h"

namespace lorvex::server {

namespace {

// Points to an object owned by whoever opened the scope. Work handed to another thread does not
// see it.
thread_local const SignedIn* tCurrent = nullptr;

constexpr std::string_view kBearer = "Bearer ";
constexpr std::string_view kKeyPrefix = "lvx_";
// Check and signIn each start a context of their own with this limit, so time spent waiting in the
// throttle does not use up the lookups of the sign-in.
constexpr auto kLookupTimeout = std::chrono::seconds(5);

// Checked for a name that is no user, so that the time taken does not tell names apart: a
// yescrypt hash of a random text, as CheckPassword checks real ones.
constexpr std::string_view kStandIn = "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$/m8jNaoJIy/JxWgyZesvl.WHgU1Rc1S/35t6EWOOpJ/";

}  // namespace

std::string_view LoginFailureName(LoginFailure reason) {
  switch (reason) {
    case LoginFailure::Malformed:
      return "malformed";
    case LoginFailure::UnknownUser:
      return "unknown_user";
    case LoginFailure::WrongPassword:
      return "wrong_password";
    case LoginFailure::UnknownKey:
      return "unknown_key";
    case LoginFailure::RevokedKey:
      return "revoked_key";
    case LoginFailure::ExpiredKey:
      return "expired_key";
  }
  return "malformed";
}

Authenticator::Authenticator(const Settings& settings, model::Accounts* accounts, LoginMetrics& metrics,
                             LoginThrottleOptions throttle)
    : settings_(settings),
      accounts_(accounts),
      metrics_(metrics),
      throttle_(std::move(throttle)),
      passwordConfigured_(!settings.GetString("password").empty()) {}

Admission Authenticator::Check(std::string_view authorization, const std::string& address) {
  Admission admission;
  admission.Who.Caller.Address = address;
  Context context = Context::WithTimeout(kLookupTimeout);
  // Without a password setting the users table is asked on each request, which is how a first user
  // closes the routes without a restart. If that read fails the answer is Unavailable, not open
  // access.
  if (!passwordConfigured_) {
    bool anyUser = false;
    if (accounts_) {
      auto users = accounts_->HasUsers(context);
      if (!users) {
        admission.Outcome = Admission::Verdict::Unavailable;
        admission.Failure = users.error();
        return admission;
      }
      anyUser = *users;
    }
    if (!anyUser) {
      // Who keeps its defaults apart from the address: role Admin, Authenticated false and no user
      // name.
      admission.Outcome = Admission::Verdict::Admitted;
      return admission;
    }
  }
  // A request without credentials is how a browser asks for the prompt: not a failed sign-in.
  if (authorization.empty()) return admission;

  // The delay comes before the credentials are looked at, so correct ones wait too. Each
  // successful BeginWait is paired with an EndWait after the sleep; a refused one returns without
  // it.
  if (auto delay = throttle_.DelayFor(address); delay.count() > 0) {
    if (!throttle_.BeginWait(address)) {
      metrics_.Refused.Add();
      admission.Outcome = Admission::Verdict::Throttled;
      return admission;
    }
    metrics_.Delayed.Add();
    std::this_thread::sleep_for(delay);
    throttle_.EndWait(address);
  }

  // Kept apart from the verdict because a store that cannot be read also admits nobody: `failed`
  // stays empty then, and the outage counts neither as a failed sign-in nor against the address.
  std::optional<LoginFailure> failed;
  Admission signedIn = signIn(authorization, address, failed);
  if (failed) {
    metrics_.Failed(*failed);
    throttle_.Failed(address);
  }
  return signedIn;
}

// Outcome starts as Challenged, so each path that sets `failed` can return the admission as it
// stands.
Admission Authenticator::signIn(std::string_view authorization, const std::string& address,
                                std::optional<LoginFailure>& failed) {
  Admission admission;
  admission.Who.Caller.Address = address;
  Context context = Context::WithTimeout(kLookupTimeout);
  auto unavailable = [&](const Error& error) {
    admission.Outcome = Admission::Verdict::Unavailable;
    admission.Failure = error;
    return admission;
  };
  // The administrator signed in through the setting is not marked as used, as that sign-in does
  // not go through the users table. An API key of a user with that name still is, because `key` is
  // set.
  auto admit = [&](const std::string& user, model::Role role, std::optional<int64_t> key) {
    admission.Outcome = Admission::Verdict::Admitted;
    admission.Who = SignedIn{{user, key, address}, role, true};
    // Last-used times are a convenience: a failure to write one does not refuse the request.
    if (accounts_ && !(passwordConfigured_ && user == kAdministrator && !key)) {
      (void)accounts_->MarkUsed(context, user, key);
    }
    return admission;
  };

  if (authorization.starts_with(kBearer)) {
    std::string_view key = authorization.substr(kBearer.size());
    // A key without the prefix is refused before any lookup. Without a users table there are no
    // keys, so that counts as unknown too.
    if (!key.starts_with(kKeyPrefix) || !accounts_) {
      failed = LoginFailure::UnknownKey;
      return admission;
    }
    auto found = accounts_->FindKey(context, StoredTokenForm(key));
    if (!found) return unavailable(found.error());
    // The order picks the reason counted: a key both revoked and expired is reported as revoked.
    if (!*found) {
      failed = LoginFailure::UnknownKey;
    } else if ((*found)->Revoked) {
      failed = LoginFailure::RevokedKey;
    } else if ((*found)->Expired) {
      failed = LoginFailure::ExpiredKey;
    } else {
      return admit((*found)->User, (*found)->UserRole, (*found)->ID);
    }
    return admission;
  }

  auto credentials = ParseBasicAuthorization(authorization);
  if (!credentials) {
    failed = LoginFailure::Malformed;
    return admission;
  }
  // The `password` setting is the user "admin", read again at every sign-in.
  if (passwordConfigured_ && credentials->User == kAdministrator) {
    std::string secret = Secret(settings_, credentials->User, kRealm);
    // passwordConfigured_ was fixed at construction while the secret is read now, so it may be
    // empty by this time; an empty one signs nobody in.
    if (!secret.empty() && CheckPassword(secret, credentials->Password)) {
      return admit(credentials->User, model::Role::Admin, std::nullopt);
    }
    // Ends here without trying the users table: while the setting is configured, a stored user of
    // the same name cannot sign in by password.
    failed = LoginFailure::WrongPassword;
    return admission;
  }
  if (!accounts_) {
    failed = LoginFailure::UnknownUser;
    return admission;
  }
  auto user = accounts_->FindUser(context, credentials->User);
  if (!user) return unavailable(user.error());
  if (!*user) {
    (void)CheckPassword(kStandIn, credentials->Password);
    failed = LoginFailure::UnknownUser;
    return admission;
  }
  if (!CheckPassword((*user)->PasswordHash, credentials->Password)) {
    failed = LoginFailure::WrongPassword;
    return admission;
  }
  // The name comes from the record, not from the header, so the history shows it as stored.
  return admit((*user)->Name, (*user)->UserRole, std::nullopt);
}

Result<std::string> NewApiKey() {
  // The prefix has to be the one signIn tests for, or new keys would be refused as unknown.
  ASSIGN_OR_RETURN(std::string random, NewImporterToken());
  return std::string(kKeyPrefix) + random;
}

const SignedIn* CurrentSignIn() { return tCurrent; }

// Keeps the address of `who`, not a copy, so the object must outlive the scope.
SignInScope::SignInScope(const SignedIn& who) : previous_(tCurrent) { tCurrent = &who; }

// Restores the earlier value instead of null, so an inner scope on the same thread gives way to
// the outer one when it ends.
SignInScope::~SignInScope() { tCurrent = previous_; }

}  // namespace lorvex::server
