// Opens arbitrary bytes as a zip archive and reads every entry, through the in-memory path and the
// copying path that other streams use.

#include <cstdint>
#include <cstring>
#include <vector>

#include "src/zip_archive.h"

namespace {

class CopyingSource : public engine_internal::ZipSource {
 public:
  CopyingSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset > size_ || size > size_ - offset) return false;
    if (size) memcpy(buffer, data_ + offset, size);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Entries may all point at one small deflate stream of a large declared size; bound the work.
  constexpr uint64_t kMaxOutput = 64u << 20;
  uint64_t total = 0;
  std::vector<uint8_t> buffer(64 * 1024);
  for (bool in_memory : {true, false}) {
    std::shared_ptr<engine_internal::ZipSource> source;
    if (in_memory) {
      source = engine_internal::MakeMemoryZipSource(data, size);
    } else {
      source = std::make_shared<CopyingSource>(data, size);
    }
    auto zip = engine_internal::ZipArchive::Open(source, nullptr);
    if (!zip) return 0;
    for (size_t i = 0; i < zip->entries().size(); ++i) {
      auto reader = zip->OpenEntry(i, nullptr);
      if (!reader) continue;
      size_t chunk = zip->entries()[i].uncompressed_size < 65536 ? 7 : buffer.size();
      for (;;) {
        int64_t n = reader->Read(buffer.data(), chunk);
        if (n <= 0) break;
        total += static_cast<uint64_t>(n);
        if (total > kMaxOutput) return 0;
      }
    }
  }
  return 0;
}
