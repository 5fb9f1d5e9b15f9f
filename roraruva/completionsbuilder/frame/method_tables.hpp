// Tables of interpreter-callable functions and methods, and binding them
// into a module or a class.
#pragma once

#include <Python.h>

#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

// The calling convention of every function the module writes (see args.hpp).
inline constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// A fast-call function (self, args, nargs, kwnames) as a table entry.
template <class Fn>
PyCFunction AsCFunction(Fn fn) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// Stores `def` in the class's dict as a method (a class method for
// METH_CLASS), replacing an entry of the same name, and invalidates the
// class's attribute cache.  0, or -1 with the exception set.
inline int SetMethod(PyTypeObject *type, PyMethodDef *def) {
  PyRef descr = PyRef::steal((def->ml_flags & METH_CLASS)
                                                     ? PyDescr_NewClassMethod(type, def)
                                                     : PyDescr_NewMethod(type, def));
  if (!descr || PyDict_SetItemString(type->tp_dict, def->ml_name, descr.get()) < 0) return -1;
  PyType_Modified(type);
  return 0;
}

// SetMethod for each entry of `table` (ended by a zeroed entry).
inline int SetMethods(PyTypeObject *type, PyMethodDef *table) {
  for (PyMethodDef *def = table; def->ml_name != nullptr; ++def) {
    if (SetMethod(type, def) < 0) return -1;
  }
  return 0;
}

// Adds each function of `table` (ended by a zeroed entry) to the module
// namespace, its __module__ being the module's name.  0, or -1 with the
// exception set.
inline int AddModuleFunctions(PyObject *module, PyMethodDef *table) {
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  for (PyMethodDef *def = table; def->ml_name != nullptr; ++def) {
    PyRef fn = PyRef::steal(PyCFunction_NewEx(def, module, module_name.get()));
    if (!fn || PyModule_AddObjectRef(module, def->ml_name, fn.get()) < 0) return -1;
  }
  return 0;
}

}  // namespace roraruva::completionsbuilder
