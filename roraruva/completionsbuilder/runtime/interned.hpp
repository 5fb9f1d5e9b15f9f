// Interned attribute and method names.
//
// RORARUVA_NAME("SubContext") is an interned str made on first use and kept
// for the life of the process (the module is never unloaded), so an
// attribute call costs a dict probe with a pre-hashed key and no string
// work.  It is null only when the first creation failed (MemoryError set).
#pragma once

#include <Python.h>

#define RORARUVA_NAME(text)                                      \
  ([]() noexcept -> PyObject * {                                 \
    static PyObject *interned = PyUnicode_InternFromString(text); \
    return interned;                                             \
  }())
