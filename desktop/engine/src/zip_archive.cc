/*
 * Opens zip archives from a random-access source and streams out single entries. Open works
 * backwards from the end record to the central directory, using zip64 values where present, and
 * builds the entry list from it. OpenEntry then checks an entry's local header and creates a
 * reader that shares the source. Each Read copies stored bytes or inflates them, keeping a running
 * CRC and byte counts that must match the directory when the entry ends. Errors while opening give
 * null and a reason, while a failed reader stays failed.
 */
#include "src/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "include/internal/cef_string.h"
#include "src/utf.h"

namespace engine_internal {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// These are the sizes of the fixed parts of the records; names, extra fields and comments follow
// them.
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 0xffff;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
// Compressed bytes read per refill when the source is not in memory.
constexpr size_t kInputChunk = 256 * 1024;

// Reading byte by byte works at unaligned positions and gives little-endian values on any host.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

class MemorySource : public ZipSource {
 public:
  MemorySource(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  const uint8_t* Data() const override { return data_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    // Subtracting avoids the overflow that offset + size could have. With 100 bytes, offset 90 and
    // size 20, 20 exceeds the 10 left and the read is refused.
    if (offset > size_ || size > size_ - offset) return false;
    // An empty read skips memcpy, since either pointer may be null then.
    if (size) memcpy(buffer, data_ + offset, size);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// CP437 code points of the bytes 0x80..0xFF; below that it is ASCII.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string Cp437ToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // For example, byte 0x81 takes table index 1, U+00FC, and is written as two UTF-8 bytes.
    engine::AppendUtf8(p[i] < 0x80 ? p[i] : kCp437High[p[i] - 0x80], &out);
  }
  return out;
}

// Invalid sequences become U+FFFD, one per byte.
std::string SanitizeUtf8(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    size_t len = 1;
    // ASCII bytes skip the decoder and keep len at 1. After a bad byte the scan moves on by just
    // one, so a valid character right after it is kept.
    if (p[i] >= 0x80 && engine::DecodeUtf8(p, n, i, &len) < 0) {
      engine::AppendUtf8(0xFFFD, &out);
      ++i;
    } else {
      out.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    }
  }
  return out;
}

bool IsValidUtf8(const uint8_t* p, size_t n) {
  return engine::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

// Applies the extra fields of a central directory record: the zip64 sizes and offset, and an
// Info-ZIP Unicode path that still matches the stored name.
bool ApplyExtraFields(const uint8_t* extra, size_t n, const uint8_t* raw_name, size_t name_len,
                      uint16_t disk, ZipEntry* e, std::string* error) {
  // A field holding its largest value is a marker that the real value is in the zip64 extra field.
  // The markers are noted here, before the fields get overwritten.
  bool need_usize = e->uncompressed_size == 0xffffffffu;
  bool need_csize = e->compressed_size == 0xffffffffu;
  bool need_offset = e->local_header_offset == 0xffffffffu;
  bool need_disk = disk == 0xffff;
  size_t pos = 0;
  while (pos + 4 <= n) {
    uint16_t id = Get16(extra + pos);
    uint16_t len = Get16(extra + pos + 2);
    const uint8_t* data = extra + pos + 4;
    if (pos + 4 + len > n) break;  // a short tail is padding some writers leave; ignore it
    // The zip64 field stores just the values that were marked, in a fixed order. If the compressed
    // size and offset are marked but the uncompressed size is not, the compressed size is at byte
    // 0 and the offset at byte 8.
    if (id == 0x0001) {
      size_t at = 0;
      auto take64 = [&](bool needed, uint64_t* field) {
        if (!needed) return true;
        if (at + 8 > len) return false;
        *field = Get64(data + at);
        at += 8;
        return true;
      };
      if (!take64(need_usize, &e->uncompressed_size) || !take64(need_csize, &e->compressed_size) ||
          !take64(need_offset, &e->local_header_offset)) {
        *error = "zip64 extra field is too short";
        return false;
      }
      need_usize = need_csize = need_offset = false;
      if (need_disk) {
        if (at + 4 > len) {
          *error = "zip64 extra field is too short";
          return false;
        }
        // Only zero or non-zero matters for the disk number, so the 32-bit value is reduced to 0
        // or 1 rather than cut to 16 bits, where 0x10000 would look like disk 0.
        disk = static_cast<uint16_t>(Get32(data + at) != 0);
        need_disk = false;
      }
    } else if (id == 0x7075 && len >= 5 && data[0] == 1) {
      uint32_t name_crc = Get32(data + 1);
      if (name_crc == crc32(0, raw_name, static_cast<uInt>(name_len)) &&
          IsValidUtf8(data + 5, len - 5)) {
        e->name.assign(reinterpret_cast<const char*>(data + 5), len - 5);
      }
    }
    pos += 4 + len;
  }
  // A marker without its real value leaves a size or offset unknown, so the archive is rejected.
  if (need_usize || need_csize || need_offset || need_disk) {
    *error = "zip64 extra field is missing";
    return false;
  }
  if (disk != 0) {
    *error = "multi-part archives are not supported";
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<ZipSource> MakeMemoryZipSource(const void* data, size_t size) {
  return std::make_shared<MemorySource>(data, size);
}

std::unique_ptr<ZipArchive> ZipArchive::Open(std::shared_ptr<ZipSource> source,
                                             std::string* error) {
  std::string ignored;
  // Callers may pass null for the error; later code can then write the reason without testing.
  if (!error) error = &ignored;
  if (!source) {
    *error = "no data";
    return nullptr;
  }
  const uint64_t size = source->Size();
  if (size < kEndSize) {
    *error = "not a zip archive";
    return nullptr;
  }

  // The end record sits in the last 22 + 65535 bytes; the last one found wins.
  const size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, kEndSize + kMaxComment));
  std::vector<uint8_t> tail(tail_len);
  if (!source->ReadAt(size - tail_len, tail.data(), tail_len)) {
    *error = "cannot read the archive";
    return nullptr;
  }
  // The loop lowers the index before using it, so it starts one past the last possible position. A
  // 22-byte tail starts at 1 and tests position 0 alone.
  size_t at = tail_len - kEndSize + 1;
  bool found = false;
  while (at-- > 0) {
    // The comment length must fit in the remaining bytes, which weeds out many chance matches of
    // the signature. Extra bytes after the comment are accepted.
    if (Get32(&tail[at]) == kEndSignature &&
        at + kEndSize + Get16(&tail[at + 20]) <= tail_len) {
      found = true;
      break;
    }
  }
  if (!found) {
    *error = "not a zip archive";
    return nullptr;
  }
  const uint8_t* end = &tail[at];
  const uint64_t end_pos = size - tail_len + at;
  uint16_t disk = Get16(end + 4), cd_disk = Get16(end + 6);
  uint64_t disk_entries = Get16(end + 8);
  uint64_t total_entries = Get16(end + 10);
  uint64_t cd_size = Get32(end + 12);
  uint64_t cd_offset = Get32(end + 16);
  uint64_t cd_end = end_pos;  // where the directory ends when nothing is prepended

  // A zip64 end record, found through its locator right before the end record.
  if (end_pos >= kZip64LocatorSize) {
    uint8_t loc[kZip64LocatorSize];
    if (source->ReadAt(end_pos - kZip64LocatorSize, loc, sizeof loc) &&
        Get32(loc) == kZip64LocatorSignature) {
      uint64_t z64_pos = Get64(loc + 8);
      if (Get32(loc + 4) != 0 || Get32(loc + 16) > 1) {
        *error = "multi-part archives are not supported";
        return nullptr;
      }
      // The record normally sits right before the locator; with bytes prepended to the archive
      // its recorded offset is off by their length.
      uint64_t expected = end_pos - kZip64LocatorSize;
      uint8_t rec[kZip64EndSize];
      bool ok = false;
      // The recorded offset is tried first, then the place directly before the locator. Either way
      // the record must end at or before the locator.
      for (uint64_t pos : {z64_pos, expected >= kZip64EndSize ? expected - kZip64EndSize : 0}) {
        if (pos + kZip64EndSize <= expected && source->ReadAt(pos, rec, sizeof rec) &&
            Get32(rec) == kZip64EndSignature) {
          // The central directory now ends at the zip64 record instead of the end record.
          cd_end = pos;
          ok = true;
          break;
        }
      }
      if (!ok) {
        *error = "zip64 end record is missing";
        return nullptr;
      }
      // The zip64 values replace all those of the end record, not just the ones that were at their
      // maximum.
      disk = static_cast<uint16_t>(Get32(rec + 16) != 0);
      cd_disk = static_cast<uint16_t>(Get32(rec + 20) != 0);
      disk_entries = Get64(rec + 24);
      total_entries = Get64(rec + 32);
      cd_size = Get64(rec + 40);
      cd_offset = Get64(rec + 48);
    }
  }
  if (disk != 0 || cd_disk != 0 || disk_entries != total_entries) {
    *error = "multi-part archives are not supported";
    return nullptr;
  }
  // Each record takes at least 46 bytes, so a directory of 460 bytes can hold 10 at most. This
  // bounds the reserve below by the real archive size instead of a claimed count.
  if (cd_size > cd_end || total_entries > cd_size / kCentralSize) {
    *error = "central directory does not fit the archive";
    return nullptr;
  }
  // Bytes before the archive (a self-extracting stub) shift every offset by the same amount.
  const uint64_t cd_start = cd_end - cd_size;
  if (cd_offset > cd_start) {
    *error = "central directory does not fit the archive";
    return nullptr;
  }
  // If the directory is recorded at 5000 but found at 6000, then 1000 bytes were prepended and
  // each local header offset moves up by 1000.
  const uint64_t prefix = cd_start - cd_offset;

  std::vector<uint8_t> cd(static_cast<size_t>(cd_size));
  if (!source->ReadAt(cd_start, cd.data(), cd.size())) {
    *error = "cannot read the central directory";
    return nullptr;
  }

  // The directory start becomes the limit that entry headers and data may not cross.
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(source), cd_start));
  archive->entries_.reserve(static_cast<size_t>(total_entries));
  size_t pos = 0;
  for (uint64_t i = 0; i < total_entries; ++i) {
    // pos never passes the end of the directory, because the variable lengths are checked before
    // it advances; the subtraction therefore cannot wrap.
    if (cd.size() - pos < kCentralSize || Get32(&cd[pos]) != kCentralSignature) {
      *error = "central directory record is damaged";
      return nullptr;
    }
    const uint8_t* r = &cd[pos];
    size_t name_len = Get16(r + 28), extra_len = Get16(r + 30), comment_len = Get16(r + 32);
    if (cd.size() - pos - kCentralSize < name_len + extra_len + comment_len) {
      *error = "central directory record is damaged";
      return nullptr;
    }
    ZipEntry e;
    e.flags = Get16(r + 8);
    e.method = Get16(r + 10);
    e.dos_date_time = (static_cast<uint32_t>(Get16(r + 14)) << 16) | Get16(r + 12);
    e.crc32 = Get32(r + 16);
    e.compressed_size = Get32(r + 20);
    e.uncompressed_size = Get32(r + 24);
    e.local_header_offset = Get32(r + 42);
    const uint8_t* raw_name = r + kCentralSize;
    // This is the name by the flag; a matching Unicode path in the extra fields can still replace
    // it.
    e.name = (e.flags & kFlagUtf8) ? SanitizeUtf8(raw_name, name_len)
                                   : Cp437ToUtf8(raw_name, name_len);
    if (!ApplyExtraFields(raw_name + name_len, extra_len, raw_name, name_len, Get16(r + 34), &e,
                          error)) {
      return nullptr;
    }
    // Both offsets are still without the prefix here. The check also keeps the addition below from
    // overflowing, as the sum cannot exceed the directory start.
    if (e.local_header_offset > cd_offset) {
      *error = "entry lies outside the archive";
      return nullptr;
    }
    e.local_header_offset += prefix;
    archive->entries_.push_back(std::move(e));
    pos += kCentralSize + name_len + extra_len + comment_len;
  }
  return archive;
}

