#pragma once

// The renderer's script values and contexts. There is no script engine: values live in a small
// object model, and functions are backed by a CefV8Handler; tests (engine_testing.h) play the page.
//
// Renderer thread only (the model keeps no locks); reference counts are atomic, so a reference may
// be dropped anywhere.
//
// Numbers keep the kind they were created with (int, uint or double) until they pass through the
// model: read back from an object or array, handed to a handler, or returned from a function. Then
// they are classified as the script engine sees them: a whole number that fits a signed 32-bit
// integer is an int, one that fits an unsigned 32-bit integer is a uint, everything else a double.
// IsInt and IsUInt hold for both int and uint values and IsDouble for every number; GetIntValue of
// a uint above 2^31 - 1 wraps (as a two's complement reinterpretation), GetUIntValue of a negative
// int likewise.
//
// Objects (plain objects, arrays and functions) belong to the context that was current when they
// were made. Once that context is released they are no longer valid, and what they held (members,
// handlers, accessors) is dropped, so cycles through handlers cannot outlive the context.

#include <cstdint>
#include <vector>

#include "include/cef_base.h"
#include "include/cef_frame.h"

class CefV8Context;
class CefV8Exception;
class CefV8Value;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

typedef enum {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
} cef_v8_propertyattribute_t;

// A point in time: microseconds since 1601-01-01 00:00 UTC.
typedef struct _cef_basetime_t {
  int64_t val;
} cef_basetime_t;
class CefBaseTime : public cef_basetime_t {
 public:
  CefBaseTime() : cef_basetime_t{} {}
  CefBaseTime(const cef_basetime_t& value) : cef_basetime_t(value) {}
};

// A script context: the global object of one document of a frame (or a standalone context that the
// testing API makes).
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context of the function running now, or else the most recently entered one; null outside
  // any context.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  // The most recently entered context (Enter, ExecuteFunctionWithContext, a page script entry).
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  // False once the context has been released (its document went).
  virtual bool IsValid() = 0;
  // The frame whose document this is; null for a standalone context or once released.
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Enter and Exit pair up; Exit fails for a context that is not the most recently entered one.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
};

// Native code behind a function value.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // |object| is the receiver (the global object when none was given). Return true when handled:
  // |retval| (undefined when left null) is the call's result, or a non-empty |exception| makes the
  // call throw an Error with that message. Returning false makes the call return undefined.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Accessor of an object (held by the object; no property in this model is accessor-backed).
class CefV8Accessor : public virtual CefBaseRefCounted {
 public:
  virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// Interceptor of an object: asked first for every named or indexed get and set. Returning true
// with a value (get) or true (set) takes the access over; otherwise the object's own members serve.
class CefV8Interceptor : public virtual CefBaseRefCounted {
 public:
  virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Get(int index, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
  virtual bool Set(int index, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// An exception thrown by a function call.
class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  // "Uncaught Error: " followed by the thrown text.
  virtual CefString GetMessage() = 0;
  virtual CefString GetSourceLine() = 0;
  virtual CefString GetScriptResourceName() = 0;
  virtual int GetLineNumber() = 0;
  virtual int GetStartPosition() = 0;
  virtual int GetEndPosition() = 0;
  virtual int GetStartColumn() = 0;
  virtual int GetEndColumn() = 0;
};

class CefV8Value : public virtual CefBaseRefCounted {
 public:
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateDate(CefBaseTime date);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // Objects, arrays and functions need a current context (null otherwise). A negative array
  // length counts as 0.
  static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                            CefRefPtr<CefV8Interceptor> interceptor);
  static CefRefPtr<CefV8Value> CreateArray(int length);
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

  // False for an object whose context has been released.
  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsDate() = 0;
  virtual bool IsString() = 0;
  // True for plain objects, arrays and functions; false for dates.
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;
  // Objects: the very same object. Other values: same kind and equal value.
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefBaseTime GetDateValue() = 0;
  virtual CefString GetStringValue() = 0;

  // Objects only. The exception of the last ExecuteFunction on this value, if any.
  virtual bool IsUserCreated() = 0;
  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
  // With rethrow set, an exception of ExecuteFunction also propagates to the script (or handler call)
  // that is running this one.
  virtual bool WillRethrowExceptions() = 0;
  virtual bool SetRethrowExceptions(bool rethrow) = 0;

  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  // Undefined for a missing member; null for a value that is not a valid object.
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  // False for a read-only member, an invalid value or a value that is not a valid object.
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  // The enumerable own keys: array indices ascending, then the other keys in insertion order.
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;

  virtual int GetArrayLength() = 0;
  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;

  // Calls the function in the current context; null when it threw (see GetException) or could not
  // be called. |object| is the receiver (the global object when null).
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) = 0;
  // The same, with |context| entered for the call.
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> object,
                                                           const CefV8ValueList& arguments) = 0;
};
