// roraruva._fastaccess: the logger, the non-nested search class, the
// string-literal skipper and the clock.
#include <Python.h>

#include "fastaccess_internal.hpp"
#include "module_support.hpp"
#include "sibling_support.hpp"

namespace {

namespace fa = siblings::fastaccess;

int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  return siblings::RunSteps(module, {fa::AddLogger, fa::AddStringTokenizer, fa::AddNonNestedSearch,
                                     fa::AddStringLiteralEnd, fa::AddTimeFunc});
}

PyModuleDef kModuleDef = siblings::ModuleDef<Exec>(
    "_fastaccess", "Fast-access helpers: logger, non-nested search, clock.");

}  // namespace

PyMODINIT_FUNC PyInit__fastaccess() { return PyModuleDef_Init(&kModuleDef); }