std::unique_ptr<ZipEntryReader> ZipArchive::OpenEntry(size_t index, std::string* error) const {
  std::string ignored;
  if (!error) error = &ignored;
  if (index >= entries_.size()) {
    *error = "no such entry";
    return nullptr;
  }
  const ZipEntry& e = entries_[index];
  if (e.IsEncrypted() || (e.flags & kFlagStrongEncryption)) {
    *error = "entry is encrypted";
    return nullptr;
  }
  if (e.method != kMethodStored && e.method != kMethodDeflated) {
    *error = "unsupported compression method " + std::to_string(e.method);
    return nullptr;
  }
  // The range check below uses the compressed size while ReadStored counts by the uncompressed
  // size, so the two must agree.
  if (e.method == kMethodStored && e.compressed_size != e.uncompressed_size) {
    *error = "stored entry sizes differ";
    return nullptr;
  }
  uint8_t local[kLocalSize];
  if (e.local_header_offset > data_end_ || data_end_ - e.local_header_offset < kLocalSize ||
      !source_->ReadAt(e.local_header_offset, local, sizeof local) ||
      Get32(local) != kLocalSignature) {
    *error = "local header is damaged";
    return nullptr;
  }
  // The name and extra lengths come from the local header, since its extra field may differ in
  // length from the central one. A header at 100 with a 5-byte name and 28 extra bytes puts the
  // data at 163. Sizes and CRC still come from the central directory.
  uint64_t data_offset = e.local_header_offset + kLocalSize + Get16(local + 26) + Get16(local + 28);
  if (data_offset > data_end_ || data_end_ - data_offset < e.compressed_size) {
    *error = "entry data lies outside the archive";
    return nullptr;
  }
  // The reader copies the entry and shares the source, so it can outlive the archive object.
  std::unique_ptr<ZipEntryReader> reader(new ZipEntryReader(source_, e, data_offset));
  if (!reader->Init()) {
    *error = reader->error();
    return nullptr;
  }
  return reader;
}

