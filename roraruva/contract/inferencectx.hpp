// Binary contract of roraruva.inferencectx: inference contexts.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

struct CInferContextObject;

// Optional argument of SubContext: `flag` 1 asks for a resolution context.
struct SubContextOptArgs {
  int n;
  int flag;
};

struct CInferContextVTable {
  // A new context derived from this one; `opt` null when no argument given.
  PyObject *(*SubContext)(CInferContextObject *self, const SubContextOptArgs *opt);
  // Records the expression being inferred.  Returns None.
  PyObject *(*SetWholeExpr)(CInferContextObject *self, PyObject *fully_scoped);
  // 1 when the time for inference is used up, 0 otherwise; -2 with an
  // exception set.
  int (*OutOfTime)(CInferContextObject *self);
  // Releases the context.  Returns None.
  PyObject *(*Done)(CInferContextObject *self);
};

struct CInferContextObject {
  PyObject_HEAD
  CInferContextVTable *__pyx_vtab;
  PyObject *fEngine;
  PyObject *fParent;             // the context this one was derived from, or None
  PyObject *fWholeExpr;          // set by SetWholeExpr, or None
  PyObject *fReasonIncomplete;   // None, or why inference stopped early
  Py_ssize_t _CInferContext__fIsolated;          // isolation marker; 0: not isolated
  PyObject *_CInferContext__fIsolationReasons;   // dict or None
  int fOutOfTime;                // what OutOfTime answers
  int fSubContextFlag;           // the flag this context was made with
  int fDone;                     // Done has run
};

}  // namespace roraruva::contract
