// Binary contract of roraruva.completionsbuilder itself: the object layout
// and the direct operations of its three classes, for the engine modules that
// call them without attribute lookup (for instance the special-cased types
// support, which files names through _AddFullyScopedToDicts).
#pragma once

#include <Python.h>

#include <cstddef>

#include "destroyable.hpp"
#include "inferencectx.hpp"
#include "inferenceiterators.hpp"
#include "scopeinfo.hpp"

namespace roraruva::contract {

// Options of one definition lookup.  Each flag is a 32-bit integer used as a
// boolean.
struct tIsDefinedOptions {
  int include_used;
  int local_only;
  int pyi_only;
  int include_names;
  int include_type_params;
};

// State of one definition scan.
struct tIsDefinedLoopData {
  int set_seen;
  int set_seen_in_pyi;
  int nonlocal_seen;
  int import_seen;
  int import_as_seen;
  int last_was_set_in_pyi;
  int pyi_file_only;
  int arg_seen;
};

// A scope iterator's include-names setting is read as lookup options.
static_assert(sizeof(tIncludeNames) == sizeof(tIsDefinedOptions));
static_assert(offsetof(tIncludeNames, include_names) == offsetof(tIsDefinedOptions, include_names));
static_assert(offsetof(tIncludeNames, include_type_params) ==
              offsetof(tIsDefinedOptions, include_type_params));

// ---- _CIsDefinedSupport -----------------------------------------------------

struct CIsDefinedSupportObject;

struct CIsDefinedSupportVTable {
  // 0..31, or -2 with an exception set.
  int (*_GetInfoFilterIndex)(CIsDefinedSupportObject *self, const tIsDefinedOptions *options,
                             int for_completions);
  PyObject *(*_GetInfoFilter)(CIsDefinedSupportObject *self, const tIsDefinedOptions *options,
                              PyObject *for_completions);
  PyObject *(*_BuildInfoFilter)(CIsDefinedSupportObject *self, const tIsDefinedOptions *options,
                                PyObject *for_completions);
  // A location or None.
  PyObject *(*_IsDefinedInBytes)(CIsDefinedSupportObject *self, PyObject *fully_scoped,
                                 PyObject *ibytes, CScopeInfoObject *info,
                                 const tIsDefinedOptions *options, PyObject *ctx);
  PyObject *(*_IsDefinedFromCompleteLoopData)(CIsDefinedSupportObject *self, PyObject *name,
                                              CScopeInfoKeyObject *key, PyObject *other_loc,
                                              const tIsDefinedLoopData *loop_data);
  PyObject *(*_IsDefinedProcessCurrentMatch)(CIsDefinedSupportObject *self,
                                             CInfoBytesIterObject *info_iter, PyObject *for_loc,
                                             tIsDefinedLoopData *loop_data);
};

struct CIsDefinedSupportObject {
  PyObject_HEAD
  CIsDefinedSupportVTable *__pyx_vtab;
  PyObject *_fEngine;          // CInferenceEngine or None
  PyObject *_fLocCache;        // CLocationCache or None
  PyObject *_fInfoFilterList;  // list of 32 CKindFilter, or None
};

// ---- CCompletionsBuilder ----------------------------------------------------

struct CCompletionsBuilderObject;

// The class cannot be subclassed, so `skip_dispatch` is accepted for the
// common convention and never dispatches.
struct CCompletionsBuilderVTable {
  CDestroyableVTable base;
  PyObject *(*Build)(CCompletionsBuilderObject *self, PyObject *resolved, PyObject *ctx,
                     int skip_dispatch);
  PyObject *(*_FindInvocationKeywordArgs)(CCompletionsBuilderObject *self, PyObject *reduced,
                                          PyObject *ctx, int skip_dispatch);
  PyObject *(*_AddAllNamesFromResolved)(CCompletionsBuilderObject *self, PyObject *resolved,
                                        PyObject *depth, PyObject *ctx, int skip_dispatch);
  PyObject *(*GetCompletionsDict)(CCompletionsBuilderObject *self, int skip_dispatch);
  PyObject *(*_AddToCompletionNames)(CCompletionsBuilderObject *self, PyObject *info_iter,
                                     PyObject *ctx, int skip_dispatch);
  PyObject *(*_AddNamesFromInfoBytesDict)(CCompletionsBuilderObject *self,
                                          CScopeInfoIterObject *info_iter, CScopeInfoObject *info,
                                          int inst_names, int include_private, PyObject *imported,
                                          PyObject *ctx, int skip_dispatch);
  PyObject *(*_MaybeAddSingleName)(CCompletionsBuilderObject *self,
                                   CScopeInfoIterObject *info_iter, CScopeInfoObject *info,
                                   PyObject *name, PyObject *compound_ibytes, PyObject *inst_names,
                                   PyObject *scope, PyObject *imported, PyObject *from_base_cls,
                                   CInferContextObject *ctx, int skip_dispatch);
  PyObject *(*_AddFullyScopedToDicts)(CCompletionsBuilderObject *self, PyObject *fully_scoped,
                                      PyObject *domains, PyObject *resolved,
                                      PyObject *incomplete_reason, int skip_dispatch);
  PyObject *(*_AddToDomainsFromSingleNameResolved)(CCompletionsBuilderObject *self,
                                                   PyObject *domains, PyObject *resolved,
                                                   int skip_dispatch);
};

struct CCompletionsBuilderObject {
  CDestroyableObject base;
  PyObject *_fEngine;        // CInferenceEngine or None
  PyObject *_fVisibleFrom;   // CFullyScopedName or None
  int _fForAttrib;
  int _fLeafOnly;
  int _fInvocationKeywordArgsOnly;
  int _fIncludeBuiltins;
  int _fIncludeUsed;
  int _fIncludePosOnlyArgs;
  PyObject *_fOnlyTheseNames;   // set or None
  PyObject *_fFullyScopedDict;  // dict or None
  PyObject *_fResolvedDict;     // dict or None
  PyObject *_fCompletionsDict;  // dict or None
  PyObject *_fIncompleteDict;   // dict or None
  int _fRewriteScopesIfInstanceScope;
  PyObject *_fIsDefinedSupport;  // any object; a _CIsDefinedSupport after __init__
};

// ---- CSingleScopeNameFinder -------------------------------------------------

struct CSingleScopeNameFinderObject;

// When `skip_dispatch` is 0 and the object's type is an interpreter-level
// subclass that redefines the method, the operation calls the redefinition.
struct CSingleScopeNameFinderVTable {
  CDestroyableVTable base;
  PyObject *(*Find)(CSingleScopeNameFinderObject *self, CScopeInfoObject *info,
                    PyObject *inst_names, PyObject *ctx, int skip_dispatch);
  PyObject *(*_MaybeAddSingleName)(CSingleScopeNameFinderObject *self, CScopeInfoObject *info,
                                   PyObject *name, PyObject *compound_ibytes, PyObject *scope,
                                   PyObject *ctx, int skip_dispatch);
  // 1 or 0; -2 with an exception set.
  int (*_IsFromFutureImportName)(CSingleScopeNameFinderObject *self, PyObject *ibytes,
                                 int skip_dispatch);
};

struct CSingleScopeNameFinderObject {
  CDestroyableObject base;
  PyObject *_fEngine;          // CInferenceEngine or None
  PyObject *fNamesUsed;        // set or None
  PyObject *fDefinedNames;     // set or None
  PyObject *fFromFutureNames;  // set or None
  PyObject *_fNamesForKind;    // list or None
  int _fIncludeDotted;
  int _fIncludeSubscripted;
  int _fIncludePrivate;
  PyObject *_fNamesToSkip;        // set or None
  PyObject *_fIsDefinedSupport;   // _CIsDefinedSupport or None
};

// ---- reaching the tables -------------------------------------------------------
// The two derived classes keep their table in the base's table pointer; the
// table starts with the base's operations, followed by the class's own.

inline CCompletionsBuilderVTable *Ops(CCompletionsBuilderObject *self) noexcept {
  return reinterpret_cast<CCompletionsBuilderVTable *>(self->base.__pyx_vtab);
}
inline CSingleScopeNameFinderVTable *Ops(CSingleScopeNameFinderObject *self) noexcept {
  return reinterpret_cast<CSingleScopeNameFinderVTable *>(self->base.__pyx_vtab);
}

}  // namespace roraruva::contract
