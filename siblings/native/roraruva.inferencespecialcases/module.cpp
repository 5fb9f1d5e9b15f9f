// roraruva.inferencespecialcases: completions for special-cased types.
//
// The type is made once per process (the module holds no state of its
// own), so importing the module again publishes the same class.
#include "specialcases_types.hpp"
#include "sibling_support.hpp"

namespace siblings::inferencespecialcases {
namespace {

PyTypeObject *g_support_type = nullptr;

int Exec(PyObject *module) {
  if (BindControl() < 0) return -1;
  if (g_support_type == nullptr && (g_support_type = MakeSpecialCasedTypesSupportType()) == nullptr) {
    return -1;
  }
  return PyModule_AddObjectRef(module, "CSpecialCasedTypesSupport", reinterpret_cast<PyObject *>(g_support_type));
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(Exec)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "inferencespecialcases",
    "Completions the engine knows for special-cased types.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace siblings::inferencespecialcases

PyMODINIT_FUNC PyInit_inferencespecialcases() {
  return PyModuleDef_Init(&siblings::inferencespecialcases::kModule);
}
