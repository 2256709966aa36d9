#pragma once

// An HTTP request as the engine sends it: method, URL, headers, flags and an optional body.

#include <cstdint>
#include <map>
#include <vector>

#include "include/cef_base.h"

typedef enum {
  UR_FLAG_NONE = 0,
  UR_FLAG_SKIP_CACHE = 1 << 0,
  UR_FLAG_ONLY_FROM_CACHE = 1 << 1,
  UR_FLAG_DISABLE_CACHE = 1 << 2,
  // Cookies of the request context are sent with the request and stored from the response.
  UR_FLAG_ALLOW_STORED_CREDENTIALS = 1 << 3,
  // OnUploadProgress is called while the body is sent.
  UR_FLAG_REPORT_UPLOAD_PROGRESS = 1 << 4,
  // The body is read but not handed to OnDownloadData.
  UR_FLAG_NO_DOWNLOAD_DATA = 1 << 5,
  UR_FLAG_NO_RETRY_ON_5XX = 1 << 6,
  // A redirect is not followed: the 3xx answer is the response.
  UR_FLAG_STOP_ON_REDIRECT = 1 << 7,
} cef_urlrequest_flags_t;

typedef enum {
  PDE_TYPE_EMPTY = 0,
  PDE_TYPE_BYTES,
  PDE_TYPE_FILE,
} cef_postdataelement_type_t;

class CefPostDataElement : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefPostDataElement> Create();

  virtual bool IsReadOnly() = 0;
  virtual void SetToEmpty() = 0;
  // Copies |size| bytes.
  virtual void SetToBytes(size_t size, const void* bytes) = 0;
  virtual cef_postdataelement_type_t GetType() = 0;
  virtual size_t GetBytesCount() = 0;
  // Copies up to |size| bytes into |bytes|; returns the number copied.
  virtual size_t GetBytes(size_t size, void* bytes) = 0;
};

class CefPostData : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;

  static CefRefPtr<CefPostData> Create();

  virtual bool IsReadOnly() = 0;
  virtual size_t GetElementCount() = 0;
  virtual void GetElements(ElementVector& elements) = 0;
  virtual bool RemoveElement(CefRefPtr<CefPostDataElement> element) = 0;
  virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
  virtual void RemoveElements() = 0;
};

class CefRequest : public virtual CefBaseRefCounted {
 public:
  typedef std::multimap<CefString, CefString> HeaderMap;

  static CefRefPtr<CefRequest> Create();

  // A request handed to CefURLRequest::Create is read-only from then on; setters do nothing.
  virtual bool IsReadOnly() = 0;
  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;
  // "GET" by default, or "POST" when post data is set and no method was.
  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;
  virtual CefRefPtr<CefPostData> GetPostData() = 0;
  virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;
  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
  // Names compare without regard to case; empty when absent.
  virtual CefString GetHeaderByName(const CefString& name) = 0;
  // Replaces every value of |name| when |overwrite|, else adds one unless the name is there.
  virtual void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) = 0;
  virtual void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
                   const HeaderMap& headerMap) = 0;
  // cef_urlrequest_flags_t values.
  virtual int GetFlags() = 0;
  virtual void SetFlags(int flags) = 0;
};
