// Typed stores into the fields of CCompletionsBuilder, for its constructor,
// its operations and state restore.  Each returns 0, or -1 with the
// exception set (the field keeps its old value then).  Boolean fields take
// the truth value of the object given.
#pragma once

#include <Python.h>

#include "frame/classes.hpp"
#include "frame/typed_fields.hpp"

namespace roraruva::completionsbuilder {

// CInferenceEngine or None.
inline int SetEngine(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreInstance(self->_fEngine, value, contract.CInferenceEngine);
}
// CFullyScopedName or None.
inline int SetVisibleFrom(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreInstance(self->_fVisibleFrom, value, contract.CFullyScopedName);
}
inline int SetForAttrib(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreTruth(self->_fForAttrib, value);
}
inline int SetLeafOnly(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreTruth(self->_fLeafOnly, value);
}
inline int SetInvocationKeywordArgsOnly(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreTruth(self->_fInvocationKeywordArgsOnly, value);
}
inline int SetIncludeBuiltins(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreTruth(self->_fIncludeBuiltins, value);
}
inline int SetIncludeUsed(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreTruth(self->_fIncludeUsed, value);
}
inline int SetIncludePosOnlyArgs(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreTruth(self->_fIncludePosOnlyArgs, value);
}
// set or None.
inline int SetOnlyTheseNames(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreSet(self->_fOnlyTheseNames, value);
}
// dict or None, each.
inline int SetFullyScopedDict(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreDict(self->_fFullyScopedDict, value);
}
inline int SetResolvedDict(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreDict(self->_fResolvedDict, value);
}
inline int SetCompletionsDict(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreDict(self->_fCompletionsDict, value);
}
inline int SetIncompleteDict(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreDict(self->_fIncompleteDict, value);
}
inline int SetRewriteScopesIfInstanceScope(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreTruth(self->_fRewriteScopesIfInstanceScope, value);
}
// Any object (a _CIsDefinedSupport after construction).
inline int SetIsDefinedSupport(CCompletionsBuilderObject *self, PyObject *value) {
  return StoreAny(self->_fIsDefinedSupport, value);
}

}  // namespace roraruva::completionsbuilder
