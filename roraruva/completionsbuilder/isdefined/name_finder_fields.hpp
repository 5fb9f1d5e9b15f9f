// Typed stores into the fields of CSingleScopeNameFinder, for its constructor
// and for state restore.  Each returns 0, or -1 with the exception set (the
// field keeps its old value then).  Boolean fields take the truth value of
// the object given.
#pragma once

#include <Python.h>

#include "frame/classes.hpp"
#include "frame/typed_fields.hpp"

namespace roraruva::completionsbuilder {

// CInferenceEngine or None.
inline int SetEngine(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreInstance(self->_fEngine, value, contract.CInferenceEngine);
}
// set or None, each.
inline int SetNamesUsed(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreSet(self->fNamesUsed, value);
}
inline int SetDefinedNames(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreSet(self->fDefinedNames, value);
}
inline int SetFromFutureNames(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreSet(self->fFromFutureNames, value);
}
// list or None.
inline int SetNamesForKind(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreList(self->_fNamesForKind, value);
}
inline int SetIncludeDotted(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreTruth(self->_fIncludeDotted, value);
}
inline int SetIncludeSubscripted(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreTruth(self->_fIncludeSubscripted, value);
}
inline int SetIncludePrivate(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreTruth(self->_fIncludePrivate, value);
}
// set or None.
inline int SetNamesToSkip(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreSet(self->_fNamesToSkip, value);
}
// _CIsDefinedSupport (or a subclass) or None.
inline int SetIsDefinedSupport(CSingleScopeNameFinderObject *self, PyObject *value) {
  return StoreInstance(self->_fIsDefinedSupport, value, &CIsDefinedSupportType);
}

}  // namespace roraruva::completionsbuilder
