// Calls: attribute reads and method calls by interned name (RORARUVA_NAME),
// and calls of a callable with positional arguments.
//
// An interned name is null only when making it failed, with MemoryError
// set; these helpers then fail the same way instead of handing the null on.
#pragma once

#include <Python.h>

namespace roraruva::completionsbuilder {

// `o.<interned_name>`.  New reference, or null with the exception set.
inline PyObject *GetAttr(PyObject *o, PyObject *interned_name) {
  return interned_name != nullptr ? PyObject_GetAttr(o, interned_name) : nullptr;
}

// `o.<interned_name>(args...)`: ordinary attribute lookup on `o` (so an
// interpreter-level redefinition is found), then a call with positional
// arguments (no bound method is made).  New reference, or null with the
// exception set.
template <class... Args>
PyObject *CallMethod(PyObject *o, PyObject *interned_name, Args... args) {
  if (interned_name == nullptr) return nullptr;
  PyObject *stack[] = {o, args...};
  return PyObject_VectorcallMethod(interned_name, stack, sizeof...(Args) + 1, nullptr);
}

// `f(args...)` with positional arguments.  New reference, or null with the
// exception set.
template <class... Args>
PyObject *Call(PyObject *f, Args... args) {
  if constexpr (sizeof...(Args) == 0) {
    return PyObject_CallNoArgs(f);
  } else {
    PyObject *stack[] = {args...};
    return PyObject_Vectorcall(f, stack, sizeof...(Args), nullptr);
  }
}

}  // namespace roraruva::completionsbuilder
