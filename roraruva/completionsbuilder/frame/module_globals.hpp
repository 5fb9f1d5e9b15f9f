// Module-level values created once by the exec step and only read afterwards,
// and the lookup of the globals that methods use by name at run time.
#pragma once

#include <Python.h>

#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

struct ModuleGlobals {
  PyObject *module;               // the module object (borrowed; lives for the process)
  // Values built by the module body.
  PyObject *kBuiltinDomainNames;  // set of eight domain words; kept out of the namespace
  PyObject *kInvalidVisibleFromKey;  // the tuple (None, "invalid")
};

inline ModuleGlobals globals{};

// The module's current binding of `name` (interned), found as a global name
// of the module's own code is found at run time: in the module namespace,
// then in the builtins.  Held, or empty with the exception set (NameError
// "name 'symbolinfo' is not defined" when it is bound nowhere).
inline PyRef ModuleGlobal(PyObject *name) {
  if (name == nullptr) return {};
  if (globals.module != nullptr) {
    PyObject *found = PyDict_GetItemWithError(PyModule_GetDict(globals.module), name);
    if (found != nullptr) return PyRef::borrow(found);
    if (PyErr_Occurred()) return {};
  }
  PyObject *found = PyDict_GetItemWithError(PyEval_GetBuiltins(), name);
  if (found != nullptr) return PyRef::borrow(found);
  if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  return {};
}

}  // namespace roraruva::completionsbuilder
