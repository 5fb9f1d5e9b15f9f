// Reading names and scope names given as str or bytes.
//
// Names reach the symbol functions as str (scope names, most names) or as
// bytes (payloads of info bytes, type hints).  Every test these functions
// make is on ASCII bytes, so they work on the UTF-8 form of either, and the
// names they build are always str.
#pragma once

#include <Python.h>

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace siblings::symbolinfo {

// 1 with `*out` viewing the UTF-8 form of `o` (str or bytes), 0 for None,
// -1 with a TypeError naming `function` for anything else.  The view lives
// as long as `o`.
inline int ReadNameText(PyObject *o, const char *function, std::string_view *out) {
  if (o == Py_None) return 0;
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) return -1;
    *out = std::string_view(data, static_cast<size_t>(size));
    return 1;
  }
  if (PyBytes_Check(o)) {
    *out = std::string_view(PyBytes_AS_STRING(o), static_cast<size_t>(PyBytes_GET_SIZE(o)));
    return 1;
  }
  PyErr_Format(PyExc_TypeError, "%s() needs a str or bytes name, not %.200s", function,
               Py_TYPE(o)->tp_name);
  return -1;
}

// A new str from UTF-8 text (UnicodeDecodeError for invalid bytes).
inline PyObject *NewStr(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

// A new str from UTF-8 pieces joined end to end.
inline PyObject *NewStrJoined(std::initializer_list<std::string_view> pieces) {
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  char *buffer = static_cast<char *>(PyMem_Malloc(total + 1));
  if (buffer == nullptr) return PyErr_NoMemory();
  size_t at = 0;
  for (std::string_view piece : pieces) {
    if (!piece.empty()) memcpy(buffer + at, piece.data(), piece.size());
    at += piece.size();
  }
  PyObject *result = NewStr(std::string_view(buffer, total));
  PyMem_Free(buffer);
  return result;
}

// `text` as a str: `original` itself when it is an exact str holding the
// whole of it, else a new str.
inline PyObject *StrOf(PyObject *original, std::string_view whole, std::string_view text) {
  if (PyUnicode_CheckExact(original) && text.size() == whole.size()) return Py_NewRef(original);
  return NewStr(text);
}

}  // namespace siblings::symbolinfo
