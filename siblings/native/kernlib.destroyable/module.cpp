// kernlib.destroyable: the base class CDestroyable and its record classes.
#include <Python.h>

#include "module.hpp"
#include "module_support.hpp"
#include "sibling_support.hpp"

namespace siblings::destroyable {
namespace {

int Exec(PyObject *module) {
  if (BindControl() < 0) return -1;
  return RunSteps(module, {AddCDestroyable, AddBoundOnlyClasses});
}

PyModuleDef kModule =
    siblings::ModuleDef<Exec>("destroyable", "Objects that are destroyed explicitly.");

}  // namespace
}  // namespace siblings::destroyable

PyMODINIT_FUNC PyInit_destroyable() { return PyModuleDef_Init(&siblings::destroyable::kModule); }
