#include "server/server.h"

#include <httplib.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <variant>

#include "common/context.h"
#include "common/output.h"
#include "common/strings.h"
#include "engine/binder.h"
#include "server/authentication.h"
#include "server/basic_auth.h"
#include "server/connection_threads.h"
#include "server/guarded_connections.h"
#include "server/handlers.h"
#include "server/metrics.h"
#include "server/openapi.h"
#include "server/password.h"
#include "server/replies.h"
#include "server/routes.h"
#include "server/static_files.h"
#include "server/url.h"

namespace lorvex::server {
namespace {

// Every path, including ones with line breaks, which "." would not match.
constexpr const char* kAnyPath = R"([\s\S]*)";
// Connections served at once before the accept loop waits for one to end.
constexpr std::size_t kMaxConnections = 2048;
// Stands for "no limit" on reading requests and writing answers; the library waits in
// milliseconds held in an int, so a day is about as far as it goes.
constexpr time_t kNoTimeoutSeconds = 24 * 60 * 60;

std::string ErrnoText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The library reports a failed bind without a reason; binding once more the same way tells it.
std::string BindFailureReason(const ListenAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string port = std::to_string(address.Port);
  if (int error = getaddrinfo(address.Host.c_str(), port.c_str(), &hints, &found); error != 0) {
    return "lookup " + address.Host + ": " + gai_strerror(error);
  }
  std::string reason = "unable to bind";
  for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    if (fd < 0) {
      reason = "socket: " + ErrnoText(errno);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0) {
      reason = "bind: " + ErrnoText(errno);
    } else if (::listen(fd, 1) != 0) {
      reason = "listen: " + ErrnoText(errno);
    }
    ::close(fd);
  }
  freeaddrinfo(found);
  return reason;
}

// A host name becomes one address, IPv4 first as most clients try it: the library would bind
// whichever address the resolver happens to list first.
Result<std::string> NumericHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (int error = getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0) {
    return Fail("lookup " + host + ": " + gai_strerror(error));
  }
  const addrinfo* chosen = found;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    if (candidate->ai_family == AF_INET) {
      chosen = candidate;
      break;
    }
  }
  char text[NI_MAXHOST] = {};
  int error =
      chosen ? getnameinfo(chosen->ai_addr, chosen->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST)
             : EAI_NONAME;
  freeaddrinfo(found);
  if (error != 0) return Fail("lookup " + host + ": " + gai_strerror(error));
  return std::string(text);
}

std::string OpenSslErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown error" : text;
}

bool HasBody(const httplib::Request& request) {
  if (request.has_header("Transfer-Encoding")) return true;
  return request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0";
}

