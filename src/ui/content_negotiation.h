#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "ui/router.h"

namespace plivex::ui {

// The items of a comma-separated header, each trimmed; empty ones left out.
std::vector<std::string_view> HeaderItems(std::string_view header);

// The content codings a response can have; the bundle's files come
// compressed in advance, the API's answers are compressed as they go out.
enum class Coding { kIdentity, kGzip, kBrotli };

// The coding to send, from the request's Accept-Encoding and the codings
// at hand: the one of the highest weight the client gave (a coding it did
// not name takes the weight of "*", identity 1 unless named), preferring
// brotli, then gzip, then identity at equal weight. A client that refuses
// everything still gets identity, the one coding every client reads.
Coding ChooseCoding(std::string_view accept_encoding, bool have_brotli, bool have_gzip);

// The request's Accept-Encoding, taken out of the request: the library
// compresses a text answer itself when that header allows, on every request
// and at brotli's slowest level (seconds for the application script). The
// answers here come compressed already where that pays, so the header is
// read once and then removed before the library writes the answer.
std::string TakeAcceptEncoding(const httplib::Request& req);

// Writes an API answer into the library's response, gzip-compressed when it
// is large enough to gain from that and `accept_encoding` takes gzip.
void SendAnswer(std::string_view accept_encoding, httplib::Response& res, ApiResponse answer);

}  // namespace plivex::ui
