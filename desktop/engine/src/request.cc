/*
 * Keeps HTTP requests, responses and post data as reference-counted objects, and converts them to
 * and from the plain structs HttpRequestInfo and HttpResponseInfo. Each object guards its fields
 * with a lock of its own, and once it is read-only its setters change nothing. Freezing runs
 * downward: a request freezes its post data, which freezes its elements. ToHttpRequest flattens a
 * request into one struct, while MakeResponse fills a new response through its setters and freezes
 * it last.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_request.h"
#include "include/cef_response.h"
#include "src/http_util.h"
#include "src/request_impl.h"
#include "src/implements.h"

namespace {

// Both names are turned into plain strings first, so "content-type" and "Content-Type" are the
// same header.
bool SameName(const CefString& a, const CefString& b) {
  return engine_internal::EqualsIgnoreCase(a.ToString(), b.ToString());
}

// What every object here shares: one lock over its fields, and no change once it is read-only.
class LockedFields : public engine_internal::ReadOnlyFlag {
 protected:
  // Returns a copy made under the lock, so no caller holds a reference into a guarded field. For a
  // CefRefPtr field the copy is the pointer; the object behind it stays shared.
  template <typename T>
  T Get(const T& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }
  // A write to a read-only object is dropped without a sign to the caller. The flag is tested
  // under the same lock as the write.
  template <typename T, typename V>
  void Put(T& field, const V& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only()) field = value;
  }

  // Not recursive: a method that holds it must read fields directly, since calling Get or Put
  // would lock it a second time.
  std::mutex mutex_;
};

// The headers of a request or a response; names compare without case.
class HeaderFields : public LockedFields {
 protected:
  using Headers = std::multimap<CefString, CefString>;

  // Scans in map order instead of using find(), because the map's own ordering tells upper from
  // lower case. The first match wins; a missing header and one with an empty value both give an
  // empty string.
  CefString HeaderByName(const CefString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, v] : headers_) {
      if (SameName(k, name)) return v;
    }
    return CefString();
  }
  // With overwrite, every entry of that name in whatever case goes and one new entry takes their
  // place: "accept: a" and "Accept: b" become "ACCEPT: c". Without it, an existing header stays
  // and the new value is dropped, not added beside it.
  void PutHeaderByName(const CefString& name, const CefString& value, bool overwrite) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only() || name.empty()) return;
    bool present = false;
    for (auto it = headers_.begin(); it != headers_.end();) {
      if (SameName(it->first, name)) {
        present = true;
        if (overwrite) {
          // erase returns the next entry, so the increment below has to be skipped or that entry
          // would go untested.
          it = headers_.erase(it);
          continue;
        }
      }
      ++it;
    }
    if (overwrite || !present) headers_.emplace(name, value);
  }

  // A multimap, so names that repeat in a map given to SetHeaderMap all survive.
  Headers headers_;
};

class PostDataElementImpl : public ::engine::Implements<CefPostDataElement>, public LockedFields {
 public:
  bool IsReadOnly() override { return read_only(); }
  void SetToEmpty() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only()) return;
    type_ = PDE_TYPE_EMPTY;
    bytes_.clear();
  }
  // Copies the bytes, so the caller's buffer is not needed afterwards.
  void SetToBytes(size_t size, const void* bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only()) return;
    type_ = PDE_TYPE_BYTES;
    const char* p = static_cast<const char*>(bytes);
    // A null pointer or a zero size gives an empty range. The type is then still PDE_TYPE_BYTES,
    // with a count of 0.
    bytes_.assign(p, p && size ? p + size : p);
  }
  cef_postdataelement_type_t GetType() override { return Get(type_); }
  size_t GetBytesCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }
  // Reads from the start on each call and returns how much was copied: with 10 bytes stored, a
  // size of 4 yields the first 4 and returns 4.
  size_t GetBytes(size_t size, void* bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = std::min(size, bytes_.size());
    if (n) memcpy(bytes, bytes_.data(), n);
    return n;
  }

 private:
  cef_postdataelement_type_t type_ = PDE_TYPE_EMPTY;
  std::string bytes_;
  IMPLEMENT_REFCOUNTING(PostDataElementImpl);
};

class PostDataImpl : public ::engine::Implements<CefPostData>, public LockedFields {
 public:
  bool IsReadOnly() override { return read_only(); }
  size_t GetElementCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return elements_.size();
  }
  // Replaces the caller's vector with a copy of the list. The elements themselves are shared, so a
  // change to one shows in this post data too.
  void GetElements(ElementVector& elements) override { elements = Get(elements_); }
  bool RemoveElement(CefRefPtr<CefPostDataElement> element) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only()) return false;
    // Matches by identity, not by content. If the same element was added twice, one call removes
    // the first entry.
    auto it = std::find(elements_.begin(), elements_.end(), element);
    if (it == elements_.end()) return false;
    elements_.erase(it);
    return true;
  }
  bool AddElement(CefRefPtr<CefPostDataElement> element) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Null is refused here so that loops over the list can use each element without a test.
    if (read_only() || !element) return false;
    elements_.push_back(element);
    return true;
  }
  void RemoveElements() override { Put(elements_, ElementVector()); }
  void MakeReadOnly() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The qualified call sets just this object's flag. Unqualified it would call this override
    // again, which would lock the held mutex.
    ReadOnlyFlag::MakeReadOnly();
    for (auto& e : elements_) {
      // The list holds interface pointers, so the flag is reached by a cast across to the other
      // base; an element without one is passed over.
      if (auto* flag = dynamic_cast<engine_internal::ReadOnlyFlag*>(e.get())) flag->MakeReadOnly();
    }
  }

 private:
  ElementVector elements_;
  IMPLEMENT_REFCOUNTING(PostDataImpl);
};

class RequestImpl : public ::engine::Implements<CefRequest>, public HeaderFields {
 public:
  bool IsReadOnly() override { return read_only(); }
  CefString GetURL() override { return Get(url_); }
  void SetURL(const CefString& url) override { Put(url_, url); }
  // A method that was set wins. Otherwise it follows the body at the time of the call: "POST" with
  // post data, "GET" again once the post data is set to null. The lock is taken by hand because
  // two fields must be read together.
  CefString GetMethod() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!method_.empty()) return method_;
    return post_data_ ? "POST" : "GET";
  }
  void SetMethod(const CefString& method) override { Put(method_, method); }
  CefRefPtr<CefPostData> GetPostData() override { return Get(post_data_); }
  void SetPostData(CefRefPtr<CefPostData> post_data) override { Put(post_data_, post_data); }
  void GetHeaderMap(HeaderMap& map) override { map = Get(headers_); }
  void SetHeaderMap(const HeaderMap& map) override { Put(headers_, map); }
  CefString GetHeaderByName(const CefString& name) override { return HeaderByName(name); }
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) override {
    PutHeaderByName(name, value, overwrite);
  }
  // Replaces the four values under one lock, so no reader meets the new URL with the old headers,
  // as it could between four setter calls. The flags keep their value.
  void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> post_data,
           const HeaderMap& map) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only()) return;
    url_ = url;
    method_ = method;
    post_data_ = post_data;
    headers_ = map;
  }
  int GetFlags() override { return Get(flags_); }
  void SetFlags(int flags) override { Put(flags_, flags); }
  // Locks nest in the order request, post data, while the body is frozen, so code holding a post
  // data's lock must not call into its request.
  void MakeReadOnly() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ReadOnlyFlag::MakeReadOnly();
    // Without post data the cast yields null and there is nothing more to freeze.
    if (auto* flag = dynamic_cast<engine_internal::ReadOnlyFlag*>(post_data_.get())) flag->MakeReadOnly();
  }

 private:
  CefString url_;
  CefString method_;
  CefRefPtr<CefPostData> post_data_;
  int flags_ = UR_FLAG_NONE;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

// Has no nested objects, so the inherited flag alone freezes it.
class ResponseImpl : public CefResponse, public HeaderFields {
 public:
  bool IsReadOnly() override { return read_only(); }
  cef_errorcode_t GetError() override { return Get(error_); }
  void SetError(cef_errorcode_t error) override { Put(error_, error); }
  int GetStatus() override { return Get(status_); }
  void SetStatus(int status) override { Put(status_, status); }
  CefString GetStatusText() override { return Get(status_text_); }
  void SetStatusText(const CefString& text) override { Put(status_text_, text); }
  CefString GetMimeType() override { return Get(mime_type_); }
  void SetMimeType(const CefString& mime) override { Put(mime_type_, mime); }
  CefString GetCharset() override { return Get(charset_); }
  void SetCharset(const CefString& charset) override { Put(charset_, charset); }
  CefString GetHeaderByName(const CefString& name) override { return HeaderByName(name); }
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) override {
    PutHeaderByName(name, value, overwrite);
  }
  void GetHeaderMap(HeaderMap& map) override { map = Get(headers_); }
  void SetHeaderMap(const HeaderMap& map) override { Put(headers_, map); }
  CefString GetURL() override { return Get(url_); }
  void SetURL(const CefString& url) override { Put(url_, url); }

 private:
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  CefString status_text_, mime_type_, charset_, url_;
  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

}  // namespace

// Objects from these four functions start writable and stay so until MakeReadOnly reaches them.
CefRefPtr<CefPostDataElement> CefPostDataElement::Create() { return new PostDataElementImpl(); }
CefRefPtr<CefPostData> CefPostData::Create() { return new PostDataImpl(); }
CefRefPtr<CefRequest> CefRequest::Create() { return new RequestImpl(); }
CefRefPtr<CefResponse> CefResponse::Create() { return new ResponseImpl(); }

namespace engine_internal {

// The call is virtual, so a request passes the freeze on to its body. A null object, or one
// without the flag, is left alone.
void MakeReadOnly(CefBaseRefCounted* object) {
  if (auto* flag = dynamic_cast<ReadOnlyFlag*>(object)) flag->MakeReadOnly();
}

CefRefPtr<CefResponse> MakeResponse(const HttpResponseInfo& info, cef_errorcode_t error) {
  CefRefPtr<CefResponse> r = CefResponse::Create();
  r->SetStatus(info.status);
  r->SetStatusText(info.status_text);
  r->SetURL(info.url);
  r->SetError(error);
  CefResponse::HeaderMap map;
  // Repeated headers each keep their own entry.
  for (const auto& h : info.headers) map.emplace(h.name, h.value);
  r->SetHeaderMap(map);
  // MIME type and charset are both cut from the lowercased value: Text/HTML; Charset="UTF-8" gives
  // text/html and utf-8. Without this header both stay empty.
  if (const std::string* type = FindHttpHeader(info.headers, "Content-Type")) {
    std::string lower = ToLowerAscii(*type);
    auto trim = [](std::string s) {
      size_t b = s.find_first_not_of(" \t");
      size_t e = s.find_last_not_of(" \t");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    // With no semicolon find gives npos, and substr then takes the whole value.
    r->SetMimeType(trim(lower.substr(0, lower.find(';'))));
    size_t at = lower.find("charset=");
    if (at != std::string::npos) {
      // The 8 is the length of "charset=". In "text/html; charset=utf-8; x=1" it is found at 11
      // and the next semicolon at 24, so 5 characters are taken from 19. With no later semicolon
      // the count is huge and substr stops at the end.
      std::string charset = trim(lower.substr(at + 8, lower.find(';', at) - at - 8));
      // A lone quote is both front and back; the size test keeps it from being taken for a pair.
      if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
        charset = charset.substr(1, charset.size() - 2);
      }
      r->SetCharset(charset);
    }
  }
  // Has to come last, as the setters above do nothing on a read-only response.
  MakeReadOnly(r.get());
  return r;
}

// The request must not be null. Its method arrives with the GET or POST default already filled in
// by GetMethod.
HttpRequestInfo ToHttpRequest(CefRefPtr<CefRequest> request) {
  HttpRequestInfo info;
  info.url = request->GetURL().ToString();
  info.method = request->GetMethod().ToString();
  CefRequest::HeaderMap map;
  request->GetHeaderMap(map);
  for (const auto& [k, v] : map) info.headers.push_back({k.ToString(), v.ToString()});
  if (CefRefPtr<CefPostData> post = request->GetPostData()) {
    CefPostData::ElementVector elements;
    post->GetElements(elements);
    for (const auto& e : elements) {
      // Elements of other types add nothing to the body.
      if (e->GetType() != PDE_TYPE_BYTES) continue;
      size_t n = e->GetBytesCount();
      // Pieces are joined in list order: elements of 3 and 5 bytes land at offsets 0 and 3 of an
      // 8-byte body.
      size_t at = info.body.size();
      info.body.resize(at + n);
      e->GetBytes(n, info.body.data() + at);
    }
  }
  info.follow_redirects = (request->GetFlags() & UR_FLAG_STOP_ON_REDIRECT) == 0;
  return info;
}

}  // namespace engine_internal
