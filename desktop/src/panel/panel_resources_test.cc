// Panel URLs to files: routes, directory defaults, the single-page entry, and every way a route could
// try to leave the panel resource root.
#include <string>

#include <gtest/gtest.h>

#include "panel/panel_resources.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace {

using panel_resources::ResolveUrlToFile;

// Takes its argument by value and edits the copy. The resolver's result and the root both go
// through it, so the comparisons hold whichever separator each of them uses.
std::string Slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Builds a small tree with files both inside and outside the panel root, then points the resolver
// at that root. The tests compare paths only, so most routes they resolve name files that were
// never written.
class PanelResources : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = pavix::testing::MakeTempDir("panel");
    const std::filesystem::path root = base_ / "resources" / "pavix_web_resources";
    std::filesystem::create_directories(root / "workspace");
    pavix::testing::WriteFileForTest(root / "workspace" / "index.html", "<title>w</title>");
    pavix::testing::WriteFileForTest(base_ / "resources" / "secret.txt", "secret");
    // This sibling's name begins with the root's own name. A containment check by bare string
    // prefix would accept it, so the separator after the root has to be part of any such check.
    std::filesystem::create_directories(base_ / "resources" / "pavix_web_resources_evil");
    pavix::testing::WriteFileForTest(base_ / "resources" / "pavix_web_resources_evil" / "secret.txt", "secret");
    // Kept in forward slashes and without a trailing one, because Resolved() appends the "/"
    // itself. The resolver gets the path with its separators unchanged.
    root_ = Slashes(platform::PathToUtf8(root));
    panel_resources::SetPanelResourceRootForTest(platform::PathToUtf8(root));
  }
  // The root override outlives the fixture object, so it is replaced here; otherwise a later test
  // would resolve against this test's folder.
  void TearDown() override { panel_resources::SetPanelResourceRootForTest(""); }

  // The file of |url| relative to the root ("" when refused); "OUTSIDE: ..." when it left the root.
  std::string Resolved(const std::string& url) {
    const std::string file = Slashes(ResolveUrlToFile(url));
    if (file.empty()) return "";
    // Comparing one character past the root demands the "/" too:
    // ".../pavix_web_resources_evil/secret.txt" has "_" in that place and is reported as OUTSIDE.
    // A result equal to the root itself is shorter than the prefix and is reported as well.
    if (file.compare(0, root_.size() + 1, root_ + "/") != 0) return "OUTSIDE: " + file;
    return file.substr(root_.size() + 1);
  }

  std::filesystem::path base_;
  std::string root_;
};

