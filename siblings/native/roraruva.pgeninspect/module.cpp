// roraruva.pgeninspect: parse-tree nodes and the node-release hook.
#include <Python.h>

#include "module.hpp"
#include "module_support.hpp"
#include "sibling_support.hpp"

namespace siblings::pgeninspect {
namespace {

int Exec(PyObject *module) {
  // BindControl comes before every step; when it fails, Exec returns -1 and no class or function
  // is added.
  if (BindControl() < 0) return -1;
  return RunSteps(module, {AddNodeClasses, AddBoundOnlyClasses, AddFinishedWithNode});
}

PyModuleDef kModule = siblings::ModuleDef<Exec>("pgeninspect", "Parse-tree nodes.");

}  // namespace
}  // namespace siblings::pgeninspect

// PyModuleDef_Init returns the definition rather than a module, so the interpreter creates the
// module itself and then calls Exec on it.
PyMODINIT_FUNC PyInit_pgeninspect() { return PyModuleDef_Init(&siblings::pgeninspect::kModule); }
