/*
 * Tests the public zip and stream readers end to end, from CreateForData through CefZipReader to
 * entry contents. The zip tests feed fixtures through both kinds of stream that
 * CefZipReader::Create distinguishes, with PlainStream standing for the general kind. ReadCurrent
 * reads the entry already opened by the test, so each use follows a successful move and OpenFile.
 * The last test checks the byte stream reader alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "include/cef_stream.h"
#include "include/cef_zip_reader.h"
#include "testing/pavix_testing.h"

namespace {

std::string Fixture(const std::string& name) {
  return pavix::testing::ReadFileForTest(pavix::testing::SourcePath("desktop/engine/testdata/zip/" + name));
}

CefRefPtr<CefZipReader> ZipOf(std::string data) {
  // The reader copies the bytes, so data may be destroyed on return.
  return CefZipReader::Create(CefStreamReader::CreateForData(data.data(), data.size()));
}

// Reads the current entry the way the package installer does: a buffer of the reported size,
// filled until it is full or a read returns 0 or less.
std::string ReadCurrent(CefRefPtr<CefZipReader> zip, int* last = nullptr) {
  // An entry must be current here: without one GetFileSize returns -1, which is no usable length.
  std::string out(static_cast<size_t>(zip->GetFileSize()), '\0');
  size_t got = 0;
  int n = 0;
  while (got < out.size()) {
    // The cap of 1000 bytes spreads larger entries over several calls; 60890 bytes take at least
    // 61.
    n = zip->ReadFile(out.data() + got, std::min<size_t>(out.size() - got, 1000));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // Negative means a read failed, which the shortened string alone would not show. For an empty
  // entry the loop never runs and this is 0.
  if (last) *last = n;
  out.resize(got);
  return out;
}

// A stream that is not the engine's byte reader, read through Seek and Read.
class PlainStream : public CefStreamReader {
 public:
  explicit PlainStream(std::string data) : data_(std::move(data)) {}
  size_t Read(void* ptr, size_t size, size_t n) override {
    size_t items = std::min(n, (data_.size() - pos_) / size);
    memcpy(ptr, data_.data() + pos_, items * size);
    pos_ += items * size;
    return items;
  }
  int Seek(int64_t offset, int whence) override {
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(pos_) : static_cast<int64_t>(data_.size());
    if (base + offset < 0 || base + offset > static_cast<int64_t>(data_.size())) return -1;
    pos_ = static_cast<size_t>(base + offset);
    return 0;
  }
  int64_t Tell() override { return static_cast<int64_t>(pos_); }
  int Eof() override { return pos_ >= data_.size(); }
  bool MayBlock() override { return false; }

 private:
  std::string data_;
  size_t pos_ = 0;
  IMPLEMENT_REFCOUNTING(PlainStream);
};

TEST(ZipReaderTest, WalksEntriesInDirectoryOrder) {
  const std::string data = Fixture("zip_tool.zip");
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain stream" : "byte reader");
    CefRefPtr<CefStreamReader> stream;
    if (plain) {
      // Not a BytesReader, so Create falls back to its Seek and Read source.
      stream = new PlainStream(data);
    } else {
      // CreateForData takes a non-const pointer but only copies from it.
      stream = CefStreamReader::CreateForData(const_cast<char*>(data.data()), data.size());
    }
    CefRefPtr<CefZipReader> zip = CefZipReader::Create(stream);
    ASSERT_TRUE(zip);
    // A new reader stands on no entry until a move succeeds.
    EXPECT_EQ(zip->GetFileName().ToString(), "");
    EXPECT_EQ(zip->GetFileSize(), -1);
    std::vector<std::string> names;
    std::vector<int64_t> sizes;
    for (bool more = zip->MoveToFirstFile(); more; more = zip->MoveToNextFile()) {
      names.push_back(zip->GetFileName().ToString());
      sizes.push_back(zip->GetFileSize());
      ASSERT_TRUE(zip->OpenFile(""));
      int last = 0;
      std::string content = ReadCurrent(zip, &last);
      EXPECT_EQ(content.size(), static_cast<size_t>(zip->GetFileSize()));
      EXPECT_TRUE(zip->Eof());
      // Reading past the end of a complete entry gives 0, not an error, also for directories and
      // empty files. The variable last merely serves as scratch space.
      EXPECT_EQ(zip->ReadFile(&last, sizeof last), 0);
      EXPECT_TRUE(zip->CloseFile());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"docs/", "docs/lines.txt", "docs/empty/", "bytes.bin", "empty.txt",
                                               "tiny.txt", "h\u251c\u2310llo.txt"}));
    // The final 6 counts UTF-8 bytes: the accented letter in that entry's content takes two.
    EXPECT_EQ(sizes, (std::vector<int64_t>{0, 60890, 0, 4096, 0, 3, 6}));
    EXPECT_FALSE(zip->MoveToNextFile());
    // The search starts from the first entry, so it works although the cursor has run off the end.
    ASSERT_TRUE(zip->MoveToFile("TINY.TXT", false));
    EXPECT_FALSE(zip->MoveToFile("TINY.TXT", true));
    // The failed lookup above left no current entry, so the name has to be found again before
    // opening.
    ASSERT_TRUE(zip->MoveToFile("tiny.txt", true));
    ASSERT_TRUE(zip->OpenFile(""));
    EXPECT_EQ(ReadCurrent(zip), "hi\n");
    EXPECT_TRUE(zip->Close());
    EXPECT_FALSE(zip->MoveToFirstFile());
    EXPECT_FALSE(zip->OpenFile(""));
    // With no open file the call returns before touching the buffer, so sizes is not overwritten.
    EXPECT_EQ(zip->ReadFile(&sizes, 1), -1);
  }
}

TEST(ZipReaderTest, UnicodeNamesAndDataDescriptors) {
  CefRefPtr<CefZipReader> zip = ZipOf(Fixture("py_mixed.zip"));
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->MoveToFile(CefString(u"dir/\u65e5\u672c\u8a9e.bin"), true));
  ASSERT_TRUE(zip->OpenFile(""));
  EXPECT_EQ(ReadCurrent(zip).size(), 4096u);

  zip = ZipOf(Fixture("py_stream.zip"));
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->MoveToFirstFile());
  EXPECT_EQ(zip->GetFileName().ToString(), "streamed.txt");
  ASSERT_TRUE(zip->OpenFile(""));
  // The first line is 28 bytes with its newline, so 30 bytes also take in the start of the second.
  EXPECT_EQ(ReadCurrent(zip).substr(0, 30), "line 0: the quick brown fox\nli");
}

TEST(ZipReaderTest, RefusedEntriesAndArchives) {
  CefRefPtr<CefZipReader> encrypted = ZipOf(Fixture("zip_encrypted.zip"));
  ASSERT_TRUE(encrypted);
  ASSERT_TRUE(encrypted->MoveToFirstFile());
  EXPECT_FALSE(encrypted->OpenFile(""));
  EXPECT_FALSE(encrypted->OpenFile("secret"));  // encryption is not supported at all
  // A refused OpenFile leaves no file open, hence -1 and not 0 even for an empty read.
  EXPECT_EQ(encrypted->ReadFile(nullptr, 0), -1);

  CefRefPtr<CefZipReader> methods = ZipOf(Fixture("py_methods.zip"));
  ASSERT_TRUE(methods);
  ASSERT_TRUE(methods->MoveToFirstFile());
  EXPECT_FALSE(methods->OpenFile(""));

  // A damaged entry fails on the read that would complete it.
  std::string damaged = Fixture("zip_tool.zip");
  // The name also appears in the entry's local header, earlier in the archive. Searching from the
  // back finds the central record, whose name starts 46 bytes in; the next check confirms its
  // signature.
  const size_t record = damaged.rfind("tiny.txt") - 46;
  ASSERT_EQ(damaged.compare(record, 4, "PK\x01\x02"), 0);
  damaged[record + 16] ^= 0x01;  // CRC-32
  CefRefPtr<CefZipReader> zip = ZipOf(damaged);
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->MoveToFile("tiny.txt", true));
  ASSERT_TRUE(zip->OpenFile(""));
  int last = 0;
  // All 3 bytes fit into one read, which is also the completing one, so the mismatch is reported
  // before anything is delivered.
  EXPECT_EQ(ReadCurrent(zip, &last), "");
  EXPECT_LT(last, 0);

  EXPECT_FALSE(ZipOf("not a zip archive at all"));
  EXPECT_FALSE(ZipOf(""));
  EXPECT_FALSE(CefZipReader::Create(nullptr));
  EXPECT_FALSE(CefStreamReader::CreateForData(nullptr, 5));
  const std::string empty_archive = "PK\x05\x06" + std::string(18, '\0');
  CefRefPtr<CefZipReader> empty = ZipOf(empty_archive);
  ASSERT_TRUE(empty);
  // An archive without entries opens normally; only moving to an entry fails.
  EXPECT_FALSE(empty->MoveToFirstFile());
}

TEST(StreamReaderTest, ReadSeekTellEof) {
  char data[] = "0123456789";
  CefRefPtr<CefStreamReader> s = CefStreamReader::CreateForData(data, 10);
  data[0] = 'X';  // the reader holds its own copy
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 3, 2), 2u);
  EXPECT_EQ(std::string(buf, 6), "012345");
  // After 6 bytes 4 remain, enough for one item of 3. The position becomes 9 and one byte is left,
  // so Eof is still 0.
  EXPECT_EQ(s->Read(buf, 3, 5), 1u);  // whole items only
  EXPECT_EQ(s->Tell(), 9);
  EXPECT_EQ(s->Eof(), 0);
  struct Case {
    int64_t offset;
    int whence;
    int result;
    int64_t position;
  };
  // The rows run in order on one stream, each starting where the last one ended: -3 from 10 gives
  // 7. Refused seeks, including the unknown whence 42, must leave the position unchanged.
  const Case cases[] = {{0, SEEK_SET, 0, 0},   {-1, SEEK_SET, -1, 0}, {11, SEEK_SET, -1, 0},
                        {10, SEEK_SET, 0, 10}, {-3, SEEK_CUR, 0, 7},  {-2, SEEK_END, 0, 8},
                        {1, SEEK_END, -1, 8},  {0, 42, -1, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(s->Seek(c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    EXPECT_EQ(s->Tell(), c.position);
  }
  // From position 8 only two of the eight requested bytes remain.
  EXPECT_EQ(s->Read(buf, 1, 8), 2u);
  EXPECT_EQ(s->Eof(), 1);
  EXPECT_FALSE(s->MayBlock());
}

}  // namespace
