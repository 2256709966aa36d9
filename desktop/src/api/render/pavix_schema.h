#pragma once

// The page-visible vocabulary of the page API: the namespace objects under chrome.pavix with their
// functions and events. The renderer builds the page objects from this table alone; the browser
// routes by namespace independently of it, so a name listed here is visible even where nothing
// serves it yet.
#include <cstddef>

namespace pavix {

struct ApiNamespaceSchema {
  const char* qualified_name;  // "pavix.<short>": prefix of its method names and event keys
  const char* short_name;      // property name under chrome.pavix
  const char* const* functions;
  size_t function_count;
  const char* const* events;
  size_t event_count;
};

// Ascending by short name (byte order); each list keeps the order in which the renderer adds it.
extern const ApiNamespaceSchema kApiNamespaces[];
extern const size_t kApiNamespaceCount;

}  // namespace pavix
