// Binary contract of roraruva.inferenceengine: the inference engine.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

struct CInferenceEngineObject;

struct ReduceResolvedOptArgs {
  int n;
  int option1;
  int option2;
  PyObject *ctx;
};

struct SingleResolvedInfoOptArgs {
  int n;
  PyObject *extra;
};

struct ResolveOptArgs {
  int n;
  PyObject *ctx;
};

struct CInferenceEngineVTable {
  // A new CInferContext.
  PyObject *(*NewContext)(CInferenceEngineObject *self);
  // A set of resolved-symbol records reduced from `resolved`.
  PyObject *(*ReduceResolved)(CInferenceEngineObject *self, PyObject *resolved,
                              const ReduceResolvedOptArgs *opt);
  // A resolved-symbol record made from one info-bytes entry.
  PyObject *(*_SingleResolvedInfo)(CInferenceEngineObject *self, PyObject *ibytes, PyObject *loc,
                                   PyObject *scope, const SingleResolvedInfoOptArgs *opt);
  // A set of resolved-symbol records for a fully scoped name, or None; leaves
  // the incomplete reason in the context given.
  PyObject *(*Resolve)(CInferenceEngineObject *self, PyObject *fully_scoped,
                       const ResolveOptArgs *opt);
};

struct CInferenceEngineObject {
  PyObject_HEAD
  CInferenceEngineVTable *__pyx_vtab;
  PyObject *_fLocCache;                  // CLocationCache
  PyObject *_fSpecialCasedTypesSupport;  // CSpecialCasedTypesSupport or None
  PyObject *_fTypingSupportImpl;
  PyObject *_fLiteralSupport;
  PyObject *fRegistry;                   // what the engine answers from
};

}  // namespace roraruva::contract
