// roraruva.symbolinfo: the info-bytes vocabulary, the location cache, kind
// filters, resolved-symbol and fully-scoped-name records, definition
// signatures and the scope-name functions.
#include <Python.h>

#include "module.hpp"
#include "module_support.hpp"
#include "sibling_support.hpp"

namespace siblings::symbolinfo {
namespace {

int Exec(PyObject *module) {
  if (BindControl() < 0) return -1;
  return RunSteps(module, {AddVocabulary, AddScopeNameFunctions, AddNestedTextFunctions,
                           AddLiteralInfoFunctions, AddDefInfoClasses, AddDefInfoParser,
                           AddLocationCache, AddKindFilter, AddSingleResolvedInfo,
                           AddFullyScopedName, AddInfoBytesBuilder});
}

PyModuleDef kModule = siblings::ModuleDef<Exec>(
    "symbolinfo", "The symbol-information vocabulary and its records.");

}  // namespace
}  // namespace siblings::symbolinfo

PyMODINIT_FUNC PyInit_symbolinfo() { return PyModuleDef_Init(&siblings::symbolinfo::kModule); }
