// roraruva.inferencespecialcases: completions for special-cased types.
//
// The type is made once per process (the module holds no state of its
// own), so importing the module again publishes the same class.
#include "module_support.hpp"
#include "sibling_support.hpp"
#include "module.hpp"

namespace siblings::inferencespecialcases {
namespace {

PyTypeObject *g_support_type = nullptr;

int Exec(PyObject *module) {
  if (BindControl() < 0) return -1;
  return AddHeapTypes(
      module, {{"CSpecialCasedTypesSupport", &g_support_type, MakeSpecialCasedTypesSupportType}});
}

PyModuleDef kModule = siblings::ModuleDef<Exec>(
    "inferencespecialcases", "Completions the engine knows for special-cased types.");

}  // namespace
}  // namespace siblings::inferencespecialcases

PyMODINIT_FUNC PyInit_inferencespecialcases() {
  return PyModuleDef_Init(&siblings::inferencespecialcases::kModule);
}
