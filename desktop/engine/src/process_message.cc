#include "include/cef_process_message.h"

#include <utility>

namespace {

class ProcessMessageImpl final : public CefProcessMessage {
 public:
  ProcessMessageImpl(CefString name, CefRefPtr<CefListValue> arguments)
      : name_(std::move(name)), arguments_(std::move(arguments)) {
    // The message owns its list: putting the list elsewhere copies it.
    ++arguments_->holders_;
  }
  ~ProcessMessageImpl() override { --arguments_->holders_; }

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefProcessMessage> Copy() override {
    return CefRefPtr<CefProcessMessage>(new ProcessMessageImpl(name_, arguments_->Copy()));
  }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return arguments_; }

 private:
  const CefString name_;
  const CefRefPtr<CefListValue> arguments_;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  if (name.empty()) return nullptr;
  return CefRefPtr<CefProcessMessage>(new ProcessMessageImpl(name, CefListValue::Create()));
}
