/*
 * Requests what a page needs besides its document, and images the browser is asked to download, as
 * loads on TID_IO. The public functions gather what they need on the calling thread and then post.
 * Page loads are kept by browser in a map that only TID_IO touches, so it needs no lock. A new
 * document aborts the browser's earlier loads and tells their handlers; a closing browser aborts
 * them silently. Pictures and download results go back to TID_UI. Image downloads are not entered
 * in the map, so neither abort reaches them.
 */
#include "src/subresource_win.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "src/browser_win.h"
#include "src/png_reader.h"
#include "src/resource_load_win.h"
#include "src/implements.h"

namespace engine::browser::subresources {
namespace {

// A decoded picture that never changes after construction; width 0 stands for an empty one.
class ImageImpl final : public ::engine::Implements<CefImage> {
 public:
  explicit ImageImpl(engine::image::Bitmap bitmap) : bitmap_(std::move(bitmap)) {}
  bool IsEmpty() override { return bitmap_.width == 0; }
  size_t GetWidth() override { return static_cast<size_t>(bitmap_.width); }
  size_t GetHeight() override { return static_cast<size_t>(bitmap_.height); }
  // Works on a copy of the stored pixels, which are BGRA with colours premultiplied by alpha. An
  // empty image returns null and leaves the size arguments untouched.
  CefRefPtr<CefBinaryValue> GetAsBitmap(float scale_factor, cef_color_type_t color_type, cef_alpha_type_t alpha_type,
                                        int& pixel_width, int& pixel_height) override {
    (void)scale_factor;  // one representation, at scale 1
    if (IsEmpty()) return nullptr;
    std::vector<uint8_t> px = bitmap_.bgra;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
      uint8_t a = px[i + 3];
      // Undoes the premultiplication with rounding: colour 64 at alpha 128 gives (64 * 255 + 64) /
      // 128 = 128. Alpha 0 would divide by zero and 255 changes nothing, so both are skipped; min
      // caps a colour larger than its alpha.
      if (alpha_type != CEF_ALPHA_TYPE_PREMULTIPLIED && a != 0 && a != 255) {
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<uint8_t>(std::min(255, (px[i + c] * 255 + a / 2) / a));
      }
      if (alpha_type == CEF_ALPHA_TYPE_OPAQUE) px[i + 3] = 255;
      if (color_type == CEF_COLOR_TYPE_RGBA_8888) std::swap(px[i], px[i + 2]);
    }
    pixel_width = bitmap_.width;
    pixel_height = bitmap_.height;
    return CefBinaryValue::Create(px.data(), px.size());
  }

 private:
  const engine::image::Bitmap bitmap_;
  IMPLEMENT_REFCOUNTING(ImageImpl);
};

// The page's loads by browser; TID_IO only.
std::map<int, std::vector<std::shared_ptr<resources::Load>>>& Loads() {
  static std::map<int, std::vector<std::shared_ptr<resources::Load>>> loads;
  return loads;
}

// Called when a load has finished. Finding no entry is normal, since AbortFor may already have
// taken the list. The entry goes with its last load, so browsers without loads leave nothing
// behind.
void Forget(int browser_id, const std::shared_ptr<resources::Load>& load) {
  auto it = Loads().find(browser_id);
  if (it == Loads().end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), load), v.end());
  if (v.empty()) Loads().erase(it);
}

// IO thread: stops the browser's page loads; with |notify| their handlers hear them canceled.
void AbortFor(int browser_id, bool notify) {
  auto it = Loads().find(browser_id);
  if (it == Loads().end()) return;
  std::vector<std::shared_ptr<resources::Load>> loads;
  // The list is taken out of the map before anything is aborted, because a load that ends calls
  // Forget, which would otherwise change the vector being walked.
  loads.swap(it->second);
  Loads().erase(it);
  for (auto& l : loads) resources::Abort(l, notify);
}

