// roraruva._fastaccess: the logger, the non-nested search class, the
// string-literal skipper and the clock.
#include <Python.h>

#include "module.hpp"
#include "module_support.hpp"
#include "sibling_support.hpp"

namespace siblings::fastaccess {
namespace {

int Exec(PyObject *module) {
  if (BindControl() < 0) return -1;
  return RunSteps(module, {AddLogger, AddBoundOnlyClasses, AddNonNestedSearch,
                           AddStringLiteralEnd, AddTimeFunc});
}

PyModuleDef kModule = siblings::ModuleDef<Exec>(
    "_fastaccess", "Fast-access helpers: logger, non-nested search, clock.");

}  // namespace
}  // namespace siblings::fastaccess

PyMODINIT_FUNC PyInit__fastaccess() { return PyModuleDef_Init(&siblings::fastaccess::kModule); }
