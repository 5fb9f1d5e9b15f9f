// CCompletionsBuilder's operations, shared by the files that implement them,
// and the small call helpers they all use.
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
#include "runtime/container_walks.hpp"
#include "runtime/errors.hpp"
#include "runtime/interned.hpp"
#include "runtime/named_calls.hpp"
#include "roraruva/contract/pyref.hpp"
#include "frame/sibling_records.hpp"

namespace roraruva::completionsbuilder::builder {

using roraruva::PyRef;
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

inline CCompletionsBuilderObject *AsBuilder(PyObject *self) {
  return reinterpret_cast<CCompletionsBuilderObject *>(self);
}

// The builder's table of direct operations (behind the base's table pointer).
inline ct::CCompletionsBuilderVTable *Ops(CCompletionsBuilderObject *self) {
  return reinterpret_cast<ct::CCompletionsBuilderVTable *>(self->base.__pyx_vtab);
}

// `f(args...)` with positional arguments.
template <class... Args>
PyObject *Call(PyObject *f, Args... args) {
  PyObject *stack[] = {args...};
  return PyObject_Vectorcall(f, stack, sizeof...(Args), nullptr);
}
inline PyObject *Call(PyObject *f) { return PyObject_CallNoArgs(f); }

// Truth value of a new reference (a call's result); -1 when the call failed
// or the truth test raised.
inline int TruthOf(PyRef result) { return result ? PyObject_IsTrue(result.get()) : -1; }

// Interpreter equality, as `a == b` (no identity shortcut); -1 on error.
inline int Equals(PyObject *a, PyObject *b) {
  return TruthOf(PyRef::steal(PyObject_RichCompare(a, b, Py_EQ)));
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

// `domains.add(word)`; a set is filled without a method call.
inline int AddWord(PyObject *domains, PyObject *word) {
  if (word == nullptr) return -1;
  if (PySet_CheckExact(domains)) return PySet_Add(domains, word);
  PyRef r = PyRef::steal(CallMethod(domains, RORARUVA_NAME("add"), word));
  return r ? 0 : -1;
}

// The engine's location cache, for a direct call: `self._fEngine._fLocCache`
// read as a field.  Borrowed, or null with AttributeError (an engine of
// None) or TypeError (a cache of another class) set.
inline ct::CLocationCacheObject *LocCacheOf(PyObject *engine) {
  if (engine == Py_None) {
    RaiseNoneAttribute("_fLocCache");
    return nullptr;
  }
  PyObject *cache = reinterpret_cast<ct::CInferenceEngineObject *>(engine)->_fLocCache;
  if (cache == nullptr) cache = Py_None;
  if (ExpectInstance(cache, contract.CLocationCache) < 0) return nullptr;
  return reinterpret_cast<ct::CLocationCacheObject *>(cache);
}

// The engine's location cache for a call of its operation `op`: borrowed,
// or null with the exception set (AttributeError naming `op` when the cache
// is None).
inline ct::CLocationCacheObject *LocCacheFor(PyObject *engine, const char *op) {
  ct::CLocationCacheObject *cache = LocCacheOf(engine);
  if (cache != nullptr && reinterpret_cast<PyObject *>(cache) == Py_None) {
    RaiseNoneAttribute(op);
    return nullptr;
  }
  return cache;
}

// Truth answers of the location cache's direct operations; -1 on error.
// The cache is held for the call: code it runs may replace the engine's.
inline int IsPyiLocation(PyObject *engine, PyObject *loc) {
  ct::CLocationCacheObject *cache = LocCacheFor(engine, "IsPyiLocation");
  if (cache == nullptr) return -1;
  PyRef held = PyRef::borrow(reinterpret_cast<PyObject *>(cache));
  return TruthOfTriState(VTableOf(cache)->IsPyiLocation(cache, loc));
}
inline int IsBuiltinLoc(PyObject *engine, PyObject *loc) {
  ct::CLocationCacheObject *cache = LocCacheFor(engine, "IsBuiltinLoc");
  if (cache == nullptr) return -1;
  PyRef held = PyRef::borrow(reinterpret_cast<PyObject *>(cache));
  return TruthOfTriState(VTableOf(cache)->IsBuiltinLoc(cache, loc));
}

// The engine for a direct call; null with AttributeError naming `op` when
// the builder has none.
inline ct::CInferenceEngineObject *EngineFor(CCompletionsBuilderObject *self, const char *op) {
  if (self->_fEngine == nullptr || self->_fEngine == Py_None) {
    RaiseNoneAttribute(op);
    return nullptr;
  }
  return reinterpret_cast<ct::CInferenceEngineObject *>(self->_fEngine);
}

// A context argument for a direct call; null with AttributeError naming `op`
// when it is None.
inline CInferContextObject *ContextFor(PyObject *ctx, const char *op) {
  if (ctx == Py_None) {
    RaiseNoneAttribute(op);
    return nullptr;
  }
  return reinterpret_cast<CInferContextObject *>(ctx);
}

}  // namespace roraruva::completionsbuilder::builder
