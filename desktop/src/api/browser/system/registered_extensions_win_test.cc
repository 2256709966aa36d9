/*
 * Runs the registry walk, the manifest checks and the report against real folders, files and
 * directory links in a private user data directory. Most expectations compare the whole report as
 * JSON text, built by Report from the entries that Ok and Invalid spell out. A test lays out
 * packages under Registry() and then reads them back through the public functions, which see each
 * change at once because they read the disk on every call.
 */
#include "api/browser/system/registered_extensions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/browser/profiles/profile_manager.h"
#include "api/browser/profiles/profile_testing_win.h"
#include "include/cef_parser.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;

// The arguments are raw JSON fragments, quotes included, so a case can pass a wrong type:
// Manifest("null", R"("1")", "3") gives {"name": null, "version": "1", "manifest_version": 3}.
std::string Manifest(const std::string& name, const std::string& version, const std::string& manifest_version) {
  return R"({"name": )" + name + R"(, "version": )" + version + R"(, "manifest_version": )" + manifest_version + "}";
}

// The report's entry of a valid package, and of any other.
std::string Ok(const std::string& id, const std::string& name, const std::string& version, int manifest_version) {
  // The keys stand in alphabetical order, as the JSON writer emits them; the comparison is by
  // text, so another order would fail.
  return R"({"id":")" + id + R"(","manifestVersion":)" + std::to_string(manifest_version) + R"(,"name":")" + name +
         R"(","runtimeAvailable":false,"status":"Success","version":")" + version + R"("})";
}
std::string Invalid(const std::string& id) {
  return R"({"id":")" + id + R"(","runtimeAvailable":false,"status":"InvalidManifest"})";
}

// The entries must come in the order the report lists them, which is the byte order of their ids.
std::string Report(const std::vector<std::string>& entries, int rejected, const std::string& profile = "profile_default") {
  std::string list;
  for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
  return R"({"chromiumRuntimeAvailable":false,"extensions":[)" + list + R"(],"profileId":")" + profile +
         R"(","rejectedEntries":)" + std::to_string(rejected) + R"(,"runtimeStatus":"package-registration-only"})";
}

std::string ReportJson() { return CefWriteJSON(GetRegisteredExtensions(), JSON_WRITER_DEFAULT).ToString(); }

// A private user data directory per test, with real directory links where a test asks for one.
class RegisteredExtensions : public profile_testing::ProfileFixture {
 protected:
  // The base class runs first because Data() depends on the directory it prepares. The registry
  // folder is left out on purpose, so a test can start from a profile without one.
  void SetUp() override {
    ProfileFixture::SetUp();
    fs::create_directories(Data());
  }
  fs::path Data() const { return DataDir(); }
  fs::path Registry() const { return Data() / "pavix_registered_extensions"; }
  // Relies on WriteFileForTest to create the folders above the file, as neither the registry nor
  // the package folder need exist yet.
  void Package(const std::string& id, const std::string& manifest) {
    pavix::testing::WriteFileForTest(Registry() / id / "manifest.json", manifest);
  }
};

