#pragma once

// Zip archive reading: the central directory, and stored or deflated entries inflated with zlib and
// checked against their CRC-32 and sizes. Used by CefZipReader; portable.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine_internal {

// Random access to the archive bytes.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual uint64_t Size() const = 0;
  // The whole archive when it is in memory (lets entries be inflated without copying), else null.
  virtual const uint8_t* Data() const { return nullptr; }
  // Reads exactly `size` bytes at `offset`; false when that range is not there.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

// A source over bytes the caller keeps alive for as long as the archive and its readers live.
std::shared_ptr<ZipSource> MakeMemoryZipSource(const void* data, size_t size);

struct ZipEntry {
  std::string name;  // UTF-8: as stored when general purpose bit 11 is set, else from CP437
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t dos_date_time = 0;  // date in the high half, time in the low half
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;  // from the start of the source (any prefix included)

  bool IsDirectory() const { return !name.empty() && name.back() == '/'; }
  bool IsEncrypted() const { return (flags & 0x0001) != 0; }
};

class ZipEntryReader;

class ZipArchive {
 public:
  // Reads the end record and the whole central directory. Null with a reason in *error when the
  // source is no zip archive or its directory is damaged.
  static std::unique_ptr<ZipArchive> Open(std::shared_ptr<ZipSource> source, std::string* error);

  // In central-directory order.
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Null with a reason for encrypted entries, methods other than stored and deflate, and entries
  // whose local header or data lie outside the archive.
  std::unique_ptr<ZipEntryReader> OpenEntry(size_t index, std::string* error) const;

 private:
  ZipArchive(std::shared_ptr<ZipSource> source, uint64_t data_end)
      : source_(std::move(source)), data_end_(data_end) {}

  std::shared_ptr<ZipSource> source_;
  uint64_t data_end_;  // entry data must end before the central directory
  std::vector<ZipEntry> entries_;
};

// Reads one entry's uncompressed bytes.
class ZipEntryReader {
 public:
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Bytes copied (> 0), 0 once the whole entry was read and checked, -1 on damaged data. The read
  // that would complete the entry fails instead when the CRC-32 or the size does not match, so a
  // caller that stops at the declared size still learns of the damage.
  int64_t Read(void* buffer, size_t size);

  uint64_t offset() const { return produced_; }
  bool at_end() const { return state_ == State::kDone; }
  const std::string& error() const { return error_; }

 private:
  friend class ZipArchive;
  enum class State { kReading, kDone, kFailed };

  ZipEntryReader(std::shared_ptr<ZipSource> source, const ZipEntry& entry, uint64_t data_offset);
  bool Init();
  int64_t ReadStored(uint8_t* out, size_t size);
  int64_t ReadDeflated(uint8_t* out, size_t size);
  bool RefillInput();
  bool FinishDeflate();
  int64_t Fail(const char* why);
  bool CheckComplete();

  std::shared_ptr<ZipSource> source_;
  ZipEntry entry_;
  uint64_t data_offset_;
  uint64_t consumed_ = 0;  // compressed bytes handed to inflate (or copied, when stored)
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  State state_ = State::kReading;
  std::string error_;
  struct Inflater;
  std::unique_ptr<Inflater> inflater_;
  std::vector<uint8_t> input_;  // only for sources that are not in memory
};

}  // namespace engine_internal
