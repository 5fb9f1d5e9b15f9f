// The classes of roraruva.inferenceengine and what they bind from the other
// sibling modules.
#pragma once

#include <Python.h>

#include "roraruva/contract/inferencectx.hpp"
#include "roraruva/contract/inferenceengine.hpp"
#include "roraruva/contract/symbolinfo.hpp"

namespace siblings::inferenceengine {

namespace ct = roraruva::contract;
using ct::CInferenceEngineObject;
using ct::CInferenceEngineVTable;

// Bound once by the exec step and kept for the life of the process.
struct Bound {
  PyTypeObject *CInferenceEngine;
  // From roraruva.symbolinfo, roraruva.inferencectx and
  // roraruva.inferencespecialcases.
  PyTypeObject *CLocationCache;
  PyTypeObject *CSingleResolvedInfo;
  PyTypeObject *CFullyScopedName;
  PyTypeObject *CInferContext;
  PyTypeObject *CSpecialCasedTypesSupport;
  const char *kModuleKind;
  const char *kPlainEquivKind;
};

inline Bound bound{};

// The table of direct operations every engine object points to.
extern CInferenceEngineVTable g_vtable;
void FillVTable(CInferenceEngineVTable *vtable);

// Interpreter forms of the direct operations, listed in the class's methods.
PyObject *PyNewContext(PyObject *self, PyObject *);
PyObject *PyReduceResolved(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *PySingleResolvedInfo(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *PyResolve(PyObject *self, PyObject *args, PyObject *kwargs);

PyTypeObject *MakeInferenceEngineType();
PyTypeObject *MakeSimpleConditionEvaluatorType();
PyTypeObject *MakeClassDetailsType();
PyTypeObject *MakeTypingGenericSupportType();

// The engine's registry (a roraruva._engineregistry.Registry), or null with
// a RuntimeError when __init__ never ran (borrowed).
PyObject *RegistryOf(CInferenceEngineObject *self);

}  // namespace siblings::inferenceengine
