#pragma once

// Shared by the PDF tests: the real fixture files (testdata/pdf/make_fixtures.sh) and their file URLs.
#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix::pdf_testing {

inline std::filesystem::path Fixture(const std::string& name) {
  return pavix::testing::SourcePath("desktop/src/api/browser/system/testdata/pdf/" + name);
}

inline std::string FileUrl(const std::filesystem::path& path) {
  std::string text = ::platform::PathToUtf8(std::filesystem::absolute(path));
  std::replace(text.begin(), text.end(), '\\', '/');
  return "file:///" + text;
}

}  // namespace pavix::pdf_testing
