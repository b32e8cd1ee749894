#include "generator/excel/zip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace plivex::generator::excel {
namespace {

// Bytes gathered before they go to the sink in one piece.
constexpr std::size_t kBufferSize = 1 << 20;

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxFiles = std::numeric_limits<std::uint16_t>::max();

// Every file carries 1980-01-01 00:00, the format's first day: the archive's
// bytes then depend on its content alone.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate
constexpr std::uint16_t kDeflate = 8;

void Put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

// The fields a file's local header and its central directory record share,
// from the version needed to the name's length.
void ZipWriter::PutFileFields(std::string& out, const Record& record) {
  Put16(out, kVersion);
  Put16(out, 0);  // flags
  Put16(out, kDeflate);
  Put16(out, kDosTime);
  Put16(out, kDosDate);
  Put32(out, record.crc);
  Put32(out, record.deflated_size);
  Put32(out, record.size);
  Put16(out, static_cast<std::uint16_t>(record.name.size()));
}

struct Deflater::Stream {
  z_stream z{};
};

Deflater::Deflater(std::string name) : stream_(std::make_unique<Stream>()) {
  entry_.name = std::move(name);
  entry_.crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  // Raw deflate (negative window bits): the zip headers carry what a zlib
  // stream's own header and trailer would.
  if (deflateInit2(&stream_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

Deflater::~Deflater() { deflateEnd(&stream_->z); }

void Deflater::Write(std::string_view bytes) {
  if (!text_.empty()) Compress(text_, false);
  text_.clear();
  Compress(bytes, false);
}

void Deflater::Spill() {
  if (text_.size() < kSpillSize) return;
  Compress(text_, false);
  text_.clear();
}

// Without a flush, zlib decides blocks and matches by the content alone, not
// by how it is handed over, so the pieces compress as the whole would.
void Deflater::Compress(std::string_view bytes, bool last) {
  if (bytes.empty() && !last) return;
  z_stream& z = stream_->z;
  entry_.crc = static_cast<std::uint32_t>(
      crc32_z(entry_.crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  entry_.size += bytes.size();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  // zlib counts in unsigned int; a larger text goes in pieces.
  std::size_t in_left = bytes.size();
  Bytef out[16 * 1024];
  for (;;) {
    const auto in_step = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
    const bool final = last && in_step == in_left;
    z.avail_in = in_step;
    z.next_out = out;
    z.avail_out = sizeof out;
    const int code = deflate(&z, final ? Z_FINISH : Z_NO_FLUSH);
    Keep(std::string_view(reinterpret_cast<const char*>(out), sizeof out - z.avail_out));
    in_left -= in_step - z.avail_in;
    // Done, or no progress possible (which Z_OK never is).
    if (code != Z_OK) return;
    // Output room left over means the input is taken and nothing waits.
    if (!final && in_left == 0 && z.avail_out != 0) return;
  }
}

void Deflater::Keep(std::string_view bytes) {
  std::vector<std::string>& pieces = entry_.deflated;
  while (!bytes.empty()) {
    if (pieces.empty() || pieces.back().size() >= kPieceSize) pieces.emplace_back();
    const std::size_t take = std::min(bytes.size(), kPieceSize - std::min(kPieceSize, pieces.back().size()));
    pieces.back().append(bytes.substr(0, take));
    entry_.deflated_size += take;
    bytes.remove_prefix(take);
  }
}

ZipEntry Deflater::Finish() {
  Compress(text_, true);
  std::string().swap(text_);
  return std::move(entry_);
}

ZipEntry Deflate(std::string name, std::string_view content) {
  Deflater deflater(std::move(name));
  deflater.Write(content);
  return deflater.Finish();
}

Status ZipWriter::Flush() {
  if (buffer_.empty()) return {};
  Status written = out_(buffer_);
  buffer_.clear();
  return written;
}

Status ZipWriter::Put(std::string_view bytes) {
  offset_ += bytes.size();
  if (buffer_.size() + bytes.size() <= kBufferSize) {
    buffer_ += bytes;
    return {};
  }
  if (Status flushed = Flush(); !flushed) return flushed;
  if (bytes.size() <= kBufferSize) {
    buffer_ += bytes;
    return {};
  }
  return out_(bytes);
}

Status ZipWriter::Add(const ZipEntry& entry) {
  if (!failed_) return failed_;
  if (records_.size() >= kMaxFiles) {
    failed_ = Fail("the workbook would hold more than 65,535 files");
  } else if (entry.size > kMax32 || entry.deflated_size > kMax32 ||
             offset_ + 30 + entry.name.size() + entry.deflated_size > kMax32) {
    failed_ = Fail("the workbook would be larger than 4 GiB");
  }
  if (!failed_) return failed_;
  const Record record{.name = entry.name,
                      .crc = entry.crc,
                      .deflated_size = static_cast<std::uint32_t>(entry.deflated_size),
                      .size = static_cast<std::uint32_t>(entry.size),
                      .offset = static_cast<std::uint32_t>(offset_)};
  std::string header;
  Put32(header, 0x04034b50);
  PutFileFields(header, record);
  Put16(header, 0);  // extra field
  header += record.name;
  if (Status put = Put(header); !put) return failed_ = put;
  for (const std::string& piece : entry.deflated) {
    if (Status put = Put(piece); !put) return failed_ = put;
  }
  records_.push_back(record);
  return {};
}

Status ZipWriter::Close() {
  if (!failed_) return failed_;
  const std::uint64_t start = offset_;
  std::string directory;
  for (const Record& record : records_) {
    Put32(directory, 0x02014b50);
    Put16(directory, kVersion);  // made by: MS-DOS attributes
    PutFileFields(directory, record);
    Put16(directory, 0);  // extra field
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, record.offset);
    directory += record.name;
  }
  const std::size_t size = directory.size();
  if (start + size + 22 > kMax32) return failed_ = Fail("the workbook would be larger than 4 GiB");
  Put32(directory, 0x06054b50);
  Put16(directory, 0);
  Put16(directory, 0);
  Put16(directory, static_cast<std::uint16_t>(records_.size()));
  Put16(directory, static_cast<std::uint16_t>(records_.size()));
  Put32(directory, static_cast<std::uint32_t>(size));
  Put32(directory, static_cast<std::uint32_t>(start));
  Put16(directory, 0);  // comment
  if (Status put = Put(directory); !put) return failed_ = put;
  if (Status flushed = Flush(); !flushed) return failed_ = flushed;
  return {};
}

}  // namespace plivex::generator::excel