// The body as sent, at most `limit` bytes; a longer one fails as soon as its length is known or
// the limit is passed.
Result<std::string> ReadBody(const httplib::Request& request, const httplib::ContentReader& reader,
                             std::size_t limit) {
  // Without a length or chunks a request has no body; the library would wait for the client to close.
  if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) return std::string();
  auto tooLarge = [limit] {
    return Error(ErrorKind::TooLarge, Sprintf("The request body is larger than the limit of %zu bytes", limit));
  };
  if (request.has_header("Content-Length")) {
    const std::string length = request.get_header_value("Content-Length");
    // The library would read "-5" as a huge length and wait for it.
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
      return Fail(ErrorKind::InvalidRequest, "Invalid Content-Length header: " + length);
    }
    if (length.size() > 19 || std::stoull(length) > limit) return Fail(tooLarge());
  } else if (ToLowerAscii(request.get_header_value("Transfer-Encoding")) != "chunked") {
    return Fail(ErrorKind::InvalidRequest, "Unsupported Transfer-Encoding: " +
                                               request.get_header_value("Transfer-Encoding"));
  }
  if (request.is_multipart_form_data()) {
    return Fail(ErrorKind::InvalidRequest, "Multipart bodies are not accepted: send the JSON document itself");
  }
  std::string body;
  bool overLimit = false;
  bool ok = reader([&](const char* data, size_t length) {
    if (length > limit - body.size()) {
      overLimit = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (overLimit) return Fail(tooLarge());
  if (!ok) return Fail(ErrorKind::InvalidRequest, "Unable to read the request body: it stopped or was cut short");
  return body;
}

// A positive whole number from the settings, or `fallback` when the key is not set.
Result<std::size_t> SizeSetting(const Settings& settings, std::string_view key, std::size_t fallback) {
  std::string text = settings.GetString(key);
  if (text.empty()) return fallback;
  if (text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos || std::stoull(text) == 0) {
    return Fail(Sprintf("Invalid `%.*s`: \"%s\" is not a positive whole number", static_cast<int>(key.size()),
                        key.data(), text.c_str()));
  }
  return static_cast<std::size_t>(std::stoull(text));
}

// Every slot needs a descriptor: the usual soft limit of 1,024 is below the connection cap.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}


}  // namespace

struct Server::Impl {
  Impl(std::string address, const Settings& serverSettings, ServerOptions options)
      : listenAddress(std::move(address)),
        settings(serverSettings),
        accounts(options.Accounts),
        audit(options.Audit),
        history(options.History),
        changes(options.Changes),
        authenticator(serverSettings, options.Accounts, metrics.Logins(), std::move(options.Logins)),
        staticFiles(std::move(options.WebRoot)),
        headerTimeout(options.HeaderTimeout),
        stallTimeout(options.StallTimeout),
        queryTimeLimit(options.QueryTimeLimit),
        bulks(options.Bulks),
        connections(std::move(options.Connections)) {
    if (!bulks) {
      ownBulks = std::make_unique<ingest::BulkLog>();
      bulks = ownBulks.get();
    }
    other = &metrics.AddRoute("other");
  }

  std::string listenAddress;
  const Settings& settings;
  model::Accounts* accounts;
  model::AuditTrail* audit;
  model::HistoryReader* history;
  model::GraphHistory* changes;
  // Declared before the authenticator, which counts failures into it.
  ServiceMetrics metrics;
  Authenticator authenticator;
  StaticFiles staticFiles;
  std::chrono::milliseconds headerTimeout;
  std::chrono::milliseconds stallTimeout;
  std::chrono::milliseconds queryTimeLimit;
  std::size_t maxUpdateBytes = kDefaultMaxUpdateBytes;
  std::size_t maxQueryBytes = kDefaultMaxQueryBytes;
  ConnectionLimits limits;
  // A setting that cannot be used; Listen fails with it.
  std::optional<Error> settingError;
  bool tls = false;
  std::unique_ptr<httplib::Server> http;
  std::string tlsError;
  int port = 0;
  std::atomic<int> listeningSocket{-1};

  ingest::BulkLog* bulks;
  std::unique_ptr<ingest::BulkLog> ownBulks;
  ConnectionFiguresSource connections;
  RouteMetrics* other = nullptr;  // the static files, redirects and unknown paths
  std::vector<Route> routes;
  std::string openApiDocument;

  std::mutex mutex;
  std::condition_variable changed;
  bool stopRequested = false;
  bool stopAsked = false;
  bool serving = false;
  bool served = false;

  // Unknown paths and methods, and every path not in canonical form, end here.
  void fallback(const httplib::Request& request, httplib::Response& response) const {
    std::string canonical = CleanPath(request.path);
    if (canonical != request.path) {
      response.status = 301;
      response.set_header("Location", RedirectLocation(canonical, request.target));
      return;
    }
    staticFiles.Serve(request, response);
  }

  // The caller, when the request may go on: with the routes open, or signed in with a role of
  // at least `needs`. Otherwise answers 401, 403, 429 or 503, from the headers alone, before a
  // byte of the body is read.
  std::optional<SignedIn> admitted(const httplib::Request& request, httplib::Response& response,
                                   model::Role needs) {
    Admission admission = authenticator.Check(request.get_header_value("Authorization"), request.remote_addr);
    switch (admission.Outcome) {
      case Admission::Verdict::Admitted:
        break;
      case Admission::Verdict::Challenged:
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"" + std::string(kRealm) + "\"");
        response.set_content("401 Unauthorized\n", "text/plain");
        return std::nullopt;
      case Admission::Verdict::Throttled:
        response.set_header("Retry-After", "5");
        writeBody(response, 429, "Too many sign-in attempts from this address are waiting: try again later");
        return std::nullopt;
      case Admission::Verdict::Unavailable:
        replyWithError(response, Wrap("Unable to check the credentials: %v", *admission.Failure));
        return std::nullopt;
    }
    if (!model::Allows(admission.Who.Role, needs)) {
      replyWithError(response,
                     Error(ErrorKind::Forbidden,
                           Sprintf("This needs the %s role; %s has the %s role", std::string(model::RoleName(needs)).c_str(),
                                   admission.Who.Caller.User.c_str(),
                                   std::string(model::RoleName(admission.Who.Role)).c_str())));
      return std::nullopt;
    }
    return std::move(admission.Who);
  }

  // Handler or BodyHandler: both take the request, its body or the body's reader, and the answer.
  // The handler runs with the caller's sign-in as the current one.
  template <class H>
  H protect(model::Role needs, H handler) {
    return [this, needs, handler = std::move(handler)](const httplib::Request& request, const auto& body,
                                                       httplib::Response& response) {
      auto who = admitted(request, response, needs);
      if (!who) return;
      SignInScope scope(*who);
      handler(request, body, response);
    };
  }

  // The route's handler with the Basic authentication of user routes and its figures; the time
  // of a route that reads its body itself counts from the headers.
  template <class H>
  H counted(const RouteInfo& route, H handler) {
    if (route.Auth == RouteInfo::Access::User) handler = protect(route.Needs, std::move(handler));
    RouteMetrics& figures = metrics.AddRoute(route.Path);
    return [&figures, handler = std::move(handler)](const httplib::Request& request, const auto& body,
                                                    httplib::Response& response) {
      auto start = std::chrono::steady_clock::now();
      handler(request, body, response);
      figures.Record(response.status == -1 ? 200 : response.status, std::chrono::steady_clock::now() - start);
    };
  }

  // Counts what the static route answers.
  void fallbackCounted(const httplib::Request& request, httplib::Response& response) const {
    auto start = std::chrono::steady_clock::now();
    fallback(request, response);
    other->Record(response.status == -1 ? 200 : response.status, std::chrono::steady_clock::now() - start);
  }

  // Registers a route of the table under its path.
  void add(const Route& route) {
    std::visit([&](const auto& handler) { serve(route.Info, counted(route.Info, handler)); }, route.Serve);
  }

  // API paths match whole and for one method only; HEAD and the rest go to the static route.
  void serve(const RouteInfo& route, Handler handler) {
    http->Get(route.Path, [this, handler = std::move(handler)](const httplib::Request& request,
                                                               httplib::Response& response) {
      if (request.method != "GET") {
        fallbackCounted(request, response);
        return;
      }
      handler(request, request.body, response);
    });
  }

  // A route that reads its body reads it when its handler asks, within the route's limit.
  void serve(const RouteInfo& route, BodyHandler handler) {
    http->Post(route.Path, [handler = std::move(handler), limit = route.BodyLimit](
                               const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
      bool read = false;
      bool failed = false;
      BodyReader readBody = [&]() -> Result<std::string> {
        read = true;
        auto body = ReadBody(request, reader, limit);
        failed = !body;
        return body;
      };
      handler(request, readBody, response);
      // A body left unread, or read only in part, would be taken for the next request.
      if ((!read && HasBody(request)) || failed) CloseAfterAnswer(request);
    });
  }

  std::vector<RouteInfo> infos() const {
    std::vector<RouteInfo> described;
    for (const auto& route : routes) described.push_back(route.Info);
    return described;
  }

  // The route that reads the body of this request; null for the rest.
  const RouteInfo* bodyRoute(const httplib::Request& request) const {
    for (const auto& route : routes) {
      if (route.Info.BodyLimit > 0 && route.Info.Method == request.method &&
          route.Info.Path == request.path) {
        return &route.Info;
      }
    }
    return nullptr;
  }

  void routeEverythingElse() {
    auto plain = [this](const httplib::Request& request, httplib::Response& response) {
      fallbackCounted(request, response);
    };
    auto reading = [this](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader&) {
      // No route here takes a body: it is left unread and the connection ends after the answer.
      if (HasBody(request)) CloseAfterAnswer(request);
      fallbackCounted(request, response);
    };
    http->Get(kAnyPath, plain);
    http->Post(kAnyPath, httplib::Server::HandlerWithContentReader(reading));
    http->Post(kAnyPath, httplib::Server::Handler(plain));
    http->Put(kAnyPath, httplib::Server::HandlerWithContentReader(reading));
    http->Put(kAnyPath, httplib::Server::Handler(plain));
    http->Patch(kAnyPath, httplib::Server::HandlerWithContentReader(reading));
    http->Patch(kAnyPath, httplib::Server::Handler(plain));
    http->Delete(kAnyPath, httplib::Server::HandlerWithContentReader(reading));
    http->Delete(kAnyPath, httplib::Server::Handler(plain));
    http->Options(kAnyPath, plain);
  }

  void makeHttp(const std::string& certificate, const std::string& key) {
    if (!tls) {
      http = NewGuardedServer(limits);
      return;
    }
    http = NewGuardedTlsServer(limits, [this, certificate, key](SSL_CTX& context) {
      ERR_clear_error();
      SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
      SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
      if (SSL_CTX_use_certificate_chain_file(&context, certificate.c_str()) != 1) {
        tlsError = "Unable to load the TLS certificate " + certificate + ": " + OpenSslErrors();
        return false;
      }
      if (SSL_CTX_use_PrivateKey_file(&context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        tlsError = "Unable to load the TLS private key " + key + ": " + OpenSslErrors();
        return false;
      }
      if (SSL_CTX_check_private_key(&context) != 1) {
        tlsError = "The TLS private key " + key + " does not match the certificate " + certificate + ": " +
                   OpenSslErrors();
        return false;
      }
      return true;
    });
  }

  void configure() {
    http->new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };
    // SO_REUSEADDR alone: the library's default adds SO_REUSEPORT, with which a second server on
    // the same port would start without complaint.
    http->set_socket_options([this](int fd) {
      int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listeningSocket = fd;
    });
    // Ranges are not offered: the library would cut every answer, API answers and error texts
    // included, to the bytes asked for under a status of 200.
    // Bodies are taken as sent, never inflated: a small compressed request could fill the memory.
    http->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
      BeginBody();
      auto& own = const_cast<httplib::Request&>(request);  // the library's own, non-const request
      own.ranges.clear();
      own.headers.erase("Content-Encoding");
      // The library reads bodies of POST, PUT, PATCH and DELETE only; any other would be left
      // on the connection and read as the next request.
      bool bodyRead = request.method == "POST" || request.method == "PUT" || request.method == "PATCH" ||
                      request.method == "DELETE";
      if (!bodyRead && HasBody(request)) CloseAfterAnswer(request);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that waits for "100 Continue" before it sends the body is refused without it
    // when the headers already show the request cannot succeed.
    http->set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
      const RouteInfo* route = bodyRoute(request);
      if (!route) return 100;
      if (route->Auth == RouteInfo::Access::User && !admitted(request, response, route->Needs)) {
        CloseAfterAnswer(request);
        return response.status;
      }
      std::size_t limit = route->BodyLimit;
      std::string length = request.get_header_value("Content-Length");
      if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
          (length.size() > 19 || std::stoull(length) > limit)) {
        writeBody(response, 413, Sprintf("The request body is larger than the limit of %zu bytes", limit));
        CloseAfterAnswer(request);
        return 413;
      }
      return 100;
    });
    // Every refusal says what was wrong, also those the library makes itself.
    http->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
          if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          writeBody(response, response.status, std::string(ReasonPhrase(response.status)));
          return httplib::Server::HandlerResponse::Handled;
        }));
    http->set_tcp_nodelay(true);
    // The guard's own limits apply; these only reach the library's socket options.
    http->set_read_timeout(kNoTimeoutSeconds, 0);
    http->set_write_timeout(kNoTimeoutSeconds, 0);
    http->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr thrown) {
          std::string message = "Internal error";
          try {
            if (thrown) std::rethrow_exception(thrown);
          } catch (const std::exception& e) {
            message = e.what();
          } catch (...) {
          }
          replyWithInternalError(response, Error(message));
        });
  }
};

