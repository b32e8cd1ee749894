// A whole-process driver for the Go formatter, so that it can be timed the
// same way as the Go toolchain's formatter: given files or directories (the
// *.go files in them, not recursive), it formats each file and writes the
// result to standard output, or "<path>: <error>" to standard error.
// Exit status 2 when any file failed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "generator/golang/format/format.h"

namespace {

std::vector<std::string> CollectFiles(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      std::vector<std::string> in_dir;
      for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".go") {
          in_dir.push_back(entry.path().string());
        }
      }
      std::sort(in_dir.begin(), in_dir.end());
      files.insert(files.end(), in_dir.begin(), in_dir.end());
    } else {
      files.push_back(path.string());
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (const std::string& file : CollectFiles(argc, argv)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "open " << file << ": no such file or directory\n";
      status = 2;
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto formatted = plivex::generator::golang::format::Format(text.str());
    if (!formatted) {
      std::cerr << file << ":" << formatted.error().message() << "\n";
      status = 2;
      continue;
    }
    std::fwrite(formatted->data(), 1, formatted->size(), stdout);
  }
  return status;
}
