#pragma once

// A zip archive written front to back into a byte sink, one file after
// another: each file is compressed to its end before it is added (so its
// local header carries its sizes and checksum), and only the central directory's
// records, a few dozen bytes a file, stay until the archive is closed.
// Plain zip, not zip64: an archive of more than 65,535 files or 4 GiB is
// refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plivex::generator::excel {

// Where written bytes go. A failure stops whatever is being written; the
// sink's error is handed back as it is.
using ByteSink = std::function<Status(std::string_view)>;

// One file of an archive, already compressed (raw deflate).
struct ZipEntry {
  std::string name = {};
  // The compressed bytes in pieces of about 64 KiB: one string would be
  // copied, and hold up to twice its bytes, as it grew.
  std::vector<std::string> deflated = {};
  std::uint64_t deflated_size = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // uncompressed
};

// One file of an archive compressed as its content is produced, so that the
// content is never held whole: only its compressed bytes grow. The bytes come
// out as compressing the whole content at once gives them. May run on any
// thread; one caller at a time.
class Deflater {
 public:
  explicit Deflater(std::string name);
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater();

  // Where the content is appended; call Spill now and then, so that what it
  // holds is compressed and it stays small.
  std::string& text() { return text_; }
  // Compresses the text once it holds enough to be worth a call.
  void Spill();
  // Appends the bytes after the text, compressing both.
  void Write(std::string_view bytes);
  // Compresses what is left; the deflater is spent afterwards.
  ZipEntry Finish();

 private:
  static constexpr std::size_t kSpillSize = 64 * 1024;
  static constexpr std::size_t kPieceSize = 64 * 1024;

  void Compress(std::string_view bytes, bool last);
  // Appends compressed bytes to the entry's pieces.
  void Keep(std::string_view bytes);

  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::string text_;
  ZipEntry entry_;
};

// Compresses the content; may run on any thread.
ZipEntry Deflate(std::string name, std::string_view content);

class ZipWriter {
 public:
  explicit ZipWriter(ByteSink out) : out_(std::move(out)) {}

  // Appends the file. After a failure every later call fails with the same
  // error.
  Status Add(const ZipEntry& entry);
  // Writes the central directory and hands every byte still buffered to the
  // sink.
  Status Close();

 private:
  struct Record {
    std::string name;
    std::uint32_t crc;
    std::uint32_t deflated_size;
    std::uint32_t size;
    std::uint32_t offset;
  };

  static void PutFileFields(std::string& out, const Record& record);
  Status Put(std::string_view bytes);
  Status Flush();

  ByteSink out_;
  std::string buffer_;
  std::uint64_t offset_ = 0;  // bytes of the archive so far, buffered ones included
  std::vector<Record> records_;
  Status failed_ = {};
};

}  // namespace plivex::generator::excel
