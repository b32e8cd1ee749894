// The configuration loader on any file content: strict decoding, defaults
// and the output-path check, which resolves the paths the file names (only
// looking at the file system, never changing it).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "config/config.h"
#include "fuzz/check.h"

namespace {

// One file per fuzzing process, rewritten for each input and removed when
// the process exits (a fuzzing session runs many processes).
struct ConfigFile {
  std::string path;
  ~ConfigFile() { ::unlink(path.c_str()); }
};

const std::string& ConfigPath() {
  static const ConfigFile file{[] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/plivex-config-fuzz-" +
           std::to_string(::getpid()) + ".yaml";
  }()};
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!plivex::WriteFile(ConfigPath(), text)) std::abort();
  plivex::fuzz::CheckOutcome(plivex::config::Load(ConfigPath()));
  return 0;
}
