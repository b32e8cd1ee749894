/*
 * Decides whether a request comes from the server's own pages and sets the cross-origin headers of
 * an answer. The check compares text exactly, while SetAnswerHeaders checks nothing itself and
 * relies on the caller's trusted flag.
 */
#include "ui/origin_policy.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <httplib.h>

namespace plivex::ui {
namespace {

constexpr std::string_view kAllowMethods = "GET, POST, PUT, DELETE, OPTIONS";

// The names under which the server is reached: the loopback address it
// binds, and the names a browser on this machine uses for it.
bool OwnHost(std::string_view host, int port) {
  // With port 8080, "localhost:8080" matches; "localhost" and "LOCALHOST:8080" do not.
  for (std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
    if (host == fmt::format("{}:{}", name, port)) return true;
  }
  return false;
}

bool OwnOrigin(std::string_view origin, int port) {
  return origin.starts_with("http://") && OwnHost(origin.substr(7), port);
}

}  // namespace

void SetAnswerHeaders(const httplib::Request& req, httplib::Response& res, bool trusted) {
  res.set_header("Access-Control-Allow-Methods", std::string(kAllowMethods));
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  // The allowed origin repeats the request's, so a cache must keep answers apart by Origin.
  res.set_header("Vary", "Origin, Accept-Encoding");
  if (trusted && req.has_header("Origin")) res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
}

std::optional<ApiResponse> ForeignRequest(const httplib::Request& req, int port) {
  ApiResponse answer;
  // A missing Host reads as empty text and is refused, whereas a missing Origin passes.
  if (!OwnHost(req.get_header_value("Host"), port)) {
    WriteError(answer, 403, "forbidden: the Host header does not name this server");
  } else if (req.has_header("Origin") && !OwnOrigin(req.get_header_value("Origin"), port)) {
    WriteError(answer, 403, "forbidden: cross-origin requests are not accepted");
  } else {
    return std::nullopt;
  }
  return answer;
}

}  // namespace plivex::ui
