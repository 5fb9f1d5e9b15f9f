// roraruva.pgeninspect: parse-tree nodes and the node-release hook.
#include <Python.h>

#include "module_support.hpp"
#include "pgeninspect_internal.hpp"
#include "sibling_support.hpp"

namespace {

namespace pg = siblings::pgeninspect;

int Exec(PyObject *module) {
  // A BindControl failure returns -1 before any step runs, so the module ends up with no classes.
  if (siblings::BindControl() < 0) return -1;
  return siblings::RunSteps(module,
                           {pg::AddNodeClasses, pg::AddAnalyzerClasses, pg::AddFinishedWithNode});
}

PyModuleDef kModuleDef = siblings::ModuleDef<Exec>("pgeninspect", "Parse-tree nodes.");

}  // namespace

// PyModuleDef_Init hands back the definition, not a module; the interpreter builds the module and
// then runs Exec on it.
PyMODINIT_FUNC PyInit_pgeninspect() { return PyModuleDef_Init(&kModuleDef); }