struct ZipEntryReader::Inflater {
  z_stream zs{};
  bool initialized = false;
  bool stream_end = false;
  // inflateEnd runs only after a successful inflateInit2.
  ~Inflater() {
    if (initialized) inflateEnd(&zs);
  }
};

ZipEntryReader::ZipEntryReader(std::shared_ptr<ZipSource> source, const ZipEntry& entry,
                               uint64_t data_offset)
    : source_(std::move(source)), entry_(entry), data_offset_(data_offset) {}

// Defined here because the header only declares Inflater, and unique_ptr needs the full type to
// delete it.
ZipEntryReader::~ZipEntryReader() = default;

bool ZipEntryReader::Init() {
  if (entry_.method != kMethodDeflated) return true;
  inflater_ = std::make_unique<Inflater>();
  // A negative window size selects raw deflate, as zip entries carry no zlib header or trailer.
  if (inflateInit2(&inflater_->zs, -MAX_WBITS) != Z_OK) {
    Fail("cannot start inflating");
    return false;
  }
  inflater_->initialized = true;
  return true;
}

// Returns -1 so that read methods can return its result directly. It frees the inflater, so a
// caller holding a reference to its z_stream must return at once.
int64_t ZipEntryReader::Fail(const char* why) {
  state_ = State::kFailed;
  error_ = why;
  inflater_.reset();
  return -1;
}

