/*
 * Provides an in-memory CefStreamReader and a CefZipReader that walks an archive and reads its
 * entries. CefZipReader::Create adapts the stream to a ZipSource, either directly over the bytes
 * of a BytesReader or through Seek and Read for other streams, then opens a ZipArchive on it.
 * ZipReaderImpl keeps a cursor into the entry list and at most one open entry. Callers move to an
 * entry, open it, then read.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "include/cef_stream.h"
#include "include/cef_zip_reader.h"
#include "src/http_util.h"
#include "src/zip_archive.h"
#include "src/implements.h"

namespace {

// Holds its own copy of the bytes, so the caller's buffer may go away after construction. The copy
// is const, which keeps the address handed out by BytesSource::Data stable.
class BytesReader : public CefStreamReader {
 public:
  BytesReader(const void* data, size_t size)
      : data_(static_cast<const char*>(data), static_cast<const char*>(data) + size) {}

  size_t Read(void* ptr, size_t size, size_t n) override {
    if (size == 0 || n == 0 || !ptr) return 0;
    // Only whole items are delivered. With 4 bytes left, a request for 5 items of 3 bytes gives 4
    // / 3 = 1 item and leaves the last byte unread. A zero item size was turned away above because
    // it would divide by zero.
    size_t items = std::min(n, (data_.size() - pos_) / size);
    if (items) memcpy(ptr, data_.data() + pos_, items * size);
    pos_ += items * size;
    return items;
  }
  int Seek(int64_t offset, int whence) override {
    int64_t base;
    if (whence == SEEK_SET) {
      base = 0;
    } else if (whence == SEEK_CUR) {
      base = static_cast<int64_t>(pos_);
    } else if (whence == SEEK_END) {
      base = static_cast<int64_t>(data_.size());
    } else {
      return -1;
    }
    // Targets from 0 up to and including the size are accepted. With 10 bytes, +1 from SEEK_END
    // fails because 1 > 10 - 10. A refused seek leaves the position as it was.
    if ((offset < 0 && -offset > base) ||
        (offset > 0 && offset > static_cast<int64_t>(data_.size()) - base)) {
      return -1;
    }
    pos_ = static_cast<size_t>(base + offset);
    return 0;
  }
  int64_t Tell() override { return static_cast<int64_t>(pos_); }
  // Set as soon as the position reaches the end, without waiting for a read to come up short as C
  // streams do.
  int Eof() override { return pos_ >= data_.size() ? 1 : 0; }
  bool MayBlock() override { return false; }

  const std::string& data() const { return data_; }

 private:
  const std::string data_;
  size_t pos_ = 0;
  IMPLEMENT_REFCOUNTING(BytesReader);
};

// Any other stream: positioned reads through Seek and Read.
class StreamSource : public engine_internal::ZipSource {
 public:
  StreamSource(CefRefPtr<CefStreamReader> stream, uint64_t size) : stream_(stream), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset > size_ || size > size_ - offset) return false;
    // The stream has a single position, which earlier reads may have moved, so each read seeks
    // first.
    if (stream_->Seek(static_cast<int64_t>(offset), SEEK_SET) != 0) return false;
    // With an item size of 1 the returned count is in bytes, and a short read counts as failure.
    return size == 0 || stream_->Read(buffer, 1, size) == size;
  }

 private:
  CefRefPtr<CefStreamReader> stream_;
  uint64_t size_;
};

// Keeps the bytes reader alive for as long as the archive reads from its memory.
class BytesSource : public engine_internal::ZipSource {
 public:
  explicit BytesSource(CefRefPtr<BytesReader> reader) : reader_(reader) {}
  uint64_t Size() const override { return reader_->data().size(); }
  const uint8_t* Data() const override { return reinterpret_cast<const uint8_t*>(reader_->data().data()); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    const std::string& d = reader_->data();
    if (offset > d.size() || size > d.size() - offset) return false;
    if (size) memcpy(buffer, d.data() + offset, size);
    return true;
  }

 private:
  CefRefPtr<BytesReader> reader_;
};

// The cursor index_ starts at the largest size_t, meaning no current entry. An open file_ belongs
// to the entry at index_, so every successful move closes it first.
class ZipReaderImpl : public ::engine::Implements<CefZipReader> {
 public:
  explicit ZipReaderImpl(std::unique_ptr<engine_internal::ZipArchive> archive) : archive_(std::move(archive)) {}

  bool MoveToFirstFile() override {
    if (!archive_) return false;
    CloseFile();
    index_ = 0;
    return valid();
  }
  bool MoveToNextFile() override {
    // Needs a current entry, so MoveToFirstFile or MoveToFile has to come first. Stepping off the
    // last entry leaves index_ at the entry count, and later calls keep returning false.
    if (!archive_ || !valid()) return false;
    CloseFile();
    ++index_;
    return valid();
  }
  bool MoveToFile(const CefString& name, bool case_sensitive) override {
    if (!archive_) return false;
    CloseFile();
    const std::string wanted = name.ToString();
    const auto& entries = archive_->entries();
    // The first match in directory order wins, so later entries with the same name can only be
    // reached by stepping.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (case_sensitive ? entries[i].name == wanted : engine_internal::EqualsIgnoreCase(entries[i].name, wanted)) {
        index_ = i;
        return true;
      }
    }
    // A miss gives up the previous position too: no entry is current until another move succeeds.
    index_ = entries.size();
    return false;
  }
  bool Close() override {
    CloseFile();
    archive_.reset();
    return true;
  }
  CefString GetFileName() override { return valid() ? CefString(archive_->entries()[index_].name) : CefString(); }
  int64_t GetFileSize() override {
    if (!valid()) return -1;
    uint64_t size = archive_->entries()[index_].uncompressed_size;
    // A size that int64_t cannot hold gives -1, the same answer as having no current entry.
    return size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? -1 : static_cast<int64_t>(size);
  }
  bool OpenFile(const CefString&) override {
    if (!valid()) return false;
    // No encryption is supported, so a password never opens anything more.
    file_ = archive_->OpenEntry(index_, nullptr);
    return file_ != nullptr;
  }
  bool CloseFile() override {
    bool was_open = file_ != nullptr;
    file_.reset();
    return was_open;
  }
  int ReadFile(void* buffer, size_t size) override {
    if (!file_) return -1;
    return static_cast<int>(file_->Read(buffer, size));
  }
  int64_t Tell() override { return file_ ? static_cast<int64_t>(file_->offset()) : -1; }
  bool Eof() override {
    if (!file_) return true;
    // Reaching the declared size counts as the end even before a read has returned 0. An open
    // file_ implies a live archive_ and a valid index_, because moving and Close both drop it.
    return file_->at_end() || file_->offset() >= archive_->entries()[index_].uncompressed_size;
  }

 private:
  bool valid() const { return archive_ && index_ < archive_->entries().size(); }

  std::unique_ptr<engine_internal::ZipArchive> archive_;
  size_t index_ = std::numeric_limits<size_t>::max();
  std::unique_ptr<engine_internal::ZipEntryReader> file_;
  IMPLEMENT_REFCOUNTING(ZipReaderImpl);
};

}  // namespace

CefRefPtr<CefStreamReader> CefStreamReader::CreateForData(void* data, size_t size) {
  // Null data is accepted only with size 0, which gives an empty reader.
  if (!data && size) return nullptr;
  return new BytesReader(data, data ? size : 0);
}

CefRefPtr<CefZipReader> CefZipReader::Create(CefRefPtr<CefStreamReader> stream) {
  if (!stream) return nullptr;
  std::shared_ptr<engine_internal::ZipSource> source;
  if (auto* bytes = dynamic_cast<BytesReader*>(stream.get())) {
    source = std::make_shared<BytesSource>(bytes);
  } else {
    // The size is measured once, by seeking to the end, so a stream that cannot seek is refused.
    // Measuring also moves the caller's stream.
    if (stream->Seek(0, SEEK_END) != 0) return nullptr;
    int64_t size = stream->Tell();
    if (size < 0) return nullptr;
    source = std::make_shared<StreamSource>(stream, static_cast<uint64_t>(size));
  }
  auto archive = engine_internal::ZipArchive::Open(source, nullptr);
  if (!archive) return nullptr;
  return new ZipReaderImpl(std::move(archive));
}
