/*
 * Exercises ZipArchive against fixture archives, hand-built byte strings and deliberately damaged
 * copies. OpenBytes wraps a string in a memory source or in CopyingSource and opens it, and
 * ReadEntry then drains one entry in chunks of a chosen size. The damage tests patch single fields
 * or bytes of a fixture and expect a refusal, a failing read or unchanged content. Expected
 * contents are regenerated by Lines and Bytes, so those two must stay in step with the fixtures on
 * disk.
 */
#include "src/zip_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/pavix_testing.h"

namespace engine_internal {
namespace {

// The contents make_fixtures.sh puts into the archives.
std::string Lines() {
  std::string s;
  // The line number grows from one to four digits, so line lengths vary and the total is 2000 * 27
  // + 6890 = 60890 bytes, a size the checksum and size cases below rely on.
  for (int i = 0; i < 2000; ++i) s += "line " + std::to_string(i) + ": the quick brown fox\n";
  return s;
}
std::string Bytes() {
  std::string s(4096, '\0');
  // Since 7 shares no factor with 256, each run of 256 bytes holds every byte value once: 3, 10,
  // 17 and so on, wrapping from 255 to 6 at i = 37.
  for (int i = 0; i < 4096; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

std::string Fixture(const std::string& name) {
  std::string data =
      pavix::testing::ReadFileForTest(pavix::testing::SourcePath("desktop/engine/testdata/zip/" + name));
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // The test carries on with an empty string.
  EXPECT_FALSE(data.empty()) << name;
  return data;
}

// A source that only offers ReadAt, as a stream that is not in memory does.
class CopyingSource : public ZipSource {
 public:
  explicit CopyingSource(const std::string& data) : data_(data) {}
  uint64_t Size() const override { return data_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    // Subtracting after the first check keeps the sum offset + size from wrapping. With 10 bytes,
    // offset 8 and size 3 fail because 3 > 2, while offset 10 with size 0 passes.
    if (offset > data_.size() || size > data_.size() - offset) return false;
    memcpy(buffer, data_.data() + offset, size);
    return true;
  }

 private:
  // A reference, not a copy: the string must outlive the source and whatever archive reads through
  // it.
  const std::string& data_;
};

std::unique_ptr<ZipArchive> OpenBytes(const std::string& data, bool in_memory = true,
                                      std::string* error = nullptr) {
  std::shared_ptr<ZipSource> source;
  if (in_memory) {
    source = MakeMemoryZipSource(data.data(), data.size());
  } else {
    source = std::make_shared<CopyingSource>(data);
  }
  return ZipArchive::Open(std::move(source), error);
}

// Reads a whole entry in chunks; false (with the bytes delivered so far) when any read fails.
bool ReadEntry(const ZipArchive& zip, size_t index, size_t chunk, std::string* out,
               std::string* error = nullptr) {
  out->clear();
  auto reader = zip.OpenEntry(index, error);
  if (!reader) return false;
  std::vector<char> buf(chunk);
  for (;;) {
    int64_t n = reader->Read(buf.data(), buf.size());
    // The error text comes from the reader here, but from OpenEntry when the entry could not be
    // opened. Bytes from earlier successful reads stay in out.
    if (n < 0) {
      if (error) *error = reader->error();
      return false;
    }
    if (n == 0) return true;
    out->append(buf.data(), static_cast<size_t>(n));
  }
}

struct Expected {
  const char* name;
  std::string content;
  // The default lets rows for plain files give only a name and content.
  bool directory = false;
};

struct FixtureCase {
  const char* file;
  std::vector<Expected> entries;
};

TEST(ZipArchiveTest, ReadsArchivesOfZipAndPython) {
  const std::vector<FixtureCase> cases = {
      // Debian's zip stores raw UTF-8 names without the UTF-8 flag: they read as CP437.
      {"zip_tool.zip",
       {{"docs/", "", true},
        {"docs/lines.txt", Lines()},
        {"docs/empty/", "", true},
        {"bytes.bin", Bytes()},
        {"empty.txt", ""},
        {"tiny.txt", "hi\n"},
        {"h\u251c\u2310llo.txt", "caf\u00e9\n"}}},
      {"zip_stream.zip", {{"docs/lines.txt", Lines()}, {"tiny.txt", "hi\n"}}},
      {"py_mixed.zip",
       {{"stored.txt", Lines()},
        {"deflated.txt", Lines()},
        {"dir/", "", true},
        {"dir/\u65e5\u672c\u8a9e.bin", Bytes()},
        {"empty-deflated", ""}}},
      {"py_stream.zip", {{"streamed.txt", Lines()}, {"streamed.bin", Bytes()}}},
      {"py_zip64.zip", {{"a.txt", Lines()}, {"b.bin", Bytes()}}},
      {"py_unicode_extra.zip", {{"caf\u00e9-\u00fcber.txt", "x"}, {"\u00c7a \u00e7a.txt", "y"}}},
  };
  for (const auto& c : cases) {
    const std::string data = Fixture(c.file);
    for (bool in_memory : {true, false}) {
      // One byte at a time gives the most read boundaries, 4093 leaves 3 bytes of a 4096-byte
      // entry for a later read, and 1 << 20 exceeds every entry here.
      for (size_t chunk : {size_t{1}, size_t{4093}, size_t{1} << 20}) {
        SCOPED_TRACE(std::string(c.file) + (in_memory ? " memory" : " copying") + " chunk " +
                     std::to_string(chunk));
        std::string error;
        auto zip = OpenBytes(data, in_memory, &error);
        ASSERT_TRUE(zip) << error;
        ASSERT_EQ(zip->entries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
          const ZipEntry& e = zip->entries()[i];
          EXPECT_EQ(e.name, c.entries[i].name);
          EXPECT_EQ(e.IsDirectory(), c.entries[i].directory);
          EXPECT_EQ(e.uncompressed_size, c.entries[i].content.size());
          std::string content;
          EXPECT_TRUE(ReadEntry(*zip, i, chunk, &content, &error)) << e.name << ": " << error;
          EXPECT_EQ(content, c.entries[i].content) << e.name;
        }
      }
    }
  }
}

TEST(ZipArchiveTest, RefusesEncryptedAndUnknownMethods) {
  std::string error;
  auto encrypted = OpenBytes(Fixture("zip_encrypted.zip"));
  ASSERT_TRUE(encrypted);
  ASSERT_EQ(encrypted->entries().size(), 1u);
  EXPECT_TRUE(encrypted->entries()[0].IsEncrypted());
  EXPECT_FALSE(encrypted->OpenEntry(0, &error));
  EXPECT_EQ(error, "entry is encrypted");

  const std::string methods_data = Fixture("py_methods.zip");
  auto methods = OpenBytes(methods_data);
  ASSERT_TRUE(methods);
  ASSERT_EQ(methods->entries().size(), 3u);
  EXPECT_FALSE(methods->OpenEntry(0, &error));  // bzip2
  EXPECT_EQ(error, "unsupported compression method 12");
  EXPECT_FALSE(methods->OpenEntry(1, &error));  // LZMA
  EXPECT_EQ(error, "unsupported compression method 14");
  std::string content;
  EXPECT_TRUE(ReadEntry(*methods, 2, 100, &content));
  EXPECT_EQ(content, "plain\n");
  // With three entries, index 3 is one past the end and must be refused, not read.
  EXPECT_FALSE(methods->OpenEntry(3, &error));
}

TEST(ZipArchiveTest, EmptyArchiveAndNonArchives) {
  // An end record alone, 4 signature bytes and 18 zeros, makes a valid archive with no entries.
  // The explicit length is needed because the zeros would end a C string.
  const std::string empty_archive = "PK\x05\x06" + std::string(18, '\0');
  auto zip = OpenBytes(empty_archive);
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->entries().empty());

  for (const std::string& junk :
       {std::string(), std::string("PK"), std::string(5000, 'a'), std::string("PK\x05\x06", 4)}) {
    std::string error;
    EXPECT_FALSE(OpenBytes(junk, true, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ZipArchiveTest, BytesBeforeTheArchiveAreSkipped) {
  for (const char* file : {"zip_tool.zip", "py_zip64.zip"}) {
    SCOPED_TRACE(file);
    // The offsets stored in the fixture still count from its own first byte, so they are now 1000
    // too low and the archive has to make up the difference.
    const std::string data = std::string(1000, 'M') + Fixture(file);
    std::string error;
    auto zip = OpenBytes(data, true, &error);
    ASSERT_TRUE(zip) << error;
    std::string content;
    for (size_t i = 0; i < zip->entries().size(); ++i) {
      EXPECT_TRUE(ReadEntry(*zip, i, 4096, &content, &error)) << error;
    }
  }
}

TEST(ZipArchiveTest, EveryTruncatedCopyIsRefused) {
  for (const char* file : {"zip_tool.zip", "py_zip64.zip", "zip_stream.zip"}) {
    const std::string data = Fixture(file);
    // The full length is left out, since that copy is valid. Length 0 is included.
    for (size_t len = 0; len < data.size(); ++len) {
      std::string error;
      EXPECT_FALSE(OpenBytes(data.substr(0, len), true, &error)) << file << " length " << len;
    }
  }
}

// Any single damaged byte either fails cleanly or leaves an entry's content intact: damage is never
// handed out as data.
TEST(ZipArchiveTest, DamagedBytesNeverYieldWrongContent) {
  for (const char* file : {"zip_tool.zip", "zip_stream.zip", "py_zip64.zip", "py_stream.zip"}) {
    const std::string original = Fixture(file);
    auto good = OpenBytes(original);
    ASSERT_TRUE(good);
    std::vector<std::string> expected(good->entries().size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(ReadEntry(*good, i, 1 << 16, &expected[i]));

    for (size_t pos = 0; pos < original.size(); ++pos) {
      std::string data = original;
      // XOR with a nonzero value changes the byte whatever it was, so no round tests an undamaged
      // copy.
      data[pos] = static_cast<char>(data[pos] ^ 0x5A);
      auto zip = OpenBytes(data);
      if (!zip) continue;
      // Damage may change how many entries are listed, so the index is bounded by both counts. A
      // failed open or read is an accepted outcome, and only a read that reports success must
      // match.
      for (size_t i = 0; i < zip->entries().size() && i < expected.size(); ++i) {
        std::string content;
        if (ReadEntry(*zip, i, 1 << 16, &content)) {
          ASSERT_EQ(content, expected[i]) << file << " byte " << pos << " entry " << i;
        }
      }
    }
  }
}

// Returns the offset of the first central record whose name starts with the given one; the name
// sits 46 bytes into the record. Only a prefix is compared, so pass a name that does not begin an
// earlier entry's name. If nothing matches, the test is marked failed and 0 is returned.
size_t FindCentralRecord(const std::string& data, const std::string& name) {
  size_t pos = 0;
  while ((pos = data.find("PK\x01\x02", pos)) != std::string::npos) {
    if (data.compare(pos + 46, name.size(), name) == 0) return pos;
    pos += 4;
  }
  ADD_FAILURE() << "no central record for " << name;
  return 0;
}

void Put32(std::string* data, size_t at, uint32_t v) {
  // Lowest byte first, as zip fields are stored: 0x12345678 becomes 78 56 34 12. The four bytes
  // must already exist in the string.
  for (int i = 0; i < 4; ++i) (*data)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(ZipArchiveTest, WrongChecksumOrSizeFailsTheCompletingRead) {
  const std::string original = Fixture("zip_tool.zip");
  struct Case {
    const char* what;
    const char* entry;
    size_t field;  // offset in the central record
    uint32_t value;
    const char* error;
  };
  // Field 16 is the CRC-32 and 24 the uncompressed size. The real size of docs/lines.txt is 60890,
  // so 60000 and 70000 miss it on either side; tiny.txt holds 3 bytes, so a declared 2 disagrees
  // with its stored size.
  const Case cases[] = {
      {"crc of deflated", "docs/lines.txt", 16, 0x12345678, "CRC-32 does not match"},
      {"crc of stored", "tiny.txt", 16, 0x12345678, "CRC-32 does not match"},
      {"deflated longer than declared", "docs/lines.txt", 24, 60000,
       "entry is longer than its declared size"},
      {"deflated shorter than declared", "docs/lines.txt", 24, 70000,
       "entry is shorter than its declared size"},
      {"stored sizes differ", "tiny.txt", 24, 2, "stored entry sizes differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = original;
    Put32(&data, FindCentralRecord(data, c.entry) + c.field, c.value);
    auto zip = OpenBytes(data);
    ASSERT_TRUE(zip);
    size_t index = 0;
    while (zip->entries()[index].name != c.entry) ++index;
    std::string error;
    auto reader = zip->OpenEntry(index, &error);
    if (!reader) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    // Read exactly up to the declared size, as a caller that trusts it would.
    const uint64_t declared = zip->entries()[index].uncompressed_size;
    std::vector<char> buf(1000);
    int64_t n = 0;
    // Never asking beyond the declared size means no extra read could reveal the damage, so the
    // read that reaches that size has to report it. If it succeeded instead, n would stay positive
    // and the check after the loop would fail.
    while (reader->offset() < declared) {
      n = reader->Read(buf.data(), static_cast<size_t>(std::min<uint64_t>(buf.size(), declared - reader->offset())));
      if (n <= 0) break;
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(reader->error(), c.error);
    // The failure is sticky: reading again must not turn into a normal end of entry.
    EXPECT_EQ(reader->Read(buf.data(), buf.size()), -1);
  }
}

TEST(ZipArchiveTest, DirectoryThatDoesNotFitIsRefused) {
  const std::string original = Fixture("zip_tool.zip");
  const size_t end = original.rfind("PK\x05\x06");
  struct Case {
    const char* what;
    size_t field;
    uint32_t value;
    int width;
  };
  // Offsets are relative to the end record, and width is the number of bytes overwritten. The
  // archive has 7 entries, so writing 3 into the count at 8 contradicts the untouched count at 10.
  const Case cases[] = {
      {"more entries than records", 10, 0xFFFF, 2},
      {"count differs between fields", 8, 3, 2},
      {"directory larger than archive", 12, 0x7FFFFFFF, 4},
      {"directory offset past its start", 16, 0x7FFFFFFF, 4},
      {"entries in another part", 4, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = original;
    for (int i = 0; i < c.width; ++i) data[end + c.field + i] = static_cast<char>((c.value >> (8 * i)) & 0xFF);
    std::string error;
    EXPECT_FALSE(OpenBytes(data, true, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace engine_internal
