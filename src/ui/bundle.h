#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <httplib.h>

#include "embed/embed.h"

namespace plivex::ui {

// One file of the application bundle as it is served: its bytes, the
// compressed copies the build put beside it ("<name>.br", "<name>.gz"),
// and the entity tag of its bytes. The bytes are views into the embedded
// tree, valid as long as it is.
struct Asset {
  std::string content_type;
  std::string_view plain;
  std::string_view brotli;
  std::string_view gzip;
  std::string tag;  // a quoted digest; each compressed copy adds a suffix
};

// The bundle's files by path, read once when the server starts; only read
// afterwards, so the request threads share it without a lock.
class Bundle {
 public:
  explicit Bundle(const embed::Tree& dist);

  // Every path no API route takes: a file of the bundle, or the
  // application page, whose own router then shows the client-side route.
  // Null when the bundle has no page.
  const Asset* Find(std::string_view path) const;

 private:
  std::map<std::string, Asset, std::less<>> assets_;
};

// Answers the request with the bundle's file for its path, in the coding the
// client takes best of those the build made, or 304 when the client's
// If-None-Match names that copy already; 404 when the bundle has no page.
void SendAsset(const Bundle& bundle, std::string_view accept_encoding, const httplib::Request& req,
               httplib::Response& res);

}  // namespace plivex::ui
