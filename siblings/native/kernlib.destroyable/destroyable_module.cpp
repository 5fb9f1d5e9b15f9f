// kernlib.destroyable: the base class CDestroyable and its record classes.
#include <Python.h>

#include "destroyable_internal.hpp"
#include "sibling_support.hpp"

namespace {

int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  if (siblings::destroyable::AddCDestroyable(module) < 0) return -1;
  return siblings::destroyable::AddRecordClasses(module);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(Exec)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT, "destroyable", "Objects that are destroyed explicitly.", 0, nullptr,
    kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_destroyable() { return PyModuleDef_Init(&kModuleDef); }