TEST_F(RegisteredExtensions, EachFolderGetsItsStatus) {
  EXPECT_EQ(ReportJson(), Report({}, 0));  // no registry folder
  fs::create_directories(Registry());
  EXPECT_EQ(ReportJson(), Report({}, 0));

  // Exactly at the cap, padded with blanks inside the object.
  std::string at_cap = Manifest(R"("Cap")", R"("1")", "2");
  // The blanks go in right after the opening brace, where JSON ignores them, so only the size
  // changes: 1048576 bytes here, and 1048577 for over_cap below.
  at_cap.insert(1, std::string(1048576 - at_cap.size(), ' '));
  ASSERT_EQ(at_cap.size(), 1048576u);
  std::string over_cap = at_cap;
  over_cap.insert(1, " ");

  struct Folder {
    const char* id;
    std::string manifest;  // "-" for none
    std::string entry;
  };
  // Each row differs from a valid manifest in one respect, so a wrong status points at a single
  // check. "3e0" equals 3 but parses as a double, hence invalid, while the trailing commas are
  // accepted by the parser option.
  const std::vector<Folder> folders = {
      {"v2", Manifest(R"("Two")", R"("2.0.1")", "2"), Ok("v2", "Two", "2.0.1", 2)},
      {"v3", Manifest(R"("Three")", R"("3")", "3"), Ok("v3", "Three", "3", 3)},
      {"trailing", R"({"name": "T", "version": "1", "manifest_version": 3, "extra": [1,],})", Ok("trailing", "T", "1", 3)},
      {"at-cap", at_cap, Ok("at-cap", "Cap", "1", 2)},
      {"over-cap", over_cap, Invalid("over-cap")},
      {"missing", "-", Invalid("missing")},
      {"not-json", "name: x", Invalid("not-json")},
      {"not-object", R"(["name", "version"])", Invalid("not-object")},
      {"empty-file", "", Invalid("empty-file")},
      {"version-text", Manifest(R"("X")", R"("1")", R"("3")"), Invalid("version-text")},
      {"version-fraction", Manifest(R"("X")", R"("1")", "3.5"), Invalid("version-fraction")},
      {"version-exponent", Manifest(R"("X")", R"("1")", "3e0"), Invalid("version-exponent")},
      {"version-1", Manifest(R"("X")", R"("1")", "1"), Invalid("version-1")},
      {"version-4", Manifest(R"("X")", R"("1")", "4"), Invalid("version-4")},
      {"no-version-key", R"({"name": "X", "version": "1"})", Invalid("no-version-key")},
      {"empty-name", Manifest(R"("")", R"("1")", "3"), Invalid("empty-name")},
      {"empty-version", Manifest(R"("X")", R"("")", "3"), Invalid("empty-version")},
      {"number-version", Manifest(R"("X")", "1", "3"), Invalid("number-version")},
      {"null-name", Manifest("null", R"("1")", "3"), Invalid("null-name")},
      {"Upper_case", Manifest(R"("U")", R"("1")", "3"), Ok("Upper_case", "U", "1", 3)},
  };
  for (const Folder& f : folders) {
    // The "-" rows get an empty folder: it is a legal entry with a bad status, not a refused one.
    if (f.manifest == "-") {
      fs::create_directories(Registry() / f.id);
    } else {
      Package(f.id, f.manifest);
    }
  }
  // A manifest.json that is a folder is no manifest.
  fs::create_directories(Registry() / "manifest-folder" / "manifest.json");
  // Refused entries: a file, unsafe names, a name too long for an id.
  pavix::testing::WriteFileForTest(Registry() / "a-file", Manifest(R"("F")", R"("1")", "3"));
  // These four names and the file above make up the five refusals expected below. The 129 letters
  // are one more than an id may have; the 128 after them are the longest accepted.
  Package("with.dot", Manifest(R"("D")", R"("1")", "3"));
  Package("with space", Manifest(R"("S")", R"("1")", "3"));
  Package("\xc3\xa4", Manifest(R"("A")", R"("1")", "3"));
  Package(std::string(129, 'l'), Manifest(R"("L")", R"("1")", "3"));
  Package(std::string(128, 'k'), Manifest(R"("K")", R"("1")", "3"));

  std::vector<std::pair<std::string, std::string>> expected;
  for (const Folder& f : folders) expected.emplace_back(f.id, f.entry);
  expected.emplace_back("manifest-folder", Invalid("manifest-folder"));
  expected.emplace_back(std::string(128, 'k'), Ok(std::string(128, 'k'), "K", "1", 3));
  // The pairs sort by id first, which gives the order of RegisteredExtensionIds; "Upper_case"
  // therefore comes before "at-cap".
  std::sort(expected.begin(), expected.end());  // byte order: upper case first
  std::vector<std::string> entries;
  for (const auto& e : expected) entries.push_back(e.second);
  EXPECT_EQ(ReportJson(), Report(entries, 5));

  // The installExtension check agrees, and fills the manifest's values only on success.
  ExtensionManifestInfo info{"keep", "keep", 9};
  // The starting values are ones no manifest here holds, so any write on failure would show.
  EXPECT_EQ(ValidateExtensionManifest(Registry() / "version-4", &info), "InvalidManifest");
  EXPECT_EQ(info.name, "keep");
  EXPECT_EQ(ValidateExtensionManifest(Registry() / "v3", &info), "Success");
  EXPECT_EQ(info.name, "Three");
  EXPECT_EQ(info.manifest_version, 3);
  // A file, a missing folder and an empty path fail at the directory check, and a null info must
  // be accepted.
  EXPECT_EQ(ValidateExtensionManifest(Registry() / "a-file", nullptr), "InvalidManifest");
  EXPECT_EQ(ValidateExtensionManifest(Registry() / "absent", nullptr), "InvalidManifest");
  EXPECT_EQ(ValidateExtensionManifest(fs::path(), nullptr), "InvalidManifest");
}

