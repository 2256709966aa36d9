#pragma once

// The framework's C string struct, as its C structs hold text, and the two functions that fill and
// empty one.
#include <cstddef>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _cef_string_utf16_t {
  char16_t* str;
  size_t length;
  // Frees |str|; null when the struct only refers to text it does not own.
  void (*dtor)(char16_t* str);
} cef_string_utf16_t;

// Sets |output| to |src_len| characters of |src|: a copy the struct owns when |copy| is true, else
// a reference. Whatever |output| owned before is freed. Returns 1, or 0 when a copy cannot be made.
int cef_string_utf16_set(const char16_t* src, size_t src_len, cef_string_utf16_t* output, int copy);

// Frees what |str| owns and leaves it empty.
void cef_string_utf16_clear(cef_string_utf16_t* str);

#ifdef __cplusplus
}
#endif
