/*
 * Turns an Error into an HTTP answer along one path: HttpStatusOf maps its kind to a status,
 * replyWithError picks and prints the text, and writeBody fills the response. The other two reply
 * functions end in the same calls, so status and body are set nowhere but in writeBody. No state
 * is shared, and a later call replaces the status and body of an earlier one.
 */
#include "server/replies.h"

#include "common/output.h"
#include "common/strings.h"

namespace lorvex::server {

void writeBody(httplib::Response& response, int status, std::string body) {
  response.status = status;
  if (body.empty()) {
    response.body.clear();
    return;
  }
  response.set_content(std::move(body), "text/plain; charset=utf-8");
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Unlisted codes fall back by class: 418 gives "Bad Request", 502 gives "Internal Server
    // Error".
    default: return status < 500 ? "Bad Request" : "Internal Server Error";
  }
}

int HttpStatusOf(const Error& error) {
  switch (error.Kind()) {
    case ErrorKind::InvalidRequest:
      return 400;
    case ErrorKind::Unauthenticated:
      return 401;
    case ErrorKind::Forbidden:
      return 403;
    case ErrorKind::NotFound:
      return 404;
    case ErrorKind::TooLarge:
      return 413;
    case ErrorKind::Unavailable:
      return 503;
    case ErrorKind::TimedOut:
      return 504;
    case ErrorKind::Internal:
      break;
  }
  return 500;
}

void replyWithError(httplib::Response& response, const Error& error) {
  int status = HttpStatusOf(error);
  // A 401 leaves with the fixed text; the error's own message is neither sent nor printed.
  if (status == 401) {
    replyWithUnauthorized(response);
    return;
  }
  // A client's own value, however long, is not sent back or printed whole.
  std::string text = ShortenLongValues(error.Message());
  // Gives an error without a message a body all the same.
  if (text.empty()) text = ReasonPhrase(status);
  // Has to come before writeBody, because text is moved away there.
  PrintLine(text);
  writeBody(response, status, std::move(text));
}

void replyWithInternalError(httplib::Response& response, const Error& error) {
  replyWithError(response, error.As(ErrorKind::Internal));
}

void replyWithUnauthorized(httplib::Response& response) { writeBody(response, 401, "Unauthorized"); }

}  // namespace lorvex::server
