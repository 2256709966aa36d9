#pragma once

#include <cstdint>

#include "include/cef_base.h"

// A snapshot of a download at the time of the callback.
class CefDownloadItem : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  virtual bool IsInterrupted() = 0;
  virtual int64_t GetReceivedBytes() = 0;
  // -1 when the size is not known.
  virtual int64_t GetTotalBytes() = 0;
  virtual int GetPercentComplete() = 0;
  virtual uint32_t GetId() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetFullPath() = 0;
  virtual CefString GetSuggestedFileName() = 0;
  virtual CefString GetMimeType() = 0;
};