// 300 empty folders show that the limit applies to ids, whatever their manifests: 256 are kept and
// 300 - 256 = 44 count as refused.
TEST_F(RegisteredExtensions, AtMost256IdsAreReported) {
  for (int i = 0; i < 300; ++i) {
    // "p299" and its terminator need five bytes, so the buffer is large enough.
    char id[8];
    std::snprintf(id, sizeof(id), "p%03d", i);
    fs::create_directories(Registry() / id);
  }
  size_t rejected = 2;  // added to, never reset
  const std::vector<std::string> ids = RegisteredExtensionIds(&rejected);
  EXPECT_EQ(ids.size(), 256u);
  EXPECT_EQ(rejected, 2u + 44u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // The report starts its own count at zero, so it shows 44 and not the 46 held above.
  CefRefPtr<CefDictionaryValue> report = GetRegisteredExtensions()->GetDictionary();
  EXPECT_EQ(report->GetList("extensions")->GetSize(), 256u);
  EXPECT_EQ(report->GetInt("rejectedEntries"), 44);
}

// A file in the registry's place ends the walk before it begins, so it is not counted as a
// rejected entry either.
TEST_F(RegisteredExtensions, ARegistryThatIsNoFolderHoldsNothing) {
  pavix::testing::WriteFileForTest(Registry(), "not a folder");
  EXPECT_EQ(ReportJson(), Report({}, 0));
  // "x" yields a path although the registry is a file: a result here says nothing about what
  // exists on disk. "../x" yields none, since its spelling is refused.
  EXPECT_FALSE(RegisteredExtensionDirectory("x") == std::nullopt);
  EXPECT_EQ(RegisteredExtensionDirectory("../x"), std::nullopt);
  EXPECT_FALSE(IsRegularExtensionDirectory(fs::path()));
  EXPECT_FALSE(IsRegularExtensionDirectory(Registry()));
}

// A link is never a package, nor the registry: what it points to could be anywhere.
TEST_F(RegisteredExtensions, ALinkInTheRegistryIsNoPackage) {
  Package("real", Manifest(R"("Real")", R"("1")", "3"));
  std::string how;
  ASSERT_TRUE(MakeDirectoryLink(Registry() / "linked", Registry() / "real", &how)) << how;
  // Shows that the link resolves to a real manifest, so the refusals below come from the link
  // itself and not from a missing file.
  ASSERT_TRUE(fs::exists(Registry() / "linked" / "manifest.json"));
  // The target is still reported under its own name, and the link adds one to the rejected count.
  EXPECT_EQ(ReportJson(), Report({Ok("real", "Real", "1", 3)}, 1));
  EXPECT_FALSE(IsRegularExtensionDirectory(Registry() / "linked"));
  EXPECT_EQ(ValidateExtensionManifest(Registry() / "linked", nullptr), "InvalidManifest");
}

TEST_F(RegisteredExtensions, ARegistryThatIsALinkHoldsNothing) {
  // Outside the registry, so the link leads to a package that was never registered.
  const fs::path elsewhere = root_ / "elsewhere";
  pavix::testing::WriteFileForTest(elsewhere / "away" / "manifest.json", Manifest(R"("Away")", R"("1")", "3"));
  std::string how;
  ASSERT_TRUE(MakeDirectoryLink(Registry(), elsewhere, &how)) << how;
  ASSERT_TRUE(fs::exists(Registry() / "away" / "manifest.json"));
  // Zero rejected entries: a linked registry is never opened, so "away" is neither listed nor
  // counted.
  EXPECT_EQ(ReportJson(), Report({}, 0));
  EXPECT_FALSE(IsRegularExtensionDirectory(Registry()));
  // The installExtension check refuses a package below it too.
  EXPECT_EQ(ValidateExtensionManifest(Registry() / "away", nullptr), "InvalidManifest");
}

// Switches the active profile while packages exist in the first one, to show that the registry
// path and the profile id are looked up on each call.
TEST_F(RegisteredExtensions, TheActiveProfileIsReported) {
  Package("home", Manifest(R"("Home")", R"("1")", "3"));
  const ProfileInfo work = ProfileManager::Instance().CreateProfile("Work");
  ASSERT_FALSE(work.id.empty());
  ASSERT_TRUE(ProfileManager::Instance().SwitchProfile(nullptr, work.id));
  const fs::path work_dir = ::platform::Utf8ToPath(ProfileManager::Instance().GetActiveProfileDataDir());
  EXPECT_EQ(ActiveProfileRoot(), work_dir);
  // "home" belongs to the default profile and must not appear here.
  EXPECT_EQ(ReportJson(), Report({}, 0, work.id));
  pavix::testing::WriteFileForTest(work_dir / "pavix_registered_extensions" / "work" / "manifest.json",
                                   Manifest(R"("Work")", R"("2")", "2"));
  EXPECT_EQ(ReportJson(), Report({Ok("work", "Work", "2", 2)}, 0, work.id));
}

}  // namespace
}  // namespace pavix