Server::Server(std::string listenAddress, const Settings& settings, model::GraphDB& graphDB,
               model::Persistor& persistor, model::Registry& registry, model::Historizer& historizer,
               ingest::UpdateQueue& queue, ServerOptions options, ReadStores reads)
    : impl_(std::make_unique<Impl>(std::move(listenAddress), settings, std::move(options))) {
  Impl& s = *impl_;
  auto maxUpdate = SizeSetting(settings, "server_max_update_bytes", kDefaultMaxUpdateBytes);
  auto maxQuery = SizeSetting(settings, "server_max_query_bytes", kDefaultMaxQueryBytes);
  auto perClient = SizeSetting(settings, "server_max_connections_per_client", kDefaultMaxConnectionsPerClient);
  const model::PropertyLimits defaults;
  auto maxProperties = SizeSetting(settings, "max_properties", defaults.MaxProperties);
  auto maxStringBytes = SizeSetting(settings, "max_property_string_bytes", defaults.MaxStringBytes);
  auto maxListElements = SizeSetting(settings, "max_property_list_elements", defaults.MaxListElements);
  auto maxHops = SizeSetting(settings, "query_max_hops", static_cast<std::size_t>(engine::kDefaultMaxHops));
  for (const auto* setting :
       {&maxUpdate, &maxQuery, &perClient, &maxProperties, &maxStringBytes, &maxListElements, &maxHops}) {
    if (!*setting && !s.settingError) s.settingError = setting->error();
  }
  model::PropertyLimits propertyLimits = defaults;
  if (maxProperties) propertyLimits.MaxProperties = *maxProperties;
  if (maxStringBytes) propertyLimits.MaxStringBytes = *maxStringBytes;
  if (maxListElements) propertyLimits.MaxListElements = *maxListElements;
  if (maxUpdate) s.maxUpdateBytes = *maxUpdate;
  if (maxQuery) s.maxQueryBytes = *maxQuery;
  if (perClient) s.limits.PerClient = *perClient;
  s.limits.Headers = s.headerTimeout;
  s.limits.Stall = s.stallTimeout;

  std::string certificate = settings.GetString("server_tls_cert");
  s.tls = !certificate.empty();
  s.makeHttp(certificate, settings.GetString("server_tls_key"));
  s.configure();

  // Decided once: a password configured later does not protect a server started without one.
  if (s.authenticator.PasswordConfigured() && !s.settingError) {
    if (auto usable = CheckPasswordForm(settings.GetString("password")); !usable) s.settingError = usable.error();
  }

  s.routes = ApiRoutes(RouteSources{
      .GraphDB = graphDB,
      .Registry = registry,
      .Historizer = historizer,
      .ReadGraphDB = reads.GraphDB ? *reads.GraphDB : graphDB,
      .ReadPersistor = reads.Persistor ? *reads.Persistor : persistor,
      .ReadRegistry = reads.Registry ? *reads.Registry : registry,
      .Queue = queue,
      .Bulks = *s.bulks,
      .Metrics = s.metrics,
      .Accounts = s.accounts,
      .Audit = s.audit,
      .History = s.history,
      .Connections = s.connections,
      .MaxQueryBytes = s.maxQueryBytes,
      .MaxUpdateBytes = s.maxUpdateBytes,
      .QueryTimeLimit = s.queryTimeLimit,
      .OpenApiDocument = s.openApiDocument,
      .PropertyLimits = propertyLimits,
      .QueryMaxHops = maxHops ? static_cast<int64_t>(*maxHops) : engine::kDefaultMaxHops,
      .Changes = s.changes,
  });
  s.openApiDocument = OpenApiDocument(s.infos());
  for (const auto& route : s.routes) s.add(route);
  s.routeEverythingElse();
}

