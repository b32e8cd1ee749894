/*
 * Works out how a request's body is delimited, refuses bodies the server does not take, and reads
 * the others within a byte limit. UnreadableBody judges the Framing made by FramingOf; ReadBody
 * checks the size again as bytes arrive, since a chunked body does not announce its length.
 */
#include "ui/request_framing.h"

#include <charconv>
#include <iterator>
#include <string_view>

#include <httplib.h>

#include "base/unicode.h"
#include "ui/http_stream.h"

namespace plivex::ui {
namespace {

// The request methods the server answers; the library reads bodies of
// another one too ("PRI"), into memory whole.
bool Served(std::string_view method) {
  for (std::string_view served : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (method == served) return true;
  }
  return false;
}

}  // namespace

// Transfer-Encoding takes precedence and Content-Length is then not looked at. Just one such
// header reading "chunked", in either case, is valid; "gzip, chunked" is not.
Framing FramingOf(const httplib::Request& req) {
  Framing framing;
  const auto [te_begin, te_end] = req.headers.equal_range("Transfer-Encoding");
  if (te_begin != te_end) {
    framing.chunked = std::next(te_begin) == te_end && EqualFold(te_begin->second, "chunked");
    framing.valid = framing.chunked;
    return framing;
  }
  std::optional<std::uint64_t> length;
  const auto [cl_begin, cl_end] = req.headers.equal_range("Content-Length");
  for (auto it = cl_begin; it != cl_end; ++it) {
    const std::string_view text = it->second;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits that fit 64 bits, so "+5", "5x" and an empty value fail.
    // Repeated headers pass when they agree: 5 and 5 do, 5 and 6 do not.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || (length && *length != value)) {
      framing.valid = false;
      return framing;
    }
    length = value;
  }
  framing.length = length.value_or(0);
  return framing;
}

// A DELETE counts only with a Content-Length, so a chunked DELETE gives false.
bool BodyIsRead(const httplib::Request& req) {
  return req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
         (req.method == "DELETE" && req.has_header("Content-Length"));
}

// The first matching case wins, so a request without a body passes before its encoding and type
// are looked at. A length equal to max_body is accepted.
std::optional<ApiResponse> UnreadableBody(const httplib::Request& req, const Framing& framing, std::size_t max_body) {
  ApiResponse answer;
  if (!Served(req.method)) {
    WriteError(answer, 400, "bad request");
  } else if (!framing.valid) {
    WriteError(answer, 400, "bad request: the body's length cannot be told");
  } else if (!framing.has_body()) {
    return std::nullopt;
  } else if (const std::string coding = req.get_header_value("Content-Encoding");
             !coding.empty() && !EqualFold(TrimSpace(coding), "identity")) {
    WriteError(answer, 415, "compressed request bodies are not accepted");
  } else if (req.is_multipart_form_data()) {
    WriteError(answer, 415, "multipart request bodies are not accepted");
  } else if (framing.length > max_body) {
    WriteError(answer, 413, "request body too large");
  } else {
    return std::nullopt;
  }
  return answer;
}

// (The request object is the library's own, not a const one.)
void LeaveBody(const httplib::Request& req) {
  httplib::Headers& headers = const_cast<httplib::Request&>(req).headers;
  // Headers is a multimap: without the erase, a client's keep-alive would stay beside the new
  // value.
  headers.erase("Connection");
  headers.emplace("Connection", "close");
  LeaveBodyUnread();
}

std::optional<std::string> ReadBody(const httplib::Request& req, const httplib::ContentReader& reader,
                                    std::size_t max_body, ApiResponse& answer) {
  // A request without Content-Length and Transfer-Encoding has no body;
  // the library would wait for the client to close.
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return std::string();
  std::string body;
  bool too_large = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    // body never exceeds max_body, so the subtraction cannot wrap. With a limit of 10 and 8 bytes
    // held, a piece of 3 exceeds the remaining 2, is not appended, and stops the reader.
    too_large = size > max_body - body.size();
    if (!too_large) body.append(data, size);
    return !too_large;
  });
  if (read) return body;
  LeaveBody(req);
  WriteError(answer, too_large ? 413 : 400, too_large ? "request body too large" : "bad request");
  return std::nullopt;
}

}  // namespace plivex::ui
