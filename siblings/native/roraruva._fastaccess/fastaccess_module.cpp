// roraruva._fastaccess: the logger, the non-nested search class, the
// string-literal skipper and the clock.
#include <Python.h>

#include "fastaccess_internal.hpp"
#include "sibling_support.hpp"

namespace {

namespace fa = siblings::fastaccess;

int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  int (*const steps[])(PyObject *) = {fa::AddLogger, fa::AddStringTokenizer, fa::AddNonNestedSearch,
                                      fa::AddStringLiteralEnd, fa::AddTimeFunc};
  for (auto step : steps) {
    if (step(module) < 0) return -1;
  }
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(Exec)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT, "_fastaccess", "Fast-access helpers: logger, non-nested search, clock.",
    0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__fastaccess() { return PyModuleDef_Init(&kModuleDef); }
