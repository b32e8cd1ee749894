/*
 * Picks the coding of an answer from the client's Accept-Encoding header and compresses API
 * answers with gzip. HeaderItems splits a header into its items, ChooseCoding weighs them against
 * the codings at hand, and SendAnswer applies the result to a body made on the fly, for which gzip
 * is the one compressed form. TakeAcceptEncoding removes the header from the request, so its
 * result must be kept and passed on to the functions that choose.
 */
#include "ui/content_negotiation.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include <httplib.h>
#include <zlib.h>

#include "base/unicode.h"

namespace plivex::ui {
namespace {

// zlib's fastest level: the answers are JSON, which even that level shrinks
// several times, and a slower level would keep a large answer waiting.
std::optional<std::string> Gzip(std::string_view data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // Room for the worst case lets a single deflate call with Z_FINISH reach the end of the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  // zlib counts input in uInt, so `data` must not be larger than that holds; SendAnswer checks
  // this before it calls.
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (!done) return std::nullopt;
  return out;
}

// Smaller answers go out as they are: compressing them saves next to
// nothing.
constexpr std::size_t kCompressFrom = 1024;

}  // namespace

std::vector<std::string_view> HeaderItems(std::string_view header) {
  std::vector<std::string_view> items;
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    // Empty items are dropped: "gzip, , br" gives "gzip" and "br". The items are views into
    // `header` and live no longer than its text.
    if (const std::string_view item = TrimSpace(header.substr(0, comma)); !item.empty()) items.push_back(item);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
  }
  return items;
}

Coding ChooseCoding(std::string_view accept_encoding, bool have_brotli, bool have_gzip) {
  std::optional<double> brotli;
  std::optional<double> gzip;
  std::optional<double> identity;
  std::optional<double> any;
  for (const std::string_view item : HeaderItems(accept_encoding)) {
    const std::size_t semicolon = item.find(';');
    const std::string name = ToLower(TrimSpace(item.substr(0, semicolon)));
    double weight = 1;
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = TrimSpace(item.substr(semicolon + 1));
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
        parameter.remove_prefix(2);
        double value = 0;
        const auto [end, error] = std::from_chars(parameter.data(), parameter.data() + parameter.size(), value);
        // A number out of range is clamped, so q=5 counts as 1. One that cannot be read in full,
        // as in "q=0.5x", counts as 0, which rules the coding out.
        weight = error == std::errc() && end == parameter.data() + parameter.size() ? std::clamp(value, 0.0, 1.0) : 0;
      }
    }
    if (name == "br") {
      brotli = weight;
    } else if (name == "gzip" || name == "x-gzip") {
      gzip = weight;
    } else if (name == "identity") {
      identity = weight;
    } else if (name == "*") {
      any = weight;
    }
  }
  // A coding's own weight goes before that of "*". One named by neither counts as 0, but identity
  // as 1, so an empty header gives identity.
  const double brotli_weight = have_brotli ? brotli.value_or(any.value_or(0)) : 0;
  const double gzip_weight = have_gzip ? gzip.value_or(any.value_or(0)) : 0;
  const double identity_weight = identity.value_or(any.value_or(1));
  // Ties go to brotli, then gzip: "gzip, br" weighs all three at 1 and gives brotli when there is
  // a copy. With "br;q=0.5, gzip", gzip wins by 1 to 0.5.
  if (brotli_weight > 0 && brotli_weight >= gzip_weight && brotli_weight >= identity_weight) return Coding::kBrotli;
  if (gzip_weight > 0 && gzip_weight >= identity_weight) return Coding::kGzip;
  return Coding::kIdentity;
}

// The request object is the library's own, not a const one, so changing it
// is sound.
std::string TakeAcceptEncoding(const httplib::Request& req) {
  std::string accept_encoding = req.get_header_value("Accept-Encoding");
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
  return accept_encoding;
}

void SendAnswer(std::string_view accept_encoding, httplib::Response& res, ApiResponse answer) {
  res.status = answer.status;
  // A body of 1023 bytes goes out as it is, one of 1024 may be compressed.
  if (answer.body.size() >= kCompressFrom && answer.body.size() <= std::numeric_limits<uInt>::max() &&
      ChooseCoding(accept_encoding, false, true) == Coding::kGzip) {
    // The header is set only once compression has worked; otherwise the plain body goes out
    // without it.
    if (std::optional<std::string> zipped = Gzip(answer.body)) {
      answer.body = std::move(*zipped);
      res.set_header("Content-Encoding", "gzip");
    }
  }
  res.set_content(std::move(answer.body), answer.content_type);
}

}  // namespace plivex::ui
