// kernlib.destroyable: the base class CDestroyable and its record classes.
#include <Python.h>

#include "destroyable_internal.hpp"
#include "module_support.hpp"
#include "sibling_support.hpp"

namespace {

namespace sd = siblings::destroyable;

// Binds the control block before adding any class, so FaultPoint counts calls from the start;
// RunSteps stops at the first step that fails.
int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  return siblings::RunSteps(module, {sd::AddCDestroyable, sd::AddRecordClasses});
}

// The exec step runs only in the first interpreter that imports the module.
PyModuleDef kModuleDef = siblings::ModuleDef<Exec>(
    "destroyable", "Objects that are destroyed explicitly.");

}  // namespace

PyMODINIT_FUNC PyInit_destroyable() { return PyModuleDef_Init(&kModuleDef); }
