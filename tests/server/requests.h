// The checks that tables of requests share, and requests written by hand over a plain socket for
// what a client library would tidy up or refuse to send.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace lorvex::server::testing {

// A client socket from `source` (a loopback address) to the service; -1 when it fails.
inline int Connect(int port, const char* source = "127.0.0.1", int receiveSeconds = 10) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // A server that waits for more of the request must fail the test, not hang it.
  timeval limit{receiveSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What the service answers until it closes the connection or the receive limit passes.
inline std::string ReadAnswer(int fd) {
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  return answer;
}

// The status line and headers of the first answer, without waiting for the connection to end.
inline std::string ReadHead(int fd) {
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1) head.push_back(c);
  return head;
}

// Sends the request and reads the answer until the service closes the connection.
inline std::string Exchange(int port, const std::string& request) {
  int fd = Connect(port);
  if (fd < 0) return {};
  SendAll(fd, request);
  std::string answer = ReadAnswer(fd);
  ::close(fd);
  return answer;
}

inline std::string BodyOf(const std::string& answer) {
  auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

inline std::string Post(const std::string& target, const std::string& body, const std::string& headers = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The body a table of cases expects: the whole text, "*" for any, or "^" and its beginning.
inline void ExpectBody(const std::string& body, const std::string& expected) {
  if (expected == "*") return;
  if (expected.starts_with("^")) {
    EXPECT_TRUE(body.starts_with(expected.substr(1))) << body;
  } else {
    EXPECT_EQ(body, expected);
  }
}

// Checks a raw answer's status and body against a case of a table.
inline void ExpectAnswer(const std::string& answer, int status, const std::string& body) {
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(status) + " ")) << answer;
  EXPECT_NE(answer.find("\r\n\r\n"), std::string::npos) << "no end of the headers in " << answer;
  ExpectBody(BodyOf(answer), body);
}

// Checks a client's answer against a case of a table; an empty `contentType` is not checked.
inline void ExpectReply(const httplib::Result& result, int status, const std::string& body,
                        const std::string& contentType = "") {
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, status);
  if (!contentType.empty()) {
    EXPECT_EQ(result->get_header_value("Content-Type"), contentType);
  }
  ExpectBody(result->body, body);
}

}  // namespace lorvex::server::testing
