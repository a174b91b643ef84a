/*
 * Takes over each accepted socket from the HTTP library for its whole life: counting it against
 * the client's address, a TLS handshake where needed, a loop of requests, and the close. The
 * socket is non-blocking, and waits go through GuardedStream::Wait, which also gives up once the
 * server's listening socket is invalid. A request starts in the header phase, under a fixed
 * deadline and a byte limit, until BeginBody ends that phase. BeginBody and CloseAfterAnswer find
 * the stream through a thread-local pointer, so they must be called on the connection's own
 * thread.
 */
#include "server/guarded_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "common/strings.h"

namespace lorvex::server {
namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a stopping server is noticed soon.
constexpr std::chrono::milliseconds kWaitSlice{200};
// After an answer whose body was left unread, what the client still sends is read and dropped
// for this long, so that the answer is not lost to a reset; then the connection is closed.
constexpr std::chrono::milliseconds kLinger{1000};

// The numeric flags keep getnameinfo from looking up names, so no DNS query can delay a
// connection. On failure the text is empty and port keeps its old value.
std::string NumericAddress(const sockaddr_storage& address, socklen_t length, int* port) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  if (port) *port = std::atoi(service);
  std::string text = host;
  // An IPv4 client of a dual-stack socket counts as its IPv4 address.
  if (text.starts_with("::ffff:") && text.find('.') != std::string::npos) text.erase(0, 7);
  return text;
}

// A failed lookup gives the empty string, and all such connections are then counted together under
// that one key.
std::string PeerAddress(int fd, int* port = nullptr) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return NumericAddress(address, length, port);
}

std::string LocalAddress(int fd, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return NumericAddress(address, length, port);
}

// Content-Length includes the newline added here: a text of 10 bytes is announced as 11.
std::string PlainAnswer(int status, std::string_view reason, std::string_view text) {
  std::string body = std::string(text) + "\n";
  return Sprintf("HTTP/1.1 %d %.*s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"
                 "Connection: close\r\n\r\n",
                 status, static_cast<int>(reason.size()), reason.data(), body.size()) +
         body;
}

class GuardedStream final : public httplib::Stream {
 public:
  // Owns neither fd nor ssl and keeps references to the limits and the server's socket, so all
  // four must outlive the stream.
  GuardedStream(int fd, SSL* ssl, const ConnectionLimits& limits, const std::atomic<socket_t>& serverSocket)
      : fd_(fd), ssl_(ssl), limits_(limits), serverSocket_(serverSocket) {
    remoteAddress_ = PeerAddress(fd, &remotePort_);
  }

