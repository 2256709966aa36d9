/*
 * Implements process messages, a name with an argument list, and their hand-over for sending. A
 * sender fills a message from Create; TakeForSending then returns a read-only copy and invalidates
 * the original, so the two sides do not share one message object.
 */
#include "include/cef_process_message.h"

#include <utility>

#include "src/process_message_impl.h"
#include "src/values_impl.h"
#include "src/implements.h"

namespace {

class ProcessMessageImpl final : public ::engine::Implements<CefProcessMessage> {
 public:
  ProcessMessageImpl(CefString name, CefRefPtr<CefListValue> arguments)
      : name_(std::move(name)), arguments_(engine::values::Impl(arguments.get())) {
    // The message owns its list: putting the list elsewhere copies it.
    ++arguments_->holders_;
  }
  ~ProcessMessageImpl() override { --arguments_->holders_; }

  bool IsValid() override { return valid_; }
  bool IsReadOnly() override { return read_only_; }
  CefRefPtr<CefProcessMessage> Copy() override {
    if (!valid_) return nullptr;
    // The new message starts valid and not read-only, whatever this one's read-only flag is.
    return CefRefPtr<CefProcessMessage>(new ProcessMessageImpl(name_, arguments_->Copy()));
  }
  CefString GetName() override { return name_; }
  // An invalidated message stops giving out its list, though its name stays readable.
  CefRefPtr<CefListValue> GetArgumentList() override { return valid_ ? arguments_ : nullptr; }

  void Invalidate() {
    valid_ = false;
    // Passed on to the list as well, because callers may still hold the pointer from
    // GetArgumentList.
    arguments_->Invalidate();
  }
  void MakeReadOnly() {
    read_only_ = true;
    arguments_->MakeReadOnly();
  }

 private:
  const CefString name_;
  const CefRefPtr<engine::values::ListImpl> arguments_;
  bool valid_ = true;
  bool read_only_ = false;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  if (name.empty()) return nullptr;
  return CefRefPtr<CefProcessMessage>(new ProcessMessageImpl(name, CefListValue::Create()));
}

namespace engine::messages {

CefRefPtr<CefProcessMessage> TakeForSending(CefRefPtr<CefProcessMessage> message) {
  if (!message || !message->IsValid()) return nullptr;
  // The copy must come before Invalidate, since Copy returns null for an invalid message. Sending
  // the same message twice therefore yields null the second time.
  CefRefPtr<CefProcessMessage> sent = message->Copy();
  if (auto* impl = dynamic_cast<ProcessMessageImpl*>(message.get())) impl->Invalidate();
  if (auto* impl = dynamic_cast<ProcessMessageImpl*>(sent.get())) impl->MakeReadOnly();
  return sent;
}

}  // namespace engine::messages