// Query and fragment are cut off before the route is mapped, and escapes are decoded as UTF-8
// except for %2f, %5c and %00, which remain literal text in the file name. Scheme and host must
// match exactly, so an upper-case scheme is refused.
TEST_F(PanelResources, SchemeRoutesMapOntoFilesInsideTheRoot) {
  const std::string s = "pavix-extension://workspace/";
  // "workspace" and "sidecar" get their index page with or without a trailing slash, while "home"
  // does so only with one; bare "home" stays a plain file name. A doubled leading slash counts as
  // one.
  struct Case {
    std::string url;
    std::string file;
  } cases[] = {
      {s + "workspace", "workspace/index.html"},
      {s + "workspace/", "workspace/index.html"},
      {s + "workspace/?mode=voice", "workspace/index.html"},
      {s + "workspace?mode=voice", "workspace/index.html"},
      {s + "workspace#top", "workspace/index.html"},
      {s + "sidecar", "sidecar/index.html"},
      {s + "home/", "home/index.html"},
      {s + "home", "home"},
      {s + "sidecar/app.js?v=2#x", "sidecar/app.js"},
      {s + "/workspace/app.css", "workspace/app.css"},
      {s + "my%20file.txt", "my file.txt"},
      {s + "caf%C3%A9/%E4%BD%A0.png", "caf\xC3\xA9/\xE4\xBD\xA0.png"},
      {s + "workspace/../home/", "home/index.html"},
      {s + "./workspace/./a.js", "workspace/a.js"},
      // Escaped separators stay escaped: one file name, inside the root.
      {s + "%2e%2e%2fsecret.txt", "..%2fsecret.txt"},
      {s + "%2e%2e%5csecret.txt", "..%5csecret.txt"},
      {s + "a%00b", "a%00b"},
      // The root itself is never served.
      {s, ""},
      {"pavix-extension://workspace", ""},
      {"pavix-extension://other/workspace/", ""},
      {"PAVIX-EXTENSION://workspace/workspace/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolved(c.url), c.file) << c.url;
}

// Dots are judged after decoding, and a raw backslash separates segments just as a slash does. In
// "workspace/../../secret.txt" the first ".." returns to the root and the second leaves it, so the
// route is refused, not clamped to the root.
TEST_F(PanelResources, TraversalNeverLeavesTheRoot) {
  const std::string s = "pavix-extension://workspace/";
  const std::string ws = panel_resources::PanelHttpsOrigin();
  // The entries naming the root folder in other letter cases must be refused even where the file
  // system ignores case, because the containment check compares letters exactly.
  const std::string refused[] = {
      s + "../secret.txt",
      s + "..",
      s + "../",
      s + "%2e%2e/secret.txt",
      s + "%2E%2E/secret.txt",
      s + ".%2e/secret.txt",
      s + "workspace/%2e%2e/%2e%2e/secret.txt",
      s + "workspace/../../secret.txt",
      s + "..\\secret.txt",
      s + "workspace\\..\\..\\secret.txt",
      s + "%2e%2e\\secret.txt",
      s + "../pavix_web_resources_evil/secret.txt",
      s + "../PAVIX_WEB_RESOURCES/workspace/index.html",
      s + "../Pavix_Web_Resources/secret.txt",
      s + "workspace/../../../../../../../../../../../../../../../../../../../../../../etc/passwd",
      ws + "/workspace/../../secret.txt",
      ws + "/workspace/%2e%2e/%2e%2e/secret.txt",
      ws + "/workspace/..\\..\\secret.txt",
  };
  for (const std::string& url : refused) EXPECT_EQ(Resolved(url), "") << url;
  // A route that leaves the root and comes back in the same letters stays inside.
  EXPECT_EQ(Resolved(s + "../pavix_web_resources/workspace/index.html"), "workspace/index.html");
  // Absolute paths are taken as routes below the root, or refused; never as themselves.
  const std::string absolute[] = {
      s + "/etc/passwd", s + "//etc/passwd", s + "C:/Windows/win.ini", s + "C:%5cWindows%5cwin.ini",
      s + "%5c%5cserver%5cshare%5cx", s + "\\\\server\\share\\x", s + "Z:\\etc\\passwd",
  };
  for (const std::string& url : absolute) {
    // rfind with position 0 is a prefix test. Both a refusal ("") and a path below the root pass;
    // only the OUTSIDE marker from Resolved() fails.
    const std::string got = Resolved(url);
    EXPECT_EQ(got.rfind("OUTSIDE", 0), std::string::npos) << url << " -> " << got;
  }
  // Pins down one result the loop above leaves open: the extra leading slash is dropped and the
  // rest becomes an ordinary route below the root.
  EXPECT_EQ(Resolved(s + "/etc/passwd"), "etc/passwd");
}

// The entry page is chosen by the app name that leads the route, whatever follows it. That is why
// the long climb after "sidecar/thread/" still ends at sidecar/index.html.
TEST_F(PanelResources, SinglePageEntryStaysInsideTheRoot) {
  // A path too long to have an absolute form falls back to its app's entry page, never elsewhere.
  std::string climb;
  for (int i = 0; i < 40; ++i) climb += "../";
  // The name has no dot, so it passes for a page route. Adding ".js" below makes it a file name,
  // and the fallback no longer applies.
  const std::string long_name(5000, 'x');
  const std::string s = "pavix-extension://workspace/";
  EXPECT_EQ(Resolved(s + "workspace/" + climb + long_name), "workspace/index.html");
  EXPECT_EQ(Resolved(s + "sidecar/thread/" + climb + long_name), "sidecar/index.html");
  EXPECT_EQ(Resolved(s + "home/" + long_name), "home/index.html");
  // A file name, or a route of no app, has no entry page.
  EXPECT_EQ(Resolved(s + "workspace/" + long_name + ".js"), "");
  // The route starts with "../", so no app name leads it and there is no entry page to fall back
  // to.
  EXPECT_EQ(Resolved(s + climb + long_name), "");
}

// Each https origin serves one app: the first only /workspace, the second only /sidecar, and
// swapping them is refused. The rules are stricter than for the extension scheme: a query or
// fragment directly after "/workspace" is refused, while one after "/workspace/" is accepted.
TEST_F(PanelResources, SecurePanelUrls) {
  const std::string ws = panel_resources::PanelHttpsOrigin();
  const std::string sc = panel_resources::TarnoSidecarHttpsOrigin();
  ASSERT_EQ(ws.rfind("https://", 0), 0u);
  ASSERT_EQ(sc.rfind("https://", 0), 0u);
  struct Case {
    std::string url;
    bool secure;
    std::string file;
  } cases[] = {
      {ws + "/workspace", true, "workspace/index.html"},
      {ws + "/workspace/", true, "workspace/index.html"},
      {ws + "/workspace/?x=1", true, "workspace/index.html"},
      {ws + "/workspace/recovery.html?mode=voice", true, "workspace/recovery.html"},
      {ws + "/workspace?x=1", false, ""},
      {ws + "/workspace#x", false, ""},
      {ws + "/workspacex", false, ""},
      {ws + "/sidecar/", false, ""},
      {ws + "/", false, ""},
      {ws, false, ""},
      {sc + "/sidecar", true, "sidecar/index.html"},
      {sc + "/sidecar/", true, "sidecar/index.html"},
      {sc + "/sidecar/assets/app.js", true, "sidecar/assets/app.js"},
      {sc + "/workspace/", false, ""},
      {"http://" + ws.substr(8) + "/workspace/", false, ""},
      {"https://" + std::string("WORKSPACE.PAVIX.EXAMPLE") + "/workspace/", false, ""},
      {sc + "/Sidecar/", false, ""},
  };
  // Both functions run over the same table, so they have to agree: a URL that is not a secure
  // panel URL must not resolve to a file either.
  for (const Case& c : cases) {
    EXPECT_EQ(panel_resources::IsHttpsPanelUrl(c.url), c.secure) << c.url;
    EXPECT_EQ(Resolved(c.url), c.file) << c.url;
  }
}

TEST_F(PanelResources, PanelUrlsOpenTheRightFiles) {
  EXPECT_EQ(panel_resources::SidecarUrl(), panel_resources::TarnoSidecarHttpsOrigin() + "/sidecar/");
  EXPECT_EQ(Resolved(panel_resources::SidecarUrl()), "sidecar/index.html");
  // The variable is consulted on each call, not cached: changing it between calls changes the URLs
  // returned. Clearing it first keeps the outer environment from deciding the result.
  pavix::testing::SetEnvForTest("PAVIX_WORKSPACE_SHELL", nullptr);
  EXPECT_EQ(panel_resources::VoiceAssistantUrl(), panel_resources::PanelHttpsOrigin() + "/workspace/?mode=voice");
  EXPECT_EQ(panel_resources::InlineAssistantUrl(), panel_resources::PanelHttpsOrigin() + "/workspace/?mode=inline");
  EXPECT_EQ(Resolved(panel_resources::VoiceAssistantUrl()), "workspace/index.html");
  // The spaces and the capital letter are deliberate: the value must be trimmed and compared
  // without regard to case before it selects recovery.html.
  pavix::testing::SetEnvForTest("PAVIX_WORKSPACE_SHELL", " Recovery ");
  EXPECT_EQ(panel_resources::VoiceAssistantUrl(),
            panel_resources::PanelHttpsOrigin() + "/workspace/recovery.html?mode=voice");
  EXPECT_EQ(Resolved(panel_resources::VoiceAssistantUrl()), "workspace/recovery.html");
  EXPECT_EQ(Resolved(panel_resources::InlineAssistantUrl()), "workspace/recovery.html");
  // Cleared again so that tests running later in this process do not get the recovery page.
  pavix::testing::SetEnvForTest("PAVIX_WORKSPACE_SHELL", nullptr);
}

// Only a dot in the last path segment counts, so "a.d/b" has no extension. "archive.tar.gz" is
// looked up as "gz" alone, and "x." has an empty extension; all three end up as
// application/octet-stream. Letter case is ignored, as "a/B.JS" shows.
TEST(PanelMimeTypes, ByTheLastDotOfThePath) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"a/B.JS", "text/javascript"},   {"x.mjs", "text/javascript"},  {"a/b", "application/octet-stream"},
      {"a.d/b", "application/octet-stream"}, {"x.woff2", "font/woff2"}, {"x.", "application/octet-stream"},
      {"index.html", "text/html"},     {"i.HTM", "text/html"},        {"s.css", "text/css"},
      {"d.json", "application/json"},  {"d.map", "application/json"}, {"i.svg", "image/svg+xml"},
      {"i.png", "image/png"},          {"i.jpg", "image/jpeg"},       {"i.jpeg", "image/jpeg"},
      {"i.gif", "image/gif"},          {"i.webp", "image/webp"},      {"favicon.ico", "image/x-icon"},
      {"f.woff", "font/woff"},         {"f.ttf", "font/ttf"},         {"f.otf", "font/otf"},
      {"t.txt", "text/plain"},         {"x.xml", "application/xml"},  {"m.wasm", "application/wasm"},
      {"archive.tar.gz", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(panel_resources::MimeTypeFor(c.path), c.mime) << c.path;
}

}  // namespace
