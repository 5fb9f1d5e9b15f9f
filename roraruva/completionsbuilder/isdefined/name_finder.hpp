// CSingleScopeNameFinder's direct operations and their redefinition rule,
// shared by the file of the operations and the file of its interpreter
// methods.
#pragma once

#include <Python.h>

#include "frame/classes.hpp"

namespace roraruva::completionsbuilder::name_finder {

using ct::CScopeInfoObject;

// ---- direct operations, in table order -------------------------------------
// With `skip_dispatch` 0 a redefinition in an interpreter-level subclass is
// called instead; the interpreter forms pass 1.

PyObject *Find(CSingleScopeNameFinderObject *self, CScopeInfoObject *info, PyObject *inst_names,
               PyObject *ctx, int skip_dispatch);
PyObject *MaybeAddSingleName(CSingleScopeNameFinderObject *self, CScopeInfoObject *info,
                             PyObject *name, PyObject *compound_ibytes, PyObject *scope,
                             PyObject *ctx, int skip_dispatch);
// 1 or 0; -2 with an exception set.
int IsFromFutureImportName(CSingleScopeNameFinderObject *self, PyObject *ibytes,
                           int skip_dispatch);

// The constructor (tp_init).
int Init(PyObject *self, PyObject *args, PyObject *kwargs);

// 1 when `self` belongs to a subclass whose method resolution finds, for
// `method_name` (interned; null when making it failed), something other
// than this class's own method; 0 otherwise; -1 with MemoryError set.  Only
// borrowed lookups through the types' attribute caches: no allocation.  The
// redefinition is then called by name (CallMethod), as the interpreter
// would call it.
inline int IsRedefined(CSingleScopeNameFinderObject *self, PyObject *method_name) {
  PyTypeObject *type = Py_TYPE(self);
  if (type == &CSingleScopeNameFinderType) return 0;
  if (method_name == nullptr) return -1;
  PyObject *found = _PyType_Lookup(type, method_name);
  return found != nullptr && found != _PyType_Lookup(&CSingleScopeNameFinderType, method_name);
}

}  // namespace roraruva::completionsbuilder::name_finder
