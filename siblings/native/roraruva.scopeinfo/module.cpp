// roraruva.scopeinfo: scope keys and scope-information records.
//
// The types are made once per process (the module holds no state of its
// own), so importing the module again publishes the same classes.
#include "module_support.hpp"
#include "module.hpp"
#include "sibling_support.hpp"

namespace siblings::scopeinfo {
namespace {

PyTypeObject *g_scope_dependant_cache_type = nullptr;
PyTypeObject *g_info_cache_type = nullptr;

int Exec(PyObject *module) {
  if (BindControl() < 0) return -1;
  return AddHeapTypes(module, {
      {"CScopeInfoKey", &g_key_type, MakeScopeInfoKeyType},
      {"CScopeInfo", &g_scope_info_type, MakeScopeInfoType},
      {"CScopeDependantCache", &g_scope_dependant_cache_type, MakeScopeDependantCacheType},
      {"CInfoCache", &g_info_cache_type, MakeInfoCacheType},
  });
}

PyModuleDef kModule = siblings::ModuleDef<Exec>(
    "scopeinfo", "Scope keys and scope-information records of the engine.");

}  // namespace
}  // namespace siblings::scopeinfo

PyMODINIT_FUNC PyInit_scopeinfo() { return PyModuleDef_Init(&siblings::scopeinfo::kModule); }
