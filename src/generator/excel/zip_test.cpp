#include "generator/excel/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace plivex::generator::excel {
namespace {

// Raw deflate of the whole content in one call: the bytes a workbook's file
// had before files were compressed a piece at a time.
std::string DeflateAtOnce(std::string_view content) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

// Sheet-like markup with runs that compress well, mixed with noise that
// does not, long enough to cross zlib's window and block boundaries.
std::string Content() {
  std::mt19937 random(7);
  std::string text;
  for (int row = 1; text.size() < 700'000; ++row) {
    text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" s=\"3\"/>";
    for (int i = random() % 40; i > 0; --i) text += static_cast<char>(random() % 256);
    text += "</row>";
  }
  return text;
}

TEST(Deflater, PiecesComeOutAsTheWhole) {
  const std::string content = Content();
  const std::string whole = DeflateAtOnce(content);
  const auto crc = static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), content.size()));
  for (std::size_t piece : {std::size_t{1}, std::size_t{777}, std::size_t{65'536}, std::size_t{300'001}}) {
    SCOPED_TRACE(piece);
    Deflater deflater("f.xml");
    // Small pieces go through the text and its spilling, large ones
    // straight in.
    for (std::size_t at = 0; at < content.size(); at += piece) {
      const std::string_view part = std::string_view(content).substr(at, piece);
      if (piece < 1000) {
        deflater.text() += part;
        deflater.Spill();
      } else {
        deflater.Write(part);
      }
    }
    const ZipEntry entry = deflater.Finish();
    EXPECT_EQ(entry.name, "f.xml");
    EXPECT_EQ(entry.size, content.size());
    EXPECT_EQ(entry.crc, crc);
    EXPECT_TRUE(Joined(entry.deflated) == whole);
    EXPECT_EQ(entry.deflated_size, whole.size());
  }
  const ZipEntry empty = Deflate("e.xml", "");
  EXPECT_EQ(Joined(empty.deflated), DeflateAtOnce(""));
  EXPECT_EQ(empty.size, 0u);
}

}  // namespace
}  // namespace plivex::generator::excel
