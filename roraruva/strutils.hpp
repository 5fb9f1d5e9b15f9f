// Native forms of the UTF-8 text helpers shared with the engine's string
// utilities: the code at an index, concatenation, a string's UTF-8 bytes,
// moving a byte position by whole characters, reading and classifying the
// character at a byte position, and finding a byte.
//
// Positions are byte offsets into UTF-8 text; -1 stands for "before the
// start" and `end_pos` for "past the end".  These sit in scanning loops, so
// they are inline, take byte pointers and plain integers, answer the ASCII
// case (a byte below 128) without a call, and leave only multi-byte
// characters to the sibling's out-of-line code, reached through `contract`.
//
// The caller guarantees that [0, end_pos) lies inside the buffer; bytes
// outside that range are never read, whatever `pos` is.
#pragma once

#include <Python.h>

#include <cstring>

#include "roraruva/completionsbuilder/frame/bound_contract.hpp"

namespace roraruva::strutils {

using completionsbuilder::contract;

// ---- ASCII classes ---------------------------------------------------------
// The classes of the C locale, written out so that the answer does not
// depend on the locale the process runs in.

constexpr bool IsAsciiSpace(unsigned char b) noexcept {
  return b == ' ' || (b >= '\t' && b <= '\r');
}
constexpr bool IsAsciiDigit(unsigned char b) noexcept { return b >= '0' && b <= '9'; }
constexpr bool IsAsciiAlpha(unsigned char b) noexcept {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
constexpr bool IsAsciiAlnum(unsigned char b) noexcept { return IsAsciiDigit(b) || IsAsciiAlpha(b); }

// ---- characters and strings ------------------------------------------------

// The code of the character at index `i` of a str, or the value of the byte
// at index `i` of a bytes object; a negative `i` counts from the end.  A
// bytes subclass, a str subclass, None or any other type is refused.  -1
// with an exception set.
inline long OrdAt(PyObject *s, Py_ssize_t i) {
  if (PyBytes_Check(s)) {
    if (!PyBytes_CheckExact(s)) {
      PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", "bytes", Py_TYPE(s)->tp_name);
      return -1;
    }
    const Py_ssize_t n = PyBytes_GET_SIZE(s);
    if (i < 0) i += n;
    if (i < 0 || i >= n) {
      PyErr_SetString(PyExc_IndexError, "index out of range");
      return -1;
    }
    return static_cast<unsigned char>(PyBytes_AS_STRING(s)[i]);
  }
  if (!PyUnicode_CheckExact(s)) {
    PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", "unicode", Py_TYPE(s)->tp_name);
    return -1;
  }
  if (PyUnicode_READY(s) < 0) return -1;
  const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  if (i < 0) i += n;
  if (i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, "string index out of range");
    return -1;
  }
  return static_cast<long>(PyUnicode_READ_CHAR(s, i));
}

// Concatenations of two to four str or bytes objects, made by the sibling's
// five-way concatenation with the missing ones None.  New reference, or null
// with an exception set.
inline PyObject *Utf8Concat2(PyObject *s0, PyObject *s1) {
  return contract.Utf8Concat5(s0, s1, Py_None, Py_None, Py_None);
}
inline PyObject *Utf8Concat3(PyObject *s0, PyObject *s1, PyObject *s2) {
  return contract.Utf8Concat5(s0, s1, s2, Py_None, Py_None);
}
inline PyObject *Utf8Concat4(PyObject *s0, PyObject *s1, PyObject *s2, PyObject *s3) {
  return contract.Utf8Concat5(s0, s1, s2, s3, Py_None);
}

// The UTF-8 bytes of `u`, NUL-terminated and owned by `u`: the object's own
// bytes for bytes or bytearray, the string's cached UTF-8 form for a str (no
// copy is made).  Null with an exception set for any other type, None
// included.
inline const char *GetUtf8Ptr(PyObject *u) {
  if (PyBytes_Check(u)) return PyBytes_AS_STRING(u);
  if (PyByteArray_Check(u)) return PyByteArray_AS_STRING(u);
  if (PyUnicode_Check(u)) return PyUnicode_AsUTF8(u);
  PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", "unicode", Py_TYPE(u)->tp_name);
  return nullptr;
}

// ---- byte positions --------------------------------------------------------

// 1 when the byte at `p` continues a character, 0 when it starts one or when
// `p` lies outside [0, end_pos) (the buffer's edges count as character
// boundaries), -1 with an exception set.
inline int IsContinuationAt(const char *utf8_ptr, Py_ssize_t p, Py_ssize_t end_pos) {
  if (p < 0 || p >= end_pos) return 0;
  const auto b = static_cast<unsigned char>(utf8_ptr[p]);
  if (b < 0x80) return 0;
  const int lead = contract.IsUtf8LeadByte(b);
  if (lead == -2 && PyErr_Occurred()) return -1;
  return lead == 0;
}

// The position of the lead byte of the character `diff` characters after
// (before, when `diff` < 0) the character that contains `pos`; -1 when that
// runs off the start, `end_pos` when it runs off the end.  -1 with an
// exception set when the lead-byte test fails.
//
// Outside [0, end_pos) every byte counts as a character of its own, so the
// steps taken there move one position each and are taken all at once: the
// running time is bounded by `end_pos`, whatever `pos` and `diff` are.
inline Py_ssize_t AdjustUtf8Pos(const char *utf8_ptr, Py_ssize_t pos, Py_ssize_t diff,
                                Py_ssize_t end_pos) {
  Py_ssize_t p = pos;
  for (;;) {  // back to the lead byte of the character holding `pos`
    const int cont = IsContinuationAt(utf8_ptr, p, end_pos);
    if (cont < 0) return -1;
    if (cont == 0) break;
    --p;
  }
  if (diff > 0) {
    // Steps that land below both 0 and end_pos: one position each, none of
    // them ends the walk.
    const Py_ssize_t low = end_pos < 0 ? end_pos : 0;
    if (low > PY_SSIZE_T_MIN && p < low - 1) {
      const Py_ssize_t skipped = diff < (low - 1) - p ? diff : (low - 1) - p;
      p += skipped;
      diff -= skipped;
    }
  } else if (diff < 0) {
    // Steps that land at or above both end_pos and 0, likewise.
    const Py_ssize_t high = end_pos > 0 ? end_pos : 0;
    if (p > high) {
      // -diff cannot overflow here: p - high is at most PY_SSIZE_T_MAX.
      const Py_ssize_t skipped = diff > -(p - high) ? -diff : p - high;
      p -= skipped;
      diff += skipped;
    }
  }
  for (Py_ssize_t k = 0; k < diff; ++k) {
    if (p == PY_SSIZE_T_MAX) break;
    ++p;
    for (;;) {
      const int cont = IsContinuationAt(utf8_ptr, p, end_pos);
      if (cont < 0) return -1;
      if (cont == 0) break;
      ++p;
    }
    if (p >= end_pos) break;
  }
  // Counting up towards `diff` keeps the most negative `diff` from overflowing.
  for (Py_ssize_t k = 0; k > diff; --k) {
    if (p == PY_SSIZE_T_MIN) break;
    --p;
    for (;;) {
      const int cont = IsContinuationAt(utf8_ptr, p, end_pos);
      if (cont < 0) return -1;
      if (cont == 0) break;
      --p;
    }
    if (p < 0) break;
  }
  return p;
}

// The code point of the character that starts at `pos`, 0 when `pos` is
// outside [0, end_pos).  (Py_UCS4)-1 with an exception set.
inline Py_UCS4 Ucs4CharAtUtf8Pos(const char *utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos) {
  if (pos < 0 || pos >= end_pos) return 0;
  const auto b = static_cast<unsigned char>(utf8_ptr[pos]);
  if (b < 0x80) return b;
  return contract._NonInlineUcs4CharAtUtf8Pos(utf8_ptr, pos, end_pos);
}

enum class CharClass { kSpace, kDigit, kAlnum };

// The shared shape of the three classifiers: false outside [0, end_pos), the
// C locale's class for an ASCII byte, the interpreter's Unicode class (that
// of str.isspace, str.isdigit, str.isalnum) for a multi-byte character.  1
// or 0; -2 with an exception set.
template <CharClass kClass>
inline int ClassifyAtUtf8Pos(const char *utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos) {
  if (pos < 0 || pos >= end_pos) return 0;
  const auto b = static_cast<unsigned char>(utf8_ptr[pos]);
  if (b < 0x80) {
    if constexpr (kClass == CharClass::kSpace) return IsAsciiSpace(b);
    if constexpr (kClass == CharClass::kDigit) return IsAsciiDigit(b);
    if constexpr (kClass == CharClass::kAlnum) return IsAsciiAlnum(b);
  }
  const Py_UCS4 ch = contract._NonInlineUcs4CharAtUtf8Pos(utf8_ptr, pos, end_pos);
  if (ch == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return -2;
  if constexpr (kClass == CharClass::kSpace) return Py_UNICODE_ISSPACE(ch) != 0;
  if constexpr (kClass == CharClass::kDigit) return Py_UNICODE_ISDIGIT(ch) != 0;
  if constexpr (kClass == CharClass::kAlnum) return Py_UNICODE_ISALNUM(ch) != 0;
}

inline int IsSpaceAtUtf8Pos(const char *utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos) {
  return ClassifyAtUtf8Pos<CharClass::kSpace>(utf8_ptr, pos, end_pos);
}
inline int IsDigitAtUtf8Pos(const char *utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos) {
  return ClassifyAtUtf8Pos<CharClass::kDigit>(utf8_ptr, pos, end_pos);
}
inline int IsAlnumAtUtf8Pos(const char *utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos) {
  return ClassifyAtUtf8Pos<CharClass::kAlnum>(utf8_ptr, pos, end_pos);
}

// ---- finding a byte --------------------------------------------------------

// Index (from the start of `ptr`) of the first byte equal to `c` in
// [start, length), or -1.  A `start` outside [0, length) raises ValueError
// and returns -2.
inline Py_ssize_t PtrFindByte(const char *ptr, Py_ssize_t length, char c, Py_ssize_t start) {
  if (start < 0 || start >= length) {
    PyErr_SetString(PyExc_ValueError, "Invalid start");
    return -2;
  }
  const void *hit = memchr(ptr + start, static_cast<unsigned char>(c),
                           static_cast<size_t>(length - start));
  return hit != nullptr ? static_cast<const char *>(hit) - ptr : -1;
}

// PtrFindByte over the whole of a bytes object (exactly bytes).  -2 with an
// exception set.
inline Py_ssize_t BytesFindByte(PyObject *b, char c, Py_ssize_t start = 0) {
  if (!PyBytes_CheckExact(b)) {
    PyErr_Format(PyExc_TypeError, "expected bytes, %.200s found", Py_TYPE(b)->tp_name);
    return -2;
  }
  return PtrFindByte(PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b), c, start);
}

// ---- interpreter arguments -------------------------------------------------
// Conversions of interpreter values to the parameter types above, with the
// messages the interpreter forms promise.  0, or -1 with an exception set.

// An index-sized integer.
inline int AsSsize(PyObject *o, Py_ssize_t *out) {
  const Py_ssize_t v = PyNumber_AsSsize_t(o, PyExc_OverflowError);
  if (v == -1 && PyErr_Occurred()) return -1;
  *out = v;
  return 0;
}

// A byte: an integer from -128 to 127.
inline int AsByte(PyObject *o, char *out) {
  const long v = PyLong_AsLong(o);
  if (v == -1 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
    PyErr_Clear();
  } else if (v >= -128 && v <= 127) {
    *out = static_cast<char>(v);
    return 0;
  }
  PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
  return -1;
}

// A UTF-8 buffer: bytes (or a subclass) or bytearray, with its length, which
// bounds every read the helpers make from the interpreter.  Other types get
// the interpreter's bytes-conversion TypeError ("expected bytes, str found").
inline int AsBuffer(PyObject *o, const char **ptr, Py_ssize_t *len) {
  if (PyByteArray_Check(o)) {
    *ptr = PyByteArray_AS_STRING(o);
    *len = PyByteArray_GET_SIZE(o);
    return 0;
  }
  char *p = nullptr;
  if (PyBytes_AsStringAndSize(o, &p, len) < 0) return -1;
  *ptr = p;
  return 0;
}

}  // namespace roraruva::strutils
