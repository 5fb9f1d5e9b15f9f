// The classes of roraruva.inferenceiterators and what they bind from the
// other sibling modules.
#pragma once

#include <Python.h>

#include "roraruva/contract/inferenceengine.hpp"
#include "roraruva/contract/inferenceiterators.hpp"
#include "roraruva/contract/symbolinfo.hpp"

namespace siblings::inferenceiterators {

namespace ct = roraruva::contract;
using ct::CInfoBytesIterObject;
using ct::CInfoBytesIterVTable;
using ct::CScopeInfoIterObject;

// Bound once by the exec step and kept for the life of the process.
struct Bound {
  PyTypeObject *CInfoBytesIter;
  PyTypeObject *CScopeInfoIter;
  PyTypeObject *CSingleResolvedIter;
  // From roraruva.symbolinfo and roraruva.inferenceengine.
  PyTypeObject *CLocationCache;
  PyTypeObject *CKindFilter;
  PyTypeObject *CInferenceEngine;
  const char *kPlainEquivKind;
};

inline Bound bound{};

PyTypeObject *MakeInfoBytesIterType();
PyTypeObject *MakeScopeInfoIterType();
PyTypeObject *MakeSingleResolvedIterType();

// The exported InfoBytesIter and its interpreter form.
PyObject *InfoBytesIter(PyObject *ibytes, PyObject *for_loc, PyObject *for_scope, PyObject *engine,
                        PyObject *ctx, const ct::InfoBytesIterOptArgs *opt);
extern PyMethodDef kInfoBytesIterFunction;

}  // namespace siblings::inferenceiterators
