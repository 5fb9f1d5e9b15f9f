// roraruva.inferencectx: inference contexts.
//
// The types are made once per process (the module holds no state of its
// own), so importing the module again publishes the same classes.
#include "module.hpp"
#include "module_support.hpp"
#include "sibling_support.hpp"

namespace siblings::inferencectx {
namespace {

PyTypeObject *g_cache_type = nullptr;

int Exec(PyObject *module) {
  if (BindControl() < 0) return -1;
  return AddHeapTypes(module, {
      {"CInferContext", &g_context_type, MakeInferContextType},
      {"CContextAwareCache", &g_cache_type, MakeContextAwareCacheType},
  });
}

PyModuleDef kModule = siblings::ModuleDef<Exec>(
    "inferencectx", "Inference contexts of the engine.");

}  // namespace
}  // namespace siblings::inferencectx

PyMODINIT_FUNC PyInit_inferencectx() { return PyModuleDef_Init(&siblings::inferencectx::kModule); }
