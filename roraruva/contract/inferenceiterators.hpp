// Binary contract of roraruva.inferenceiterators: the info-bytes iterator and
// the scope-information iterator.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

// A scope iterator's current include-names setting.  Laid out like the
// completions builder's lookup options record, of which it is a copy; only
// include_names and include_type_params are meaningful here.
struct tIncludeNames {
  int include_used;
  int local_only;
  int pyi_only;
  int include_names;
  int include_type_params;
};

struct CInfoBytesIterObject;

struct CInfoBytesIterVTable {
  // 1 while positioned on a new entry, 0 at the end; -2 with an exception.
  int (*AdvanceToNext)(CInfoBytesIterObject *self);
  // The current entry's kind character; 0 with an exception set.
  char (*GetCurrentKind)(CInfoBytesIterObject *self);
  // The current entry's location (canonical object), scope, and bytes
  // without any location marker; new references or null with an exception.
  PyObject *(*GetCurrentLocation)(CInfoBytesIterObject *self);
  PyObject *(*GetCurrentScope)(CInfoBytesIterObject *self);
  PyObject *(*GetCurrentInfoBytes)(CInfoBytesIterObject *self);
  // Releases the iterator.  Returns None.
  PyObject *(*Done)(CInfoBytesIterObject *self);
};

struct CInfoBytesIterObject {
  PyObject_HEAD
  CInfoBytesIterVTable *__pyx_vtab;
  PyObject *fIBytes;      // the compound info bytes walked
  PyObject *fForLoc;      // location of entries without a marker
  PyObject *fForScope;
  PyObject *fEngine;
  PyObject *fCtx;
  PyObject *fKindFilter;  // CKindFilter or None
  PyObject *fCurrLoc;     // location of the current entry
  Py_ssize_t fPos;        // offset of the next entry
  Py_ssize_t fCurrStart;  // current entry, without its marker
  Py_ssize_t fCurrEnd;
  char fCurrKind;
  int fDone;
};

struct CScopeInfoIterObject {
  PyObject_HEAD
  PyObject *fRecords;   // list of CScopeInfo (or None) items, in order
  Py_ssize_t fIndex;    // next item to hand out
  int fLeafIsClass;
  int fLeafIsInstance;
  PyObject *fLeafScope;  // the leaf's scope as iterated
  tIncludeNames fCurrIncludeNames;
};

struct InfoBytesIterOptArgs {
  int n;
  PyObject *kind_filter;  // CKindFilter or None
};

// InfoBytesIter(ibytes, for_loc, for_scope, engine, ctx[, kind_filter]).
RORARUVA_CAPI_FUNCTION(InfoBytesIter, PyObject *,
                       (PyObject *, PyObject *, PyObject *, PyObject *, PyObject *,
                        const roraruva::contract::InfoBytesIterOptArgs *));

}  // namespace roraruva::contract
