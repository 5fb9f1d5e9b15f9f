// roraruva.symbolinfo: the info-bytes vocabulary, the location cache, kind
// filters, resolved-symbol and fully-scoped-name records, definition
// signatures and the scope-name functions.
#include <Python.h>

#include "module_support.hpp"
#include "sibling_support.hpp"
#include "symbolinfo_internal.hpp"

namespace {

namespace si = siblings::symbolinfo;

// Control is bound before any step. AddVocabulary is listed first, so kModuleScopeName exists
// before AddSingleResolvedInfo publishes the type whose constructor defaults to it.
int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  return siblings::RunSteps(module, {si::AddVocabulary, si::AddScopeNameFunctions,
                                     si::AddNestedTextFunctions, si::AddLiteralInfoFunctions,
                                     si::AddDefInfoClasses, si::AddDefInfoParser,
                                     si::AddLocationCache, si::AddKindFilter,
                                     si::AddSingleResolvedInfo, si::AddFullyScopedName,
                                     si::AddInfoBytesBuilder});
}

// Exec is given as a template argument, so ModuleDef can wire it in as the module's exec step.
PyModuleDef kModuleDef = siblings::ModuleDef<Exec>(
    "symbolinfo", "The symbol-information vocabulary and its records.");

}  // namespace

PyMODINIT_FUNC PyInit_symbolinfo() { return PyModuleDef_Init(&kModuleDef); }
