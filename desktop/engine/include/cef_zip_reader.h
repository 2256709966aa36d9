#pragma once

// Reads the entries of a zip archive, in central-directory order. Use it on one thread.

#include <cstdint>

#include "include/cef_base.h"
#include "include/cef_stream.h"

class CefZipReader : public virtual CefBaseRefCounted {
 public:
  // Null when the stream holds no readable zip archive.
  static CefRefPtr<CefZipReader> Create(CefRefPtr<CefStreamReader> stream);

  virtual bool MoveToFirstFile() = 0;
  virtual bool MoveToNextFile() = 0;
  virtual bool MoveToFile(const CefString& fileName, bool caseSensitive) = 0;
  // Ends reading; every later call fails.
  virtual bool Close() = 0;

  // The current entry's name with its folders: UTF-8 when the archive marks it so, else CP437.
  virtual CefString GetFileName() = 0;
  // Uncompressed size, -1 without a current entry.
  virtual int64_t GetFileSize() = 0;
  // Fails for encrypted entries and compression methods other than stored and deflate.
  virtual bool OpenFile(const CefString& password) = 0;
  virtual bool CloseFile() = 0;
  // Bytes read (> 0), 0 at the end, < 0 on an error (damaged data, wrong checksum or size).
  virtual int ReadFile(void* buffer, size_t bufferSize) = 0;
  virtual int64_t Tell() = 0;
  virtual bool Eof() = 0;
};
