// roraruva.pgeninspect: parse-tree nodes and the node-release hook.
#include <Python.h>

#include "pgeninspect_internal.hpp"
#include "sibling_support.hpp"

namespace {

namespace pg = siblings::pgeninspect;

int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  if (pg::AddNodeClasses(module) < 0 || pg::AddAnalyzerClasses(module) < 0) return -1;
  return pg::AddFinishedWithNode(module);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(Exec)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT, "pgeninspect", "Parse-tree nodes.", 0, nullptr, kSlots, nullptr, nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_pgeninspect() { return PyModuleDef_Init(&kModuleDef); }
