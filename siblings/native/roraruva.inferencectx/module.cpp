// roraruva.inferencectx: inference contexts.
//
// The types are made once per process (the module holds no state of its
// own), so importing the module again publishes the same classes.
#include "inferencectx_types.hpp"
#include "sibling_support.hpp"

namespace siblings::inferencectx {
namespace {

PyTypeObject *g_cache_type = nullptr;

int MakeTypesOnce() {
  if (g_context_type == nullptr && (g_context_type = MakeInferContextType()) == nullptr) return -1;
  if (g_cache_type == nullptr && (g_cache_type = MakeContextAwareCacheType()) == nullptr) return -1;
  return 0;
}

int Exec(PyObject *module) {
  if (BindControl() < 0 || MakeTypesOnce() < 0) return -1;
  if (PyModule_AddObjectRef(module, "CInferContext", reinterpret_cast<PyObject *>(g_context_type)) < 0 ||
      PyModule_AddObjectRef(module, "CContextAwareCache", reinterpret_cast<PyObject *>(g_cache_type)) < 0) {
    return -1;
  }
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(Exec)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "inferencectx",
    "Inference contexts of the engine.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace siblings::inferencectx

PyMODINIT_FUNC PyInit_inferencectx() { return PyModuleDef_Init(&siblings::inferencectx::kModule); }
