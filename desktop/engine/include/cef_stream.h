#pragma once

// Byte streams.

#include <cstdint>

#include "include/cef_base.h"

class CefStreamReader : public virtual CefBaseRefCounted {
 public:
  // A reader over a copy of |size| bytes at |data|. Null when |data| is null and |size| is not 0.
  static CefRefPtr<CefStreamReader> CreateForData(void* data, size_t size);

  // Reads up to |n| items of |size| bytes; returns the number of whole items read.
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
  // |whence| is SEEK_SET, SEEK_CUR or SEEK_END; 0 on success, -1 when the position would be outside.
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  // Non-zero at the end.
  virtual int Eof() = 0;
  virtual bool MayBlock() = 0;
};
