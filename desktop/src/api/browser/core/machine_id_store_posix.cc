// Host builds: the same file below PAVIX_TEST_DATA_ROOT (or the working directory), written through a
// temporary beside it and a rename.
#include <sys/random.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "api/browser/core/machine_id_store.h"

namespace pavix::machine_id_store {

namespace {

std::filesystem::path FilePath() {
  const char* root = std::getenv("PAVIX_TEST_DATA_ROOT");
  // An empty variable counts as unset, so "" gives ./Pavix/machine_id.txt.
  std::filesystem::path base = root && *root ? std::filesystem::path(root) : std::filesystem::path(".");
  return base / "Pavix" / "machine_id.txt";
}

}  // namespace

bool Read(std::string* out) {
  const std::filesystem::path path = FilePath();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  // 4096 bytes still pass, 4097 do not. Checking before the buffer is allocated lets the cap bound
  // memory too.
  if (ec || size > kMachineIdFileCap) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data(static_cast<size_t>(size), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // A file that shrank after its size was taken comes up short and is refused; *out is assigned
  // only past this point.
  if (static_cast<uint64_t>(in.gcount()) != size) return false;
  *out = std::move(data);
  return true;
}

bool Write(const std::string& id) {
  const std::filesystem::path path = FilePath();
  std::error_code ec;
  // A failure here is not tested directly; it shows when the temporary cannot be opened.
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::filesystem::path temp = path.parent_path() / ".machine_id.txt.tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(id.data(), static_cast<std::streamsize>(id.size())) || !out.flush()) return false;
  }
  // The stream is flushed and closed by now, and a failed write has returned earlier with the old
  // file in place.
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

bool RandomBytes(uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    // May deliver less than asked: if 10 of 16 bytes arrive, the next round asks for 6 at out +
    // 10.
    ssize_t n = getrandom(out + done, count - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace pavix::machine_id_store
