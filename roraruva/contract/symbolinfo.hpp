// Binary contract of roraruva.symbolinfo: the info-bytes vocabulary, the
// location cache, kind filters, resolved-symbol and fully-scoped-name records,
// definition signatures, and the scope-name functions.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

// ---- classes --------------------------------------------------------------

struct CLocationCacheObject;

struct CLocationCacheVTable {
  // 1 when `loc` is a stub (".pyi") location, else 0; -2 with an exception.
  int (*IsPyiLocation)(CLocationCacheObject *self, PyObject *loc);
  // 1 when `loc` is the builtins location or its stub; -2 with an exception.
  int (*IsBuiltinLoc)(CLocationCacheObject *self, PyObject *loc);
  // Fills fBuiltinLoc.  Returns None, or null with an exception set.
  PyObject *(*_ComputeBuiltinLoc)(CLocationCacheObject *self);
  // The canonical location object for a location text (new reference).
  PyObject *(*GetLocation)(CLocationCacheObject *self, PyObject *text);
};

struct CLocationCacheObject {
  PyObject_HEAD
  CLocationCacheVTable *__pyx_vtab;
  PyObject *fBuiltinLoc;     // None until first asked for
  PyObject *fLocations;      // dict: text -> canonical location
  PyObject *fBuiltinText;    // str: the builtins location text
  PyObject *fBuiltinPyiText; // str: the builtins stub location text
  PyObject *fComputeHook;    // callable or None: replaces the computation
};

// The truth table covers every byte value; kinds are looked up by their code
// taken as an unsigned byte, so codes 128..255 are valid (and false unless a
// prefix names them).
inline constexpr int kKindFilterTableSize = 256;

struct CKindFilterObject {
  PyObject_HEAD
  int fTable[kKindFilterTableSize];
  PyObject *fPrefixes;  // tuple of the prefixes the filter was built from
};

struct CSingleResolvedInfoObject {
  PyObject_HEAD
  PyObject *loc;
  int kind;  // code of a kind character, as a signed byte
  PyObject *ibytes;  // bytes or None
  PyObject *scope;
};

struct CFullyScopedNameObject {
  PyObject_HEAD
  PyObject *loc;
  PyObject *scope;
  PyObject *name;
};

struct CArgTextInfoObject {
  PyObject_HEAD
  PyObject *name;       // str or None
  Py_ssize_t pos_index; // position among the parameters, 0 for the first
  PyObject *star;       // None, "*" or "**"
  int has_default;
  int pos_only;         // can only be passed by position
  int kw_only;          // declared after * or *args
};

struct CDefInfoObject {
  PyObject_HEAD
  PyObject *name;           // the definition's name
  PyObject *arg_info_list;  // list of CArgTextInfo
};

// ---- optional-argument records ----------------------------------------------
// A direct operation with optional arguments takes a pointer to one of these
// (or null when none is given); `n` counts the arguments given, in order.

struct UnpackDefInfoStrOptArgs {
  int n;
  PyObject *with_args;   // truth: decode the parameter list
  PyObject *is_pyi;      // truth: stub conventions (__x is position-only)
  PyObject *is_builtin;  // truth: the builtins location
};

// ---- exported functions ---------------------------------------------------

RORARUVA_CAPI_FUNCTION(FullyScopedName, PyObject *, (PyObject *, PyObject *, PyObject *));
RORARUVA_CAPI_FUNCTION(JoinTwoScopeNames, PyObject *, (PyObject *, PyObject *));
RORARUVA_CAPI_FUNCTION(ParentScopeName, PyObject *, (PyObject *));
RORARUVA_CAPI_FUNCTION(IsInstanceScope, int, (PyObject *));
RORARUVA_CAPI_FUNCTION(GetInstanceNameForClass, PyObject *, (PyObject *));
RORARUVA_CAPI_FUNCTION(GetClassForInstanceName, PyObject *, (PyObject *));
RORARUVA_CAPI_FUNCTION(SplitScopeNameFromSuffixes, PyObject *, (PyObject *));
RORARUVA_CAPI_FUNCTION(UnpackLiteralInfo, PyObject *, (PyObject *));
RORARUVA_CAPI_FUNCTION(UnpackDefInfoStr, PyObject *,
                       (PyObject *, const roraruva::contract::UnpackDefInfoStrOptArgs *));
RORARUVA_CAPI_FUNCTION(IsPrivateName, int, (PyObject *));
RORARUVA_CAPI_FUNCTION(IsSemiPrivateName, int, (PyObject *));
RORARUVA_CAPI_FUNCTION(_NonInlineNextNonNestedUtf8PtrIndex, Py_ssize_t,
                       (const char *, Py_ssize_t, Py_ssize_t));

// ---- exported variables ---------------------------------------------------
// Kind characters are `char` variables; prefixes and scope-name constants are
// `PyObject *` variables (bytes and str objects).

RORARUVA_CAPI_VARIABLE(kGetKind, char);
RORARUVA_CAPI_VARIABLE(kSetKind, char);
RORARUVA_CAPI_VARIABLE(kSetTypeHintKind, char);
RORARUVA_CAPI_VARIABLE(kTypeParameterKind, char);
RORARUVA_CAPI_VARIABLE(kGlobalKind, char);
RORARUVA_CAPI_VARIABLE(kNonlocalKind, char);
RORARUVA_CAPI_VARIABLE(kImportKind, char);
RORARUVA_CAPI_VARIABLE(kFromImportKind, char);
RORARUVA_CAPI_VARIABLE(kImportAsNameKind, char);
RORARUVA_CAPI_VARIABLE(kArgKind, char);
RORARUVA_CAPI_VARIABLE(kFunctionKind, char);
RORARUVA_CAPI_VARIABLE(kMethodKind, char);
RORARUVA_CAPI_VARIABLE(kUnboundMethodKind, char);
RORARUVA_CAPI_VARIABLE(kClassKind, char);
RORARUVA_CAPI_VARIABLE(kInstanceKind, char);
RORARUVA_CAPI_VARIABLE(kModuleKind, char);
RORARUVA_CAPI_VARIABLE(kTypedLiteralKind, char);
RORARUVA_CAPI_VARIABLE(kDefLineScopeKind, char);
RORARUVA_CAPI_VARIABLE(kPlainEquivKind, char);

RORARUVA_CAPI_VARIABLE(kGetPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kSetPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kSetTypeHintPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kTypeParameterPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kGlobalPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kNonlocalPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kImportPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kFromImportPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kImportAsNamePrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kArgPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kFunctionPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kUnboundMethodPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kMethodPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kClassPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kTypedLiteralPrefix, PyObject *);
RORARUVA_CAPI_VARIABLE(kPlainEquivSpec, PyObject *);
RORARUVA_CAPI_VARIABLE(kPrefixLen, Py_ssize_t);
RORARUVA_CAPI_VARIABLE(kModuleScopeName, PyObject *);
RORARUVA_CAPI_VARIABLE(_kDotLineScopeName, PyObject *);

}  // namespace roraruva::contract
