// roraruva.symbolinfo: the info-bytes vocabulary, the location cache, kind
// filters, resolved-symbol and fully-scoped-name records, definition
// signatures and the scope-name functions.
#include <Python.h>

#include "sibling_support.hpp"
#include "symbolinfo_internal.hpp"

namespace {

namespace si = siblings::symbolinfo;

int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  int (*const steps[])(PyObject *) = {
      si::AddVocabulary,          si::AddScopeNameFunctions, si::AddNestedTextFunctions,
      si::AddLiteralInfoFunctions, si::AddDefInfoClasses,     si::AddDefInfoParser,
      si::AddLocationCache,       si::AddKindFilter,         si::AddSingleResolvedInfo,
      si::AddFullyScopedName,     si::AddInfoBytesBuilder,
  };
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
    PyModuleDef_HEAD_INIT, "symbolinfo", "The symbol-information vocabulary and its records.", 0,
    nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_symbolinfo() { return PyModuleDef_Init(&kModuleDef); }