Server::~Server() {
  Stop();
  // Bound but never served: the library leaves the socket open.
  std::lock_guard lock(impl_->mutex);
  if (!impl_->served && impl_->listeningSocket >= 0 && impl_->port > 0) ::close(impl_->listeningSocket);
}

Status Server::Listen() {
  Impl& s = *impl_;
  if (s.settingError) return Fail(*s.settingError);
  if (!s.authenticator.PasswordConfigured()) {
    bool users = false;
    if (s.accounts) {
      auto any = s.accounts->HasUsers(Context::WithTimeout(std::chrono::seconds(5)));
      users = any && *any;
    }
    if (!users) PrintLine("[WARNING] No `password` is set: the administration routes are open to anyone");
  }
  if (s.tls) {
    PrintLine(Sprintf("Listening on %s with TLS enabled, the connection is secure", s.listenAddress.c_str()));
  } else {
    PrintLine(Sprintf(
        "[WARNING] Listening on %s with TLS disabled. Use `server_tls_cert` option to setup a certificate",
        s.listenAddress.c_str()));
  }
  auto address = ParseListenAddress(s.listenAddress, s.tls ? 443 : 80);
  if (!address) return Fail(address.error());
  auto host = NumericHost(address->Host);
  if (!host) return Fail("Unable to listen on " + s.listenAddress + ": " + host.error().Message());
  address->Host = *host;
  if (!s.http->is_valid()) {
    return Fail(s.tlsError.empty() ? "Unable to set up TLS for " + s.listenAddress : s.tlsError);
  }
  RaiseDescriptorLimit();
  bool bound = false;
  if (address->Port == 0) {
    int port = s.http->bind_to_any_port(address->Host);
    bound = port > 0;
    s.port = port;
  } else {
    bound = s.http->bind_to_port(address->Host, address->Port);
    s.port = address->Port;
  }
  if (!bound) {
    s.port = 0;
    s.listeningSocket = -1;
    return Fail("Unable to listen on " + s.listenAddress + ": " + BindFailureReason(*address));
  }
  // The library listens with a backlog of 5, too few for a burst of importers connecting at once.
  if (int fd = s.listeningSocket; fd >= 0) ::listen(fd, SOMAXCONN);
  return {};
}

