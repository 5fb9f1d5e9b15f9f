// IsUtf8LeadByte and _NonInlineUcs4CharAtUtf8Pos: reading characters out of
// UTF-8 text by byte position.
#include <Python.h>

#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/strutils.hpp"
#include "sibling_support.hpp"
#include "module.hpp"

namespace siblings::strutils {
namespace {

namespace capi = roraruva::capi;
namespace ct = roraruva::contract;

// U+FFFD, the Unicode replacement character.
constexpr Py_UCS4 kReplacement = 0xFFFD;

// A continuation byte has the top bits 10; for example, 0xA9 & 0xC0 is 0x80.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Returns 1 for ASCII and lead bytes, 0 for continuation bytes, and -2 when FaultPoint reports
// failure, so C callers must check for a negative value.
int IsUtf8LeadByte(unsigned char b) {
  if (FaultPoint("strutils.IsUtf8LeadByte") < 0) return -2;
  return !IsContinuation(b);
}

// The code point of the sequence at `pos`.  Invalid, overlong, surrogate
// and truncated sequences (also one cut short by `end_pos`) decode as
// U+FFFD.  (Py_UCS4)-1 with an exception set when `pos` is outside the text.
Py_UCS4 NonInlineUcs4CharAtUtf8Pos(const char *text, Py_ssize_t pos, Py_ssize_t end_pos) {
  if (FaultPoint("strutils._NonInlineUcs4CharAtUtf8Pos") < 0) return static_cast<Py_UCS4>(-1);
  // Requiring pos < end_pos also turns down an empty range, where end_pos is 0 or equals pos.
  if (text == nullptr || pos < 0 || pos >= end_pos) {
    PyErr_Format(PyExc_ValueError, "_NonInlineUcs4CharAtUtf8Pos(): position %zd outside 0 to %zd",
                 pos, end_pos);
    return static_cast<Py_UCS4>(-1);
  }
  const auto *p = reinterpret_cast<const unsigned char *>(text) + pos;
  const unsigned char lead = p[0];
  if (lead < 0x80) return lead;
  // The sequence length, the payload bits of the lead byte and the smallest
  // code point that needs that many bytes (anything less is overlong).
  struct Form {
    int length;
    unsigned char payload_mask;
    Py_UCS4 smallest;
  };
  Form form;
  // 0xC0 and 0xC1 are not accepted because they could only start overlong two-byte forms; 0xF5 to
  // 0xFF would go past U+10FFFF; a lone continuation byte 0x80 to 0xBF also falls through to
  // U+FFFD.
  if (lead >= 0xC2 && lead <= 0xDF) {
    form = {2, 0x1F, 0x80};
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    form = {3, 0x0F, 0x800};
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    form = {4, 0x07, 0x10000};
  } else {
    return kReplacement;
  }
  const int length = form.length;
  Py_UCS4 code = lead & form.payload_mask;
  // Length is checked before any continuation byte is read, so decoding never reads at or past
  // end_pos.
  if (end_pos - pos < length) return kReplacement;
  for (int i = 1; i < length; ++i) {
    if (!IsContinuation(p[i])) return kReplacement;
    // Each continuation byte adds 6 payload bits; for E2 82 AC the code goes 0x2, then 0x82, then
    // 0x20AC.
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Examples of what is turned down here: E0 80 80 yields 0, below 0x800 (overlong); F4 90 80 80
  // yields 0x110000 (too large); ED A0 80 yields 0xD800 (surrogate).
  if (code < form.smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
  return code;
}

PyObject *CallIsUtf8LeadByte(PyObject *, PyObject *arg) {
  long value = PyLong_AsLong(arg);
  // -1 is also a valid input, so only a pending exception marks a failed conversion.
  if (value == -1 && PyErr_Occurred()) return nullptr;
  if (value < -128 || value > 255) {
    PyErr_SetString(PyExc_OverflowError, "value out of range for a byte");
    return nullptr;
  }
  // Values from -128 to -1 are accepted as signed bytes and wrap around: -1 becomes 0xFF and -128
  // becomes 0x80.
  int r = IsUtf8LeadByte(static_cast<unsigned char>(value));
  return r < 0 ? nullptr : PyBool_FromLong(r);
}

PyObject *CallUcs4CharAt(PyObject *, PyObject *args) {
  Py_buffer buffer;
  Py_ssize_t pos = 0, end_pos = 0;
  // "y*" fills a buffer view that must be released; the code below releases it on both the error
  // and the decode paths.
  if (!PyArg_ParseTuple(args, "y*nn:_NonInlineUcs4CharAtUtf8Pos", &buffer, &pos, &end_pos)) {
    return nullptr;
  }
  Py_UCS4 code = static_cast<Py_UCS4>(-1);
  // The decoder checks only pos against end_pos, so end_pos is checked against the real buffer
  // length here.
  if (end_pos > buffer.len) {
    PyErr_Format(PyExc_ValueError,
                 "_NonInlineUcs4CharAtUtf8Pos(): end_pos %zd beyond the buffer (%zd bytes)", end_pos,
                 buffer.len);
  } else {
    code = NonInlineUcs4CharAtUtf8Pos(static_cast<const char *>(buffer.buf), pos, end_pos);
  }
  PyBuffer_Release(&buffer);
  // (Py_UCS4)-1 is never a decoded result, but the pending exception is what confirms failure.
  if (code == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return nullptr;
  return PyLong_FromUnsignedLong(code);
}

PyMethodDef kFunctions[] = {
    {"IsUtf8LeadByte", CallIsUtf8LeadByte, METH_O,
     "Whether the byte begins a UTF-8 character (is not a continuation byte)."},
    {"_NonInlineUcs4CharAtUtf8Pos", CallUcs4CharAt, METH_VARARGS,
     "_NonInlineUcs4CharAtUtf8Pos(utf8_ptr, pos, end_pos)\n--\n\n"
     "The code point of the UTF-8 sequence at pos (U+FFFD when invalid)."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Same order as the str conversions: C exports first, then the Python functions.
int AddUtf8Decoding(PyObject *module) {
  if (capi::ExportFunction<ct::IsUtf8LeadByte_capi>(module, IsUtf8LeadByte) < 0 ||
      capi::ExportFunction<ct::_NonInlineUcs4CharAtUtf8Pos_capi>(module,
                                                                NonInlineUcs4CharAtUtf8Pos) < 0) {
    return -1;
  }
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::strutils
