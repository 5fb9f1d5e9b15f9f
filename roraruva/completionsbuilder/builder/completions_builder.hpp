// CCompletionsBuilder's operations, shared by the files that implement them,
// and the few helpers particular to the builder.
//
// Each operation has a direct form (an entry of the class's table, also
// called by sibling modules) and, except the constructor, an interpreter
// form (METH_FASTCALL | METH_KEYWORDS).  The class cannot be subclassed, so
// `skip_dispatch` is accepted for the common convention and never used.
// `_GetScopeIter` has only its interpreter form: the driver reaches it by
// attribute lookup.
#pragma once

#include <Python.h>

#include <climits>
#include <utility>

#include "frame/classes.hpp"
#include "frame/sibling_records.hpp"
#include "roraruva/contract/pyref.hpp"
#include "runtime/calls.hpp"
#include "runtime/containers.hpp"
#include "runtime/errors.hpp"
#include "runtime/interned.hpp"
#include "runtime/truth.hpp"

namespace roraruva::completionsbuilder::builder {

using ct::CInferContextObject;
using ct::CScopeInfoIterObject;
using ct::CScopeInfoObject;

// ---- direct operations, in table order --------------------------------------

PyObject *Build(CCompletionsBuilderObject *self, PyObject *resolved, PyObject *ctx,
                int skip_dispatch);
PyObject *FindInvocationKeywordArgs(CCompletionsBuilderObject *self, PyObject *reduced,
                                    PyObject *ctx, int skip_dispatch);
PyObject *AddAllNamesFromResolved(CCompletionsBuilderObject *self, PyObject *resolved,
                                  PyObject *depth, PyObject *ctx, int skip_dispatch);
PyObject *GetCompletionsDict(CCompletionsBuilderObject *self, int skip_dispatch);
PyObject *AddToCompletionNames(CCompletionsBuilderObject *self, PyObject *info_iter,
                               PyObject *ctx, int skip_dispatch);
PyObject *AddNamesFromInfoBytesDict(CCompletionsBuilderObject *self,
                                    CScopeInfoIterObject *info_iter, CScopeInfoObject *info,
                                    int inst_names, int include_private, PyObject *imported,
                                    PyObject *ctx, int skip_dispatch);
PyObject *MaybeAddSingleName(CCompletionsBuilderObject *self, CScopeInfoIterObject *info_iter,
                             CScopeInfoObject *info, PyObject *name, PyObject *compound_ibytes,
                             PyObject *inst_names, PyObject *scope, PyObject *imported,
                             PyObject *from_base_cls, CInferContextObject *ctx,
                             int skip_dispatch);
PyObject *AddFullyScopedToDicts(CCompletionsBuilderObject *self, PyObject *fully_scoped,
                                PyObject *domains, PyObject *resolved,
                                PyObject *incomplete_reason, int skip_dispatch);
PyObject *AddToDomainsFromSingleNameResolved(CCompletionsBuilderObject *self, PyObject *domains,
                                             PyObject *resolved, int skip_dispatch);

// The constructor (tp_init).
int Init(PyObject *self, PyObject *args, PyObject *kwds);

// ---- interpreter forms ------------------------------------------------------

PyObject *BuildMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames);
PyObject *FindInvocationKeywordArgsMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                          PyObject *kwnames);
PyObject *AddAllNamesFromResolvedMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                        PyObject *kwnames);
PyObject *GetCompletionsDictMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames);
PyObject *GetScopeIterMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames);
PyObject *AddToCompletionNamesMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames);
PyObject *AddNamesFromInfoBytesDictMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                          PyObject *kwnames);
PyObject *MaybeAddSingleNameMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames);
PyObject *AddFullyScopedToDictsMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                      PyObject *kwnames);
PyObject *AddToDomainsFromSingleNameResolvedMethod(PyObject *self, PyObject *const *args,
                                                   Py_ssize_t nargs, PyObject *kwnames);

// ---- helpers ----------------------------------------------------------------

// The builder whose method the interpreter called (the method descriptors
// check that `self` is one).
inline CCompletionsBuilderObject *AsBuilder(PyObject *self) {
  return AsLayout<CCompletionsBuilderObject>(self);
}

// A kind attribute as an integer code.  An integer outside the C long range
// is no kind at all (kNoKindCode).  0, or -1 with the interpreter's
// conversion error when the value is not an integer.
inline constexpr long kNoKindCode = LONG_MIN;
inline int KindCodeOf(PyObject *kind, long *code) {
  PyRef index = PyRef::steal(PyNumber_Index(kind));
  if (!index) return -1;
  int overflow = 0;
  const long value = PyLong_AsLongAndOverflow(index.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) return -1;
  *code = overflow ? kNoKindCode : value;
  return 0;
}

// The code of a kind character, read as a signed byte.
inline long CodeOf(const char *kind_constant) {
  return static_cast<long>(static_cast<signed char>(*kind_constant));
}

// Narrows a kind code to a kind character, as the interpreter's conversion
// to a C char does.  0, or -1 with OverflowError set.
inline int KindCharOf(long code, char *out) {
  if (code < SCHAR_MIN || code > SCHAR_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
    return -1;
  }
  *out = static_cast<char>(code);
  return 0;
}

// Truth answers of the engine's location cache (`engine._fLocCache`, read
// as a field); -1 with the exception set.  The cache is held for the call:
// code it runs may replace the engine's.
inline int EngineIsPyiLocation(PyObject *engine, PyObject *loc) {
  const auto cache = EngineLocCacheFor(engine, "IsPyiLocation");
  return cache ? IsPyiLocation(cache, loc) : -1;
}
inline int EngineIsBuiltinLoc(PyObject *engine, PyObject *loc) {
  const auto cache = EngineLocCacheFor(engine, "IsBuiltinLoc");
  return cache ? IsBuiltinLoc(cache, loc) : -1;
}

// The builder's engine for a direct call of its operation `op`: held, since
// the call may run code that replaces the builder's field; empty with
// AttributeError naming `op` when the builder has none.
inline Ref<ct::CInferenceEngineObject> EngineFor(CCompletionsBuilderObject *self, const char *op) {
  PyRef engine = HeldField(self->_fEngine);
  if (engine.IsNone()) {
    RaiseNoneAttribute(op);
    return {};
  }
  return std::move(engine).As<ct::CInferenceEngineObject>();
}

// A context argument for a direct call of its operation `op`; empty with
// AttributeError naming `op` when it is None.  Borrowed: the caller holds
// the context.
inline Borrowed<CInferContextObject> ContextFor(PyObject *ctx, const char *op) {
  if (ctx == Py_None) {
    RaiseNoneAttribute(op);
    return {};
  }
  return Borrowed<CInferContextObject>::Of(ctx);
}

}  // namespace roraruva::completionsbuilder::builder
