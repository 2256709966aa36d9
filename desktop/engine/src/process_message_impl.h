#pragma once

#include "include/cef_process_message.h"

namespace engine::messages {

// What a send hands over: a read-only copy for the receiver. The caller's message (and its
// argument list with everything in it) becomes invalid. Null for a null or invalid message.
CefRefPtr<CefProcessMessage> TakeForSending(CefRefPtr<CefProcessMessage> message);

}  // namespace engine::messages
