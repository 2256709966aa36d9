#pragma once

// Loading of a URL's content and what the engine reads from a document; portable.

#include <cstdint>
#include <string>
#include <vector>

namespace engine::browser {

// A response the testing API serves for an http(s) URL.
struct Canned {
  int status = 200;
  std::string mime_type;
  std::string body;
  std::string content_disposition;
  int64_t delay_ms = 0;
  int error = 0;              // a cef_errorcode_t: the request fails with it
  bool unknown_length = false;
  int64_t interrupt_after = -1;  // a download breaks off after this many bytes
  int cert_status = 0;            // cef_cert_status_t flags of an https page
};

// What loading a URL gave.
struct Resource {
  int error = 0;
  int status = 0;
  std::string mime_type;
  std::string body;
  std::string content_disposition;
  int64_t delay_ms = 0;
  bool unknown_length = false;
  int64_t interrupt_after = -1;
  int cert_status = 0;
  std::string url;  // where the content came from after redirects; empty: the requested URL
};

// Any thread: about:blank, data:, file: and the canned http(s) table.
Resource Fetch(const std::string& url);
void SetCanned(const std::string& url, const Canned& canned);
bool HasCanned(const std::string& url);
void ClearCanned();

// A document as the engine shows it: blocks of text, each a list of runs. No layout and no style
// sheets: only what a reader needs (headings, paragraphs, numbered and bulleted list items,
// preformatted text, links, emphasis, buttons and images); elements hidden by an inline
// "display:none" are left out.
enum class BlockKind { kParagraph, kHeading, kListItem, kPreformatted };
struct TextRun {
  std::string text;  // an image's alt text
  std::string href;  // a link's absolute URL; empty for plain text
  bool bold = false;    // <b>, <strong>
  bool italic = false;  // <i>, <em>, <cite>, <var>, <dfn>
  int button = 0;       // the label of the document's n-th <button> (from 1); 0 for other text
  std::string image;    // an <img>'s absolute URL; empty for text
  int image_width = 0, image_height = 0;  // its width and height attributes; 0 when absent
};
struct Block {
  BlockKind kind = BlockKind::kParagraph;
  int level = 0;   // 1-6 for a heading; the list's depth (from 1) for a list item
  int number = 0;  // an item of an ordered list: its number; 0 for a bulleted item
  std::vector<TextRun> runs;
  // The text as the frame gives it: images are not text.
  std::string Text() const;
};
std::vector<Block> ExtractBlocks(const std::string& html, const std::string& base_url);
std::string BlocksText(const std::vector<Block>& blocks);

// The page model taken from a document.
std::string ExtractTitle(const std::string& html);
std::vector<std::string> ExtractIconUrls(const std::string& html, const std::string& base_url);
// The document's text as the frame gives it: one line per block.
std::string ExtractText(const std::string& html);
std::string ResolveUrl(const std::string& base, const std::string& href);
// What a document loads besides itself: <img src>, <script src> and <link rel=stylesheet href>,
// absolute, each once, in document order; data:, about: and javascript: URLs need no request.
std::vector<std::string> ExtractSubresourceUrls(const std::string& html, const std::string& base_url);
std::string ErrorText(int code);

}  // namespace engine::browser