// "https://host:8443" of a page's URL; empty for URLs without an origin.
std::string Origin(const std::string& url) {
  CefURLParts parts;
  if (!CefParseURL(url, parts)) return std::string();
  std::string origin = CefString(&parts.origin).ToString();
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// UI thread: a picture of the page arrived; the window shows it when it is still the page's.
void ShowPicture(CefRefPtr<CefBrowser> browser, std::string url, std::string bytes) {
  HWND hwnd = nullptr;
  PageView* view = ViewOf(browser, &hwnd);
  // The browser may have closed or moved on while the task waited, so a missing view or a picture
  // it does not take causes no repaint.
  if (view && view->SetImage(url, bytes)) InvalidateRect(hwnd, nullptr, FALSE);
}

void StartOnIo(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
               CefRefPtr<CefRequestContext> context, std::string initiator, std::string url, bool picture) {
  int id = browser->GetIdentifier();
  resources::RequestKind kind;
  kind.is_navigation = false;
  kind.initiator = initiator;
  // Shared by this function and the completion callback, which may run before StartRequest
  // returns. In that case done is already set when the load would be stored, and a finished load
  // must not enter the map.
  struct Pending {
    bool done = false;
    std::shared_ptr<resources::Load> load;
  };
  auto pending = std::make_shared<Pending>();
  // The page shows its pictures; scripts and styles it does nothing with: the engine has no
  // script or style engine.
  auto load = resources::StartRequest(browser, frame, client, context, url, kind,
                                      [id, pending, picture, browser, url](Resource r) {
    // Only a 2xx answer is shown, so the body of an error page is not taken for a picture.
    if (picture && r.error == 0 && r.status >= 200 && r.status < 300)
      CefPostTask(TID_UI, base::BindOnce(&ShowPicture, browser, url, std::move(r.body)));
    pending->done = true;
    if (pending->load) Forget(id, pending->load);
    // Without this, the load and a callback it holds would keep each other alive through pending.
    pending->load.reset();
  });
  if (!pending->done) {
    pending->load = load;
    Loads()[id].push_back(load);
  }
}

}  // namespace

void LoadForDocument(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                     CefRefPtr<CefRequestContext> context, const std::string& document_url, const std::string& html) {
  int id = browser->GetIdentifier();
  std::vector<std::string> urls = ExtractSubresourceUrls(html, document_url);
  std::string initiator = Origin(document_url);
  HWND hwnd = nullptr;
  const PageView* view = ViewOf(browser, &hwnd);
  std::vector<bool> pictures;
  // The view belongs to the UI thread, so it is asked here and the answers travel as a list
  // parallel to urls. Without a view no picture is shown, but the requests are still made.
  for (const std::string& u : urls) pictures.push_back(view && view->WantsImage(u));
  CefPostTask(TID_IO, base::BindOnce(
                          [](int browser_id, CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f, CefRefPtr<CefClient> c,
                             CefRefPtr<CefRequestContext> ctx, std::string origin, std::vector<std::string> list,
                             std::vector<bool> shown) {
                            // Aborting and starting share one task, so the old document's loads
                            // are gone before the first new one is entered under the same browser.
                            AbortFor(browser_id, true);
                            for (size_t k = 0; k < list.size(); ++k) StartOnIo(b, f, c, ctx, origin, list[k], shown[k]);
                          },
                          id, browser, frame, client, context, initiator, urls, pictures));
}

// Adds one load to those of the current document without aborting any; picture is false, so its
// body is not shown.
void Request(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
             CefRefPtr<CefRequestContext> context, const std::string& document_url, const std::string& url) {
  CefPostTask(TID_IO, base::BindOnce(&StartOnIo, browser, frame, client, context, Origin(document_url), url, false));
}

void CancelFor(int browser_id) {
  // Only the number is bound, so the task does not keep the closing browser alive.
  CefPostTask(TID_IO, base::BindOnce([](int id) { AbortFor(id, false); }, browser_id));
}

void DownloadImage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
                   CefRefPtr<CefRequestContext> context, const std::string& url, int max_side,
                   CefRefPtr<CefDownloadImageCallback> callback) {
  CefPostTask(TID_IO, base::BindOnce(
                          [](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f, CefRefPtr<CefClient> c,
                             CefRefPtr<CefRequestContext> ctx, std::string u, int max,
                             CefRefPtr<CefDownloadImageCallback> cb) {
                            resources::RequestKind kind;
                            kind.is_navigation = false;
                            resources::StartRequest(b, f, c, ctx, u, kind, [u, max, cb](Resource r) {
                              // Read before r is moved into the task, since the order in which
                              // call arguments are evaluated is not fixed.
                              int64_t delay = r.delay_ms;
                              CefPostDelayedTask(
                                  TID_UI, base::BindOnce([](std::string url, int m, CefRefPtr<CefDownloadImageCallback> done,
                                                            Resource res) {
                                    engine::image::Bitmap bitmap;
                                    CefRefPtr<CefImage> image;
                                    if (res.error == 0 && engine::image::DecodePng(res.body, &bitmap))
                                      image = new ImageImpl(engine::image::FitWithin(bitmap, m));
                                    // A failed load reports 0. A body that arrived but is not a
                                    // PNG keeps its HTTP status, so a caller can get 200 together
                                    // with a null image.
                                    done->OnDownloadImageFinished(url, res.error != 0 ? 0 : res.status, image);
                                  }, u, max, cb, std::move(r)),
                                  delay);
                            });
                          },
                          browser, frame, client, context, url, max_side, callback));
}

}  // namespace engine::browser::subresources
