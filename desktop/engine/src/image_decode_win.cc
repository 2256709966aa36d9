/*
 * Decodes an image held in memory to 32-bit pixels through WIC and blends it over white.
 * DecodeOnWhite checks the size and sets up COM, then Decode builds the chain from stream to
 * decoder, first frame and format converter. The outputs are written only when everything
 * succeeded.
 */
#include "src/image_decode_win.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

namespace engine::image {
namespace {

constexpr UINT kMaxSide = 16384;

template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

bool Decode(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* bgrx) {
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  bool ok = false;
  UINT w = 0, h = 0;
  std::vector<uint8_t> bgra;
  // Each step needs the object made by the one before, and && stops at the first failure, leaving
  // the later pointers null for Release.
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                             static_cast<DWORD>(bytes.size()))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w > 0 && h > 0 &&
      w <= kMaxSide && h <= kMaxSide && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                      WICBitmapPaletteTypeCustom))) {
    // At the largest size this is 16384 * 16384 * 4 = 2^30 bytes, which still fits the UINT passed
    // to CopyPixels.
    bgra.resize(static_cast<size_t>(w) * h * 4);
    ok = SUCCEEDED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(bgra.size()), bgra.data()));
  }
  Release(converter);
  Release(frame);
  Release(decoder);
  Release(stream);
  Release(factory);
  if (!ok) return false;
  // Straight alpha over white.
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    unsigned a = bgra[i + 3];
    // Adding 127 rounds to nearest: black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127.
    for (int c = 0; c < 3; ++c) bgra[i + c] = static_cast<uint8_t>((bgra[i + c] * a + 255 * (255 - a) + 127) / 255);
    bgra[i + 3] = 0;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *bgrx = std::move(bgra);
  return true;
}

}  // namespace

bool DecodeOnWhite(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* bgrx) {
  if (bytes.empty() || bytes.size() > 0x7fffffff) return false;
  // The codecs are COM objects: this thread joins COM for the call when it has not.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = Decode(bytes, width, height, bgrx);
  // A successful CoInitializeEx needs its own CoUninitialize, even if COM was already running on
  // the thread. A failed one must not be balanced.
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

}  // namespace engine::image