int64_t ZipEntryReader::Read(void* buffer, size_t size) {
  if (state_ == State::kFailed) return -1;
  if (state_ == State::kDone) return 0;
  if (!buffer && size) return Fail("no buffer");
  // The cap keeps byte counts within zlib's 32-bit uInt in the casts further on.
  size = std::min<size_t>(size, INT_MAX);
  // A zero-size read with bytes left returns 0 without ending the entry; at_end() tells the two
  // cases apart. With nothing left, it goes on to the final checks.
  if (size == 0 && produced_ < entry_.uncompressed_size) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  return entry_.method == kMethodStored ? ReadStored(out, size) : ReadDeflated(out, size);
}

bool ZipEntryReader::CheckComplete() {
  if (crc_ != entry_.crc32) {
    Fail("CRC-32 does not match");
    return false;
  }
  return true;
}

int64_t ZipEntryReader::ReadStored(uint8_t* out, size_t size) {
  uint64_t left = entry_.uncompressed_size - produced_;
  // Reached by an empty entry on its first read, and by others on the read after their last bytes.
  if (left == 0) {
    if (!CheckComplete()) return -1;
    state_ = State::kDone;
    return 0;
  }
  size_t n = static_cast<size_t>(std::min<uint64_t>(left, size));
  if (!source_->ReadAt(data_offset_ + produced_, out, n)) return Fail("cannot read entry data");
  crc_ = static_cast<uint32_t>(crc32(crc_, out, static_cast<uInt>(n)));
  produced_ += n;
  consumed_ += n;
  // Checked together with the last bytes, so that damage is reported even if the caller does not
  // read again. The state becomes kDone on the next call.
  if (produced_ == entry_.uncompressed_size && !CheckComplete()) return -1;
  return static_cast<int64_t>(n);
}