std::vector<RouteInfo> Server::Routes() const { return impl_->infos(); }

int Server::Port() const { return impl_->port; }

bool Server::Tls() const { return impl_->tls; }

Status Server::Serve() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    if (s.port == 0) return Fail("Unable to serve on " + s.listenAddress + ": the address is not bound");
    if (s.stopRequested) return Fail("The HTTP server on " + s.listenAddress + " was stopped");
    s.serving = true;
  }
  s.http->listen_after_bind();
  std::lock_guard lock(s.mutex);
  s.serving = false;
  s.served = true;
  s.changed.notify_all();
  if (s.stopRequested) return Fail("The HTTP server on " + s.listenAddress + " was stopped");
  return Fail("The HTTP server on " + s.listenAddress + " stopped accepting connections");
}

void Server::StopAccepting() {
  Impl& s = *impl_;
  std::lock_guard lock(s.mutex);
  s.stopRequested = true;
  // The library ignores a stop until its accept loop runs, and must be asked only once; Stop
  // asks later where the loop has not started yet.
  if (s.serving && !s.stopAsked && s.http->is_running()) {
    s.http->stop();
    s.stopAsked = true;
  }
}

void Server::Stop() {
  Impl& s = *impl_;
  std::unique_lock lock(s.mutex);
  s.stopRequested = true;
  while (s.serving) {
    if (!s.stopAsked && s.http->is_running()) {
      s.http->stop();
      s.stopAsked = true;
    }
    s.changed.wait_for(lock, std::chrono::milliseconds(10));
  }
}

Status StartServer(const std::string& listenAddress, const Settings& settings, model::GraphDB& graphDB,
                   model::Persistor& persistor, model::Registry& registry, model::Historizer& historizer,
                   ingest::UpdateQueue& queue, ReadStores reads) {
  Server server(listenAddress, settings, graphDB, persistor, registry, historizer, queue, {}, reads);
  if (auto listening = server.Listen(); !listening) return listening;
  return server.Serve();
}

}  // namespace lorvex::server
