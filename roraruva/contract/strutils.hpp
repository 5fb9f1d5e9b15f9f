// Binary contract of roraruva.strutils.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

// The name as a str: itself for str, the UTF-8 decoding of bytes, str(obj)
// otherwise.  New reference, or null with an exception set.
RORARUVA_CAPI_FUNCTION(AsStr, PyObject *, (PyObject *));
// Concatenates the non-None arguments (trailing ones may be None): str when
// all are str, otherwise bytes.
RORARUVA_CAPI_FUNCTION(Utf8Concat5, PyObject *,
                       (PyObject *, PyObject *, PyObject *, PyObject *, PyObject *));
// 1 when the byte begins a UTF-8 character, 0 for a continuation byte; -2
// with an exception set.
RORARUVA_CAPI_FUNCTION(IsUtf8LeadByte, int, (unsigned char));
// Code point of the UTF-8 sequence at `pos` (invalid or truncated sequences
// decode as U+FFFD); (Py_UCS4)-1 with an exception set on failure.
RORARUVA_CAPI_FUNCTION(_NonInlineUcs4CharAtUtf8Pos, Py_UCS4, (const char *, Py_ssize_t, Py_ssize_t));

}  // namespace roraruva::contract
