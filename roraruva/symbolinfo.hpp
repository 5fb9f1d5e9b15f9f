// Native forms of the symbol-information helpers shared with the engine's
// symbol-information module: kind tests, the kind of one info-bytes entry,
// scope-name tests, the step over nested source text, and the two thin
// operations on the location cache and on kind filters.
//
// They sit in the inner loops of scope scanning, so they are inline, read
// the bound constants through `contract` and allocate nothing.
#pragma once

#include <Python.h>

#include "roraruva/completionsbuilder/frame/bound_contract.hpp"
#include "roraruva/completionsbuilder/runtime/errors.hpp"

namespace roraruva::completionsbuilder {

// True for the definition kinds: function, method and unbound method.
inline bool IsDefKind(char kind) noexcept {
  return kind == *contract.kFunctionKind || kind == *contract.kMethodKind ||
         kind == *contract.kUnboundMethodKind;
}

// The kind character of one entry: the byte after a leading ":", or the
// plain-equivalence kind when there is none.  `ibytes_ptr` is NUL-terminated.
// Cannot fail; 0 is reserved as the error value of kind-returning operations.
inline char GetInfoBytesKind(const char *ibytes_ptr) noexcept {
  if (ibytes_ptr[0] == ':' && ibytes_ptr[1] != '\0') return ibytes_ptr[1];
  return *contract.kPlainEquivKind;
}

// 1 when `scope` has length 0 (the module scope), 0 otherwise; -2 with the
// exception set when its length cannot be taken (None included).
inline int IsTopLevelModuleScope(PyObject *scope) {
  if (PyUnicode_CheckExact(scope)) return PyUnicode_GET_LENGTH(scope) == 0;
  const Py_ssize_t len = PyObject_Size(scope);
  if (len < 0) return -2;
  return len == 0;
}

// 1 when the str `scope` ends with the def-line ending (or with any member of
// it, should the constant be a tuple, as str.endswith does); 0 otherwise; -2
// with the exception set.
inline int IsDefLineScope(PyObject *scope) {
  if (scope == Py_None) {
    RaiseNoneAttribute("endswith");
    return -2;
  }
  PyObject *suffix = *contract._kDotLineScopeName;  // borrowed: the sibling's constant
  if (PyUnicode_Check(suffix)) {
    const Py_ssize_t r = PyUnicode_Tailmatch(scope, suffix, 0, PY_SSIZE_T_MAX, +1);
    return r < 0 ? -2 : static_cast<int>(r);
  }
  if (!PyTuple_Check(suffix)) {
    PyErr_Format(PyExc_TypeError, "endswith first arg must be str or a tuple of str, not %.100s",
                 Py_TYPE(suffix)->tp_name);
    return -2;
  }
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(suffix); ++i) {
    PyObject *item = PyTuple_GET_ITEM(suffix, i);
    if (!PyUnicode_Check(item)) {
      PyErr_Format(PyExc_TypeError, "tuple for endswith must only contain str, not %.100s",
                   Py_TYPE(item)->tp_name);
      return -2;
    }
    const Py_ssize_t r = PyUnicode_Tailmatch(scope, item, 0, PY_SSIZE_T_MAX, +1);
    if (r != 0) return r < 0 ? -2 : 1;
  }
  return 0;
}

// 1 when len(maybe_parent) + len(def-line ending) == len(def_line_scope), in
// characters; only the lengths are compared.  The caller knows that
// `def_line_scope` starts with `maybe_parent` and ends with the def-line
// ending.  -2 with the exception set (a None length among them).
inline int IsParentOfDefLineScope(PyObject *maybe_parent, PyObject *def_line_scope) {
  const Py_ssize_t parent_len = PyObject_Size(maybe_parent);
  if (parent_len < 0) return -2;
  const Py_ssize_t ending_len = PyObject_Size(*contract._kDotLineScopeName);
  if (ending_len < 0) return -2;
  const Py_ssize_t scope_len = PyObject_Size(def_line_scope);
  if (scope_len < 0) return -2;
  return parent_len + ending_len == scope_len;
}

// Index one past the item that starts at `pos` in utf8_ptr[0:end_pos): a
// bracketed group or a string literal (handed to the symbol-information
// module), or else a single byte.  -1 when no item starts there; -1 with the
// exception set when the nested scan fails.
inline Py_ssize_t NextNonNestedUtf8PtrIndex(const char *utf8_ptr, Py_ssize_t pos,
                                            Py_ssize_t end_pos) {
  if (pos < 0 || pos >= end_pos) return -1;
  switch (utf8_ptr[pos]) {
    case '"':
    case '\'':
    case '(':
    case '[':
    case '{':
      return contract._NonInlineNextNonNestedUtf8PtrIndex(utf8_ptr, pos, end_pos);
    default:
      return pos + 1;
  }
}

// The cache's built-in location, computed by the cache itself on first use.
// New reference, or null with the exception set.
inline PyObject *GetBuiltinLoc(ct::CLocationCacheObject *cache) {
  if (cache->fBuiltinLoc == nullptr || cache->fBuiltinLoc == Py_None) {
    const PyRef ignored = PyRef::steal(Ops(cache)->_ComputeBuiltinLoc(cache));
    if (!ignored) return nullptr;
  }
  return Py_NewRef(cache->fBuiltinLoc != nullptr ? cache->fBuiltinLoc : Py_None);
}

// The filter's verdict for `kind`: one read of its table, indexed by the
// kind's code as an unsigned byte so that every byte value is in range.
inline bool KindMatches(const ct::CKindFilterObject *filter, char kind) noexcept {
  return filter->fTable[static_cast<unsigned char>(kind)] != 0;
}

}  // namespace roraruva::completionsbuilder
