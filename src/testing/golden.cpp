/*
 * Compares test output with stored files, or rewrites those files when the environment asks for
 * it. Both helpers ask UpdatingGolden first, and when it is true they write and compare nothing.
 * Problems are recorded as non-fatal GoogleTest failures, so a test continues after one and may
 * report several.
 */
#include "testing/golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace plivex::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHow = "run the test with PLIVEX_UPDATE_GOLDEN=1 and review the difference";

void Write(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  // The error code is not examined here: without the directory the stream cannot open, and the
  // check of its state below reports that.
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "writing golden file " << path.string();
}

}  // namespace

bool UpdatingGolden() {
  const char* update = std::getenv("PLIVEX_UPDATE_GOLDEN");
  if (update == nullptr) return false;
  // A run that rewrote its golden files would pass whatever the outputs are.
  if (const char* ci = std::getenv("CI"); ci != nullptr && *ci != '\0') {
    ADD_FAILURE() << "PLIVEX_UPDATE_GOLDEN is set under CI, where golden files are compared, never written";
    return false;
  }
  // Only the exact text "1" turns writing on; "true" leaves the files compared.
  return std::string_view(update) == "1";
}

void ExpectGolden(const std::string& path, std::string_view actual) {
  if (UpdatingGolden()) return Write(path, actual);
  if (!fs::exists(path)) {
    ADD_FAILURE() << "golden file " << path << " is missing; " << kHow;
    return;
  }
  EXPECT_EQ(actual, ReadFile(path)) << "golden file " << path << " differs; " << kHow;
}

void ExpectGoldenDirectory(const std::string& dir, const FileTree& files) {
  if (UpdatingGolden()) {
    std::error_code error;
    // Clears the directory first, so that files the output no longer has do not stay behind and
    // fail the next comparison.
    fs::remove_all(dir, error);
    for (const auto& [name, content] : files) Write(fs::path(dir) / name, content);
    return;
  }
  if (!fs::is_directory(dir)) {
    ADD_FAILURE() << "golden directory " << dir << " is missing; " << kHow;
    return;
  }
  std::vector<std::string> golden, written;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) golden.push_back(fs::relative(entry.path(), dir).string());
  }
  // Directory iteration has no set order, hence the sort. The comparison below needs `files` to
  // iterate in the same order.
  std::ranges::sort(golden);
  for (const auto& [name, content] : files) written.push_back(name);
  EXPECT_EQ(written, golden) << "the files of golden directory " << dir << " differ; " << kHow;
  for (const auto& [name, content] : files) {
    const std::string path = (fs::path(dir) / name).string();
    // A missing file already failed the comparison of names, so contents are compared only where
    // there is a file to read.
    if (fs::exists(path)) {
      EXPECT_EQ(content, ReadFile(path)) << "golden file " << path << " differs; " << kHow;
    }
  }
}

}  // namespace plivex::testing
