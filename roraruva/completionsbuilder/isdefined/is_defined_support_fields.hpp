// Typed stores into the fields of _CIsDefinedSupport, for its constructor and
// for state restore.  Each returns 0, or -1 with a TypeError set (the field
// keeps its old value then).
#pragma once

#include <Python.h>

#include "frame/classes.hpp"
#include "frame/typed_fields.hpp"

namespace roraruva::completionsbuilder {

// CInferenceEngine or None.
inline int SetEngine(CIsDefinedSupportObject *self, PyObject *value) {
  return StoreInstance(self->_fEngine, value, contract.CInferenceEngine);
}
// CLocationCache or None.
inline int SetLocCache(CIsDefinedSupportObject *self, PyObject *value) {
  return StoreInstance(self->_fLocCache, value, contract.CLocationCache);
}
// list or None.
inline int SetInfoFilterList(CIsDefinedSupportObject *self, PyObject *value) {
  return StoreList(self->_fInfoFilterList, value);
}

}  // namespace roraruva::completionsbuilder
