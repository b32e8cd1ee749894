/*
 * Serves the embedded application files over HTTP, with precompressed copies and entity tags. The
 * constructor turns the embedded tree into a map of assets, folding each compressed copy into the
 * file it belongs to. For a request, SendAsset looks up the asset, lets ChooseCoding pick among
 * the copies that exist, and answers with the bytes or with 304. The tag depends on the chosen
 * copy, so the coding has to be settled before the client's tag is compared.
 */
#include "ui/bundle.h"

#include <utility>

#include <httplib.h>

#include "base/md5.h"
#include "base/path.h"
#include "ui/content_negotiation.h"

namespace plivex::ui {
namespace {

std::string_view ContentTypeOf(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = Ext(name);
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

// Whether an If-None-Match header names the tag (weakly compared, as that
// header is).
bool NoneMatchNames(std::string_view if_none_match, std::string_view tag) {
  for (std::string_view item : HeaderItems(if_none_match)) {
    // Dropping the weak mark makes W/"abc" match "abc"; the quotes are part of the tag on both
    // sides.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
  }
  return false;
}

// A compressed copy of another file of the bundle, served only in its
// place.
bool Compressed(const embed::Tree& dist, std::string_view path) {
  for (std::string_view suffix : {".br", ".gz"}) {
    // The original must exist too: "app.js.br" is a copy if "app.js" is there, while a lone
    // "data.gz" stays a file of its own.
    if (path.ends_with(suffix) && dist.ReadFile(path.substr(0, path.size() - suffix.size()))) return true;
  }
  return false;
}

}  // namespace

Bundle::Bundle(const embed::Tree& dist) {
  for (const embed::File& file : dist.files()) {
    if (Compressed(dist, file.path)) continue;
    // An empty view means that there is no such copy, which is how SendAsset tests for one. The
    // digest is of the uncompressed bytes, even for the copies' tags.
    assets_.emplace(std::string(file.path),
                    Asset{.content_type = std::string(ContentTypeOf(file.path)),
                          .plain = file.data,
                          .brotli = dist.ReadFile(std::string(file.path) + ".br").value_or(""),
                          .gzip = dist.ReadFile(std::string(file.path) + ".gz").value_or(""),
                          .tag = "\"" + Md5Hex(file.data) + "\""});
  }
}

const Asset* Bundle::Find(std::string_view path) const {
  // The map's paths have no leading slash: "/js/app.js" is looked up as "js/app.js".
  const std::string_view name = path == "/" ? "index.html" : path.substr(path.starts_with('/') ? 1 : 0);
  if (auto it = assets_.find(name); it != assets_.end()) return &it->second;
  // A path that names no file gets the page with status 200, not a 404.
  if (auto it = assets_.find("index.html"); it != assets_.end()) return &it->second;
  return nullptr;
}

void SendAsset(const Bundle& bundle, std::string_view accept_encoding, const httplib::Request& req,
               httplib::Response& res) {
  const Asset* asset = bundle.Find(req.path);
  if (asset == nullptr) {
    return SendAnswer(accept_encoding, res,
                      {.status = 404, .content_type = "text/plain; charset=utf-8", .body = "404 page not found\n"});
  }
  const Coding coding = ChooseCoding(accept_encoding, !asset->brotli.empty(), !asset->gzip.empty());
  std::string_view bytes = asset->plain;
  std::string tag = asset->tag;
  std::string_view encoding;
  if (coding == Coding::kBrotli) {
    bytes = asset->brotli;
    // Inserted before the closing quote, so "abc" becomes "abc-br" and each coding has a tag of
    // its own.
    tag.insert(tag.size() - 1, "-br");
    encoding = "br";
  } else if (coding == Coding::kGzip) {
    bytes = asset->gzip;
    tag.insert(tag.size() - 1, "-gz");
    encoding = "gzip";
  }
  // The names carry no version, so a browser asks again each time and is
  // told in a few bytes when nothing changed.
  res.set_header("Cache-Control", "no-cache");
  res.set_header("ETag", tag);
  // The tag is already in the response here, so a 304 carries it too, without a body.
  if (NoneMatchNames(req.get_header_value("If-None-Match"), tag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  if (!encoding.empty()) res.set_header("Content-Encoding", std::string(encoding));
  res.set_content(bytes.data(), bytes.size(), asset->content_type);
}

}  // namespace plivex::ui