  // Waits up to `timeout` for the first byte of a request; false when none comes or the server stops.
  bool WaitForRequest(std::chrono::seconds timeout) {
    // Bytes already in the buffer, or decrypted inside OpenSSL, do not make poll report the socket
    // as readable. Without this test a request that arrived together with the previous one would
    // wait for nothing.
    if (begin_ != end_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    return Wait(POLLIN, Clock::now() + timeout);
  }

  void StartRequest() {
    headerPhase_ = true;
    routed_ = false;
    headerBytes_ = 0;
    // Set once per request and not renewed by reads, so a client that sends one header byte at a
    // time still runs out of time.
    deadline_ = Clock::now() + limits_.Headers;
  }
  // From here on read stops counting bytes and the fixed deadline no longer applies. A request
  // that ends without this call counts as not routed, and its connection is closed after the
  // answer.
  void BeginBody() {
    headerPhase_ = false;
    routed_ = true;
  }
  // Whether the request reached the routes; one that did not (a malformed request line or
  // headers) leaves the connection at an unknown place in the stream.
  bool Routed() const { return routed_; }
  void CloseAfterAnswer() { closeAfterAnswer_ = true; }
  bool ClosesAfterAnswer() const { return closeAfterAnswer_; }

  // Reads and drops what the client still sends, for a short while or until it stops.
  void Linger() {
    // Plain connections only. Ending the sending side first tells the client that the answer is
    // complete, while the loop goes on emptying what still arrives.
    if (ssl_) return;
    ::shutdown(fd_, SHUT_WR);
    auto until = Clock::now() + kLinger;
    char scrap[16384];
    while (Wait(POLLIN, until)) {
      ssize_t n = ::recv(fd_, scrap, sizeof scrap, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
  }

  bool is_readable() const override {
    return begin_ != end_ || (ssl_ && SSL_pending(ssl_) > 0) || Wait(POLLIN, readDeadline());
  }
  bool is_writable() const override { return !failed_ && Wait(POLLOUT, Clock::now() + limits_.Stall); }

  // Serves from the buffer and refills it only when empty, so a call may return fewer bytes than
  // asked for.
  ssize_t read(char* ptr, size_t size) override {
    if (failed_) return -1;
    if (begin_ == end_) {
      ssize_t filled = fill();
      if (filled <= 0) return filled;
    }
    size_t take = std::min(size, end_ - begin_);
    if (headerPhase_) {
      // Tested before bytes are handed out: with 65536 allowed and 65530 used, a read of 100 gets
      // 6, and the next read in this phase is refused with 431.
      if (headerBytes_ >= limits_.HeaderBytes) {
        refuse(431, "Request Header Fields Too Large",
               Sprintf("The request line and headers are longer than %zu bytes", limits_.HeaderBytes));
        return -1;
      }
      take = std::min(take, limits_.HeaderBytes - headerBytes_);
      headerBytes_ += take;
    }
    std::memcpy(ptr, buffer_ + begin_, take);
    begin_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    // One deadline for the whole call, however often it has to wait; each new call starts a fresh
    // one.
    auto until = Clock::now() + limits_.Stall;
    while (true) {
      if (ssl_) {
        // SSL_write takes an int, hence the cap at 1 << 30 bytes. The count returned may be short,
        // and the caller sends the rest.
        int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_WANT_WRITE && Wait(POLLOUT, until)) continue;
        if (error == SSL_ERROR_WANT_READ && Wait(POLLIN, until)) continue;
        return -1;
      }
      // MSG_NOSIGNAL turns a write to a client that has gone into an error here instead of a
      // SIGPIPE, which by default ends the process.
      ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && Wait(POLLOUT, until)) continue;
      return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remoteAddress_;
    port = remotePort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip = LocalAddress(fd_, &port); }
  socket_t socket() const override { return fd_; }

  // Waits for `events` until `until`; false on a time-out, an error or a stopping server.
  bool Wait(short events, Clock::time_point until) const {
    while (serverSocket_ != INVALID_SOCKET) {
      auto now = Clock::now();
      if (now >= until) return false;
      // Rounded up: with 0.3 ms left, poll waits 1 ms, where 0 would make the loop spin until the
      // deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      pollfd entry{fd_, events, 0};
      int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
      if (ready < 0 && errno != EINTR) return false;
      // A hang-up or a socket error counts as ready, so that the read or write that follows meets
      // it and reports it.
      if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    }
    return false;
  }

 private:
  // After the headers each call gives a fresh Stall, so a body may take long in all as long as
  // bytes keep coming.
  Clock::time_point readDeadline() const {
    return headerPhase_ ? deadline_ : Clock::now() + limits_.Stall;
  }

  // One read from the socket into the buffer: the count, 0 at the end, -1 on an error or a time-out.
  ssize_t fill() {
    // Discards the buffer, so it may be called only when everything in it has been read.
    begin_ = end_ = 0;
    while (true) {
      auto until = readDeadline();
      if (ssl_) {
        int n = SSL_read(ssl_, buffer_, sizeof buffer_);
        if (n > 0) {
          end_ = static_cast<size_t>(n);
          return n;
        }
        int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error == SSL_ERROR_WANT_READ && Wait(POLLIN, until)) continue;
        if (error == SSL_ERROR_WANT_WRITE && Wait(POLLOUT, until)) continue;
      } else {
        ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        if (n >= 0) {
          end_ = static_cast<size_t>(n);
          return n;
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && Wait(POLLIN, until)) continue;
      }
      // Reached when a wait or the connection failed. Only a passed header deadline is answered,
      // with 408; a stalled body, an earlier error or a stopping server just fails the read.
      if (headerPhase_ && serverSocket_ != INVALID_SOCKET && Clock::now() >= deadline_) {
        refuse(408, "Request Timeout",
               Sprintf("The request headers did not arrive within %lld ms",
                       static_cast<long long>(limits_.Headers.count())));
      }
      return -1;
    }
  }

  // Answers the request itself and fails every later read and write, so nothing else goes out.
  void refuse(int status, std::string_view reason, const std::string& text) {
    if (failed_) return;
    std::string answer = PlainAnswer(status, reason, text);
    for (size_t sent = 0; sent < answer.size();) {
      ssize_t n = write(answer.data() + sent, answer.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // Set after the sending, because write refuses as soon as it is set. The error answer the
    // library may make for the broken-off request then cannot follow this one.
    failed_ = true;
  }

  int fd_;
  SSL* ssl_;
  const ConnectionLimits& limits_;
  const std::atomic<socket_t>& serverSocket_;
  std::string remoteAddress_;
  int remotePort_ = 0;

  char buffer_[16384];
  // The bytes from begin_ up to end_ are received but not yet read; equal values mean an empty
  // buffer.
  size_t begin_ = 0;
  size_t end_ = 0;

  bool headerPhase_ = true;
  bool routed_ = false;
  size_t headerBytes_ = 0;
  Clock::time_point deadline_{};
  bool closeAfterAnswer_ = false;
  bool failed_ = false;
};

// The stream of the connection this thread is serving, null outside one. It relies on a connection
// staying on one thread from start to end.
thread_local GuardedStream* current = nullptr;

struct CurrentStream {
  explicit CurrentStream(GuardedStream* stream) { current = stream; }
  ~CurrentStream() { current = nullptr; }
};

// On a non-blocking socket SSL_accept stops whenever it needs the client, so it is repeated after
// each wait. The time limit covers all rounds together.
bool Handshake(SSL* ssl, const GuardedStream& stream, Clock::time_point until) {
  while (true) {
    int n = SSL_accept(ssl);
    if (n == 1) return true;
    int error = SSL_get_error(ssl, n);
    if (error == SSL_ERROR_WANT_READ && stream.Wait(POLLIN, until)) continue;
    if (error == SSL_ERROR_WANT_WRITE && stream.Wait(POLLOUT, until)) continue;
    return false;
  }
}

// Base is the plain or the TLS server. Only the handling of the connection is replaced; parsing
// and routing stay with the library's process_request.
template <class Base>
class Guarded final : public Base {
 public:
  template <class... Args>
  explicit Guarded(ConnectionLimits limits, Args&&... args) : Base(std::forward<Args>(args)...), limits_(limits) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    std::string address = PeerAddress(sock);
    // Counted before the handshake, so a connection over the limit costs no TLS work. A TLS client
    // is closed without an answer, since it could not read plain text at this point.
    if (!counts_.TryEnter(address, limits_.PerClient)) {
      // Answered without reading anything: the client may not have sent a request yet.
      if constexpr (!std::is_base_of_v<httplib::SSLServer, Base>) {
        std::string answer = PlainAnswer(503, "Service Unavailable", "Too many connections from this address");
        (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
      return true;
    }
    int flags = ::fcntl(sock, F_GETFL, 0);
    ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

    SSL* ssl = nullptr;
    if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) {
      ssl = SSL_new(this->ssl_context());
      if (ssl) SSL_set_fd(ssl, sock);
    }
    {
      // The inner block ends the stream before the SSL object is freed and the socket closed, as
      // it uses both.
      GuardedStream stream(sock, ssl, limits_, this->svr_sock_);
      bool ready = true;
      if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) {
        // A null ssl from SSL_new or a failed handshake skips the request loop and goes straight
        // to the cleanup.
        ready = ssl != nullptr && Handshake(ssl, stream, Clock::now() + limits_.Headers);
      }
      // Declared after the stream and so destroyed before it: current never points to a stream
      // that is gone.
      CurrentStream on(&stream);
      size_t left = this->keep_alive_max_count_;
      while (ready && left > 0 && stream.WaitForRequest(std::chrono::seconds(this->keep_alive_timeout_sec_))) {
        stream.StartRequest();
        // The last request allowed is told to close: with a maximum of 3, left runs 3, 2, 1 and
        // the third request gets true.
        bool closeConnection = left == 1;
        bool closed = false;
        bool ok = this->process_request(stream, closeConnection, closed, {});
        if (!ok || closed || !stream.Routed() || stream.ClosesAfterAnswer()) break;
        --left;
      }
      if (ssl && ready) SSL_shutdown(ssl);
      if (stream.ClosesAfterAnswer()) stream.Linger();
    }
    if (ssl) SSL_free(ssl);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // Left only after the close, so the address stays counted while its socket is open. The
    // refused path above must not call this, as it never entered.
    counts_.Leave(address);
    return true;
  }

  ConnectionLimits limits_;
  ClientCounts counts_;
};

}  // namespace

bool ClientCounts::TryEnter(const std::string& address, std::size_t limit) {
  std::lock_guard lock(mutex_);
  // A new address starts at 0. With a limit of 2, the third connection finds 2 and is refused with
  // the count unchanged.
  std::size_t& count = counts_[address];
  if (count >= limit) return false;
  ++count;
  return true;
}

void ClientCounts::Leave(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(address);
  if (found == counts_.end()) return;
  // Dropping the entry with the last connection keeps the map from growing with every address ever
  // seen.
  if (--found->second == 0) counts_.erase(found);
}

void BeginBody() {
  if (current) current->BeginBody();
}

void CloseAfterAnswer(const httplib::Request& request) {
  // The library's own request: the header makes the answer announce the close.
  auto& own = const_cast<httplib::Request&>(request);
  // The headers are a multimap: without the erase, the client's own "Connection: keep-alive" would
  // stay beside the new value.
  own.headers.erase("Connection");
  own.headers.emplace("Connection", "close");
  if (current) current->CloseAfterAnswer();
}

std::unique_ptr<httplib::Server> NewGuardedServer(ConnectionLimits limits) {
  return std::make_unique<Guarded<httplib::Server>>(limits);
}

std::unique_ptr<httplib::Server> NewGuardedTlsServer(ConnectionLimits limits,
                                                     const std::function<bool(SSL_CTX&)>& setUp) {
  return std::make_unique<Guarded<httplib::SSLServer>>(limits, setUp);
}

}  // namespace lorvex::server
