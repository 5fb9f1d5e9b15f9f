// Binary contract of roraruva._fastaccess: the logger, the non-nested search
// record and class, the string-literal skipper and the clock variable.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

// State of one non-nested search.
struct tNonNestedStruct {
  const char *text;     // NUL-terminated UTF-8 text, or null: no search
  const char *to_find;  // the bytes searched for
  Py_ssize_t to_find_len;
  char first_byte;      // to_find[0], set only when to_find_len != 0
  Py_ssize_t pos;       // next byte offset to examine
  Py_ssize_t end;       // exclusive end offset
  int depth;            // bracket depth at pos; may go negative
};

struct CLoggerObject;

struct CLoggerVTable {
  // 1 when messages at `level` are handed on; -2 with an exception set.
  int (*IsEnabledFor)(CLoggerObject *self, int level);
  // Each hands `s` and `args` on; returns the sink's result.
  PyObject *(*Log1)(CLoggerObject *self, PyObject *s, PyObject *args, int skip_dispatch);
  PyObject *(*Log2)(CLoggerObject *self, PyObject *s, PyObject *args, int skip_dispatch);
  PyObject *(*Log3)(CLoggerObject *self, PyObject *s, PyObject *args, int skip_dispatch);
};

struct CLoggerObject {
  PyObject_HEAD
  CLoggerVTable *__pyx_vtab;
  PyObject *fSink;  // callable(level, s, args) or None
};

struct CNonNestedSearchObject {
  PyObject_HEAD
  tNonNestedStruct fSearch;
  PyObject *fBytesText;  // the bytes searched, or None
  PyObject *fStrText;    // the str searched, or None
  PyObject *fToFind;     // the pattern, held for the life of the search
};

// Offset just after the string literal whose opening quote is at `pos`;
// -2 with an exception set.
RORARUVA_CAPI_FUNCTION(_FindStringEndNonNested, Py_ssize_t,
                       (roraruva::contract::tNonNestedStruct *, Py_ssize_t));
// The clock callable: no arguments, returns seconds as a float.
RORARUVA_CAPI_VARIABLE_KEYED(TimeFunc, "__TimeFunc", PyObject *);

}  // namespace roraruva::contract
