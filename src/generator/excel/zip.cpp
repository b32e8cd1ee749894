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

ZipEntry Deflate(std::string name, std::string_view content) {
  ZipEntry entry{.name = std::move(name), .size = content.size()};
  entry.crc = static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), content.size()));
  z_stream stream{};
  // Raw deflate (negative window bits): the zip headers carry what a zlib
  // stream's own header and trailer would.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  entry.deflated.resize(deflateBound(&stream, content.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.next_out = reinterpret_cast<Bytef*>(entry.deflated.data());
  // zlib counts in unsigned int; a larger content goes in pieces.
  std::size_t in_left = content.size();
  std::size_t out_left = entry.deflated.size();
  int code = Z_OK;
  while (code == Z_OK) {
    const auto in_step = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
    const auto out_step = static_cast<uInt>(std::min<std::size_t>(out_left, std::numeric_limits<uInt>::max()));
    stream.avail_in = in_step;
    stream.avail_out = out_step;
    code = deflate(&stream, in_left == in_step ? Z_FINISH : Z_NO_FLUSH);
    in_left -= in_step - stream.avail_in;
    out_left -= out_step - stream.avail_out;
  }
  entry.deflated.resize(stream.total_out);
  // The bound is about the content's size; a file waiting for its turn
  // holds only its compressed bytes.
  entry.deflated.shrink_to_fit();
  deflateEnd(&stream);
  return entry;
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
  } else if (entry.size > kMax32 || entry.deflated.size() > kMax32 ||
             offset_ + 30 + entry.name.size() + entry.deflated.size() > kMax32) {
    failed_ = Fail("the workbook would be larger than 4 GiB");
  }
  if (!failed_) return failed_;
  const Record record{.name = entry.name,
                      .crc = entry.crc,
                      .deflated_size = static_cast<std::uint32_t>(entry.deflated.size()),
                      .size = static_cast<std::uint32_t>(entry.size),
                      .offset = static_cast<std::uint32_t>(offset_)};
  std::string header;
  Put32(header, 0x04034b50);
  PutFileFields(header, record);
  Put16(header, 0);  // extra field
  header += record.name;
  if (Status put = Put(header); !put) return failed_ = put;
  if (Status put = Put(entry.deflated); !put) return failed_ = put;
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