// Call this only when zlib has used up its input, as it replaces the input pointer. False means
// either that no compressed bytes are left or that the source could not be read.
bool ZipEntryReader::RefillInput() {
  z_stream& zs = inflater_->zs;
  uint64_t left = entry_.compressed_size - consumed_;
  if (left == 0) return false;
  // In-memory input is limited just by the 32-bit avail_in, so 5 GiB takes two refills. Other
  // sources are read in chunks: 600 KiB arrives as 256, 256 and 88 KiB.
  size_t n = static_cast<size_t>(std::min<uint64_t>(left, source_->Data() ? UINT_MAX : kInputChunk));
  if (const uint8_t* data = source_->Data()) {
    zs.next_in = const_cast<Bytef*>(data + data_offset_ + consumed_);
  } else {
    input_.resize(kInputChunk);
    if (!source_->ReadAt(data_offset_ + consumed_, input_.data(), n)) return false;
    zs.next_in = input_.data();
  }
  zs.avail_in = static_cast<uInt>(n);
  // Counts bytes handed to zlib, which may still be waiting in avail_in.
  consumed_ += n;
  return true;
}

// After the declared size was produced the deflate stream must end without more output.
bool ZipEntryReader::FinishDeflate() {
  z_stream& zs = inflater_->zs;
  uint8_t extra;
  while (!inflater_->stream_end) {
    if (zs.avail_in == 0 && !RefillInput()) {
      Fail("entry data is truncated");
      return false;
    }
    // Inflating needs some output space to reach the end marker. One spare byte is enough to show
    // whether the stream holds more data than declared.
    zs.next_out = &extra;
    zs.avail_out = 1;
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Tested before the return code, because the surplus byte can come together with Z_STREAM_END.
    if (zs.avail_out == 0) {
      Fail("entry is longer than its declared size");
      return false;
    }
    if (rc == Z_STREAM_END) {
      inflater_->stream_end = true;
    } else if (rc != Z_OK) {
      Fail("entry data is damaged");
      return false;
    }
  }
  return CheckComplete();
}

int64_t ZipEntryReader::ReadDeflated(uint8_t* out, size_t size) {
  z_stream& zs = inflater_->zs;
  uint64_t left = entry_.uncompressed_size - produced_;
  if (left == 0) {
    if (!FinishDeflate()) return -1;
    state_ = State::kDone;
    inflater_.reset();
    return 0;
  }
  size_t want = static_cast<size_t>(std::min<uint64_t>(left, size));
  size_t got = 0;
  // Repeats until at least one byte comes out, since returning 0 would tell the caller that the
  // entry has ended. The result may still be shorter than the buffer.
  while (got == 0) {
    if (inflater_->stream_end) return Fail("entry is shorter than its declared size");
    if (zs.avail_in == 0 && !RefillInput()) return Fail("entry data is truncated");
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(want);
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Taken before the return code is examined, as the call that ends the stream can also deliver
    // data. With 100 wanted and 40 still free, 60 bytes were produced.
    got = want - zs.avail_out;
    if (rc == Z_STREAM_END) {
      inflater_->stream_end = true;
    } else if (rc == Z_BUF_ERROR) {
      // No progress: only more input can help.
      if (zs.avail_in != 0 || consumed_ == entry_.compressed_size) {
        return Fail("entry data is truncated");
      }
    } else if (rc != Z_OK) {
      return Fail("entry data is damaged");
    }
  }
  // The CRC must include these bytes before FinishDeflate compares it.
  crc_ = static_cast<uint32_t>(crc32(crc_, out, static_cast<uInt>(got)));
  produced_ += got;
  // The stream end and CRC are checked before the last bytes are returned, so a bad entry gives -1
  // here instead. The next Read then finds nothing left and returns 0.
  if (produced_ == entry_.uncompressed_size) {
    if (!FinishDeflate()) return -1;
  } else if (inflater_->stream_end) {
    return Fail("entry is shorter than its declared size");
  }
  return static_cast<int64_t>(got);
}

}  // namespace engine_internal
