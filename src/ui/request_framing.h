#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>

#include "ui/router.h"

namespace plivex::ui {

// How the request's headers frame its body.
struct Framing {
  bool valid = true;    // false: the body's end cannot be told
  bool chunked = false;
  std::uint64_t length = 0;  // Content-Length, 0 when absent (or chunked)
  bool has_body() const { return !valid || chunked || length > 0; }
};

// As the library reads it: "chunked" as the one transfer coding, else the
// Content-Length. A message with other transfer codings has no length
// that can be told; neither has one whose Content-Length values are not all
// the same number.
Framing FramingOf(const httplib::Request& req);

// Whether the server's body handler reads the request's body: the library
// reads none for the other methods, nor for a DELETE without a length.
bool BodyIsRead(const httplib::Request& req);

// The refusal of a request whose body the server does not read. The API
// reads JSON as sent: the library would inflate a compressed body without
// limit and parse a multipart one into memory of its own.
std::optional<ApiResponse> UnreadableBody(const httplib::Request& req, const Framing& framing, std::size_t max_body);

// The request's body stays unread. Its bytes would be taken for the next
// request, so the answer says that the connection closes, and it does.
void LeaveBody(const httplib::Request& req);

// The body of an admitted request, read through the library's reader and
// counted as it arrives (a chunked body declares no length); none when the
// request has been answered instead, in `answer`.
std::optional<std::string> ReadBody(const httplib::Request& req, const httplib::ContentReader& reader,
                                    std::size_t max_body, ApiResponse& answer);

}  // namespace plivex::ui
