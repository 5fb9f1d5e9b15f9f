// Native forms of the fast-access helpers shared with the engine's
// fast-access module: byte-string containment, the ASCII character tests,
// the double <-> 64-bit pattern conversions, the clock and deadline test, the
// location identity test, and the non-nested search (finding bytes in
// source text at bracket depth 0, outside string literals).
//
// They read the bound `contract` record: the clock variable and the sibling's
// string-literal skipper.
#pragma once

#include <Python.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "roraruva/completionsbuilder/frame/bound_contract.hpp"
#include "roraruva/strutils.hpp"

namespace roraruva::fastaccess {

using completionsbuilder::contract;
namespace ct = roraruva::contract;

static_assert(sizeof(double) == sizeof(unsigned long long), "doubles must be 64 bits wide");

// True when the NUL-terminated `sub` occurs in the NUL-terminated `whole`.
inline bool StrInStr(const char *sub, const char *whole) noexcept {
  return strstr(whole, sub) != nullptr;
}

// The C locale's classes of a byte; bytes of 128 and up (negative `c`) are in
// neither class.
inline bool IsAlnum(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 && strutils::IsAsciiAlnum(b);
}
inline bool IsDigit(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 && strutils::IsAsciiDigit(b);
}

// ---- bit conversions -------------------------------------------------------

inline unsigned long long ULongLongValueForDoubleBits(double f) noexcept {
  return std::bit_cast<unsigned long long>(f);
}
inline double DoubleValueForULongLongBits(unsigned long long l) noexcept {
  return std::bit_cast<double>(l);
}
// The double whose pattern is the low 64 bits of the integer `l` (negative
// integers in two's complement).  -1.0 with an exception set.
inline double DoubleValueForPyIntBits(PyObject *l) {
  const unsigned long long bits = PyLong_AsUnsignedLongLongMask(l);
  if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return -1.0;
  return DoubleValueForULongLongBits(bits);
}

// ---- time ------------------------------------------------------------------

// The current time in seconds, from the fast-access module's clock callable.
// -1.0 with an exception set.
inline double GetNowTime() {
  // Held for the call: the clock may replace the variable while it runs.
  const PyRef clock = PyRef::borrow(*contract.TimeFunc);
  if (!clock) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not callable");
    return -1.0;
  }
  const PyRef now = PyRef::steal(PyObject_CallNoArgs(clock.get()));
  if (!now) return -1.0;
  return PyFloat_AsDouble(now.get());
}

// 1 when the current time is at or past `end_time`, 0 before; -2 with an
// exception set.
inline int OutOfTime(double end_time) {
  const double now = GetNowTime();
  if (now == -1.0 && PyErr_Occurred()) return -2;
  return now >= end_time;
}

// ---- locations -------------------------------------------------------------

// Locations are canonical objects: the same location is the same object.
inline bool LocationsEqual(PyObject *loc1, PyObject *loc2) noexcept { return loc1 == loc2; }

// ---- non-nested search -----------------------------------------------------

// Sets `s` up to search `text` (NUL-terminated, or null for an empty search)
// for the bytes of `to_find` from byte offset `start` up to `end`.  The
// record points into `to_find` and `text` without counting references: the
// caller keeps both alive for the life of the search.
//
// `start` and `end` must lie within the text (up to its NUL): AssertionError
// when assertions are enabled; with assertions disabled they are clamped to
// the text instead, so that no later read can run past it.  An empty
// pattern makes an empty search.  0, or -1 with an exception set; a failed
// set-up leaves an empty search behind.
inline int InitNonNestedStruct(ct::tNonNestedStruct *s, const char *text, PyObject *to_find,
                               Py_ssize_t start, Py_ssize_t end) {
  *s = ct::tNonNestedStruct{};
  if (text != nullptr) {
    const auto len = static_cast<Py_ssize_t>(strlen(text));
    if (!Py_OptimizeFlag) {
      if (start < 0 || start > len || end < 0 || end > len) {
        PyErr_SetNone(PyExc_AssertionError);
        return -1;
      }
    } else {
      start = std::clamp<Py_ssize_t>(start, 0, len);
      end = std::clamp<Py_ssize_t>(end, 0, len);
    }
  }
  if (!PyBytes_Check(to_find)) {
    PyErr_Format(PyExc_TypeError, "expected bytes, %.200s found", Py_TYPE(to_find)->tp_name);
    return -1;
  }
  s->text = text;
  s->to_find = PyBytes_AS_STRING(to_find);
  s->to_find_len = PyBytes_GET_SIZE(to_find);
  if (s->to_find_len == 0) {
    s->end = 0;
  } else {
    s->first_byte = s->to_find[0];
    s->end = end;
  }
  s->pos = start;
  s->depth = 0;
  return 0;
}

// The byte offset of the next occurrence of the pattern at bracket depth 0
// and outside string literals; -1 when there is none, -2 with an exception
// set.  Each byte is examined once; string literals are skipped by the
// fast-access module.  The match test comes before the bracket and quote
// handling, so a bracket or a quote can itself be searched for.
inline Py_ssize_t FindNextNonNestedStruct(ct::tNonNestedStruct *s) {
  if (s->text == nullptr) return -1;
  while (s->pos < s->end) {
    const Py_ssize_t p = s->pos;
    const char c = s->text[p];
    s->pos = p + 1;
    if (s->depth == 0 && c == s->first_byte) {
      if (s->to_find_len == 1) return p;
      if (s->to_find_len <= s->end - p && memcmp(s->text + p, s->to_find, s->to_find_len) == 0) {
        s->pos = p + s->to_find_len;
        return p;
      }
    }
    switch (c) {
      case '"':
      case '\'': {
        const Py_ssize_t q = contract._FindStringEndNonNested(s, p);
        if (q == -2) return -2;
        s->pos = std::max(q, p + 1);
        break;
      }
      // The depth saturates instead of overflowing on absurdly deep text.
      case '(':
      case '[':
      case '{':
        if (s->depth != INT_MAX) ++s->depth;
        break;
      case ')':
      case ']':
      case '}':
        if (s->depth != INT_MIN) --s->depth;
        break;
      default:
        break;
    }
  }
  return -1;
}

}  // namespace roraruva::fastaccess
