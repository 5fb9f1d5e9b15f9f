// roraruva.scopeinfo: scope keys and scope-information records.
//
// The types are made once per process (the module holds no state of its
// own), so importing the module again publishes the same classes.
#include "roraruva/contract/pyref.hpp"
#include "scopeinfo_types.hpp"
#include "sibling_support.hpp"

namespace siblings::scopeinfo {
namespace {

using roraruva::PyRef;

PyTypeObject *g_scope_dependant_cache_type = nullptr;
PyTypeObject *g_info_cache_type = nullptr;

int MakeTypesOnce() {
  if (g_key_type == nullptr && (g_key_type = MakeScopeInfoKeyType()) == nullptr) return -1;
  if (g_scope_info_type == nullptr && (g_scope_info_type = MakeScopeInfoType()) == nullptr) return -1;
  if (g_scope_dependant_cache_type == nullptr &&
      (g_scope_dependant_cache_type = MakeScopeDependantCacheType()) == nullptr) {
    return -1;
  }
  if (g_info_cache_type == nullptr && (g_info_cache_type = MakeInfoCacheType()) == nullptr) return -1;
  return 0;
}

int Exec(PyObject *module) {
  if (BindControl() < 0 || MakeTypesOnce() < 0) return -1;
  const struct {
    const char *name;
    PyTypeObject *type;
  } published[] = {
      {"CScopeInfoKey", g_key_type},
      {"CScopeInfo", g_scope_info_type},
      {"CScopeDependantCache", g_scope_dependant_cache_type},
      {"CInfoCache", g_info_cache_type},
  };
  for (const auto &p : published) {
    if (PyModule_AddObjectRef(module, p.name, reinterpret_cast<PyObject *>(p.type)) < 0) return -1;
  }
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(Exec)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "scopeinfo",
    "Scope keys and scope-information records of the engine.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace siblings::scopeinfo

PyMODINIT_FUNC PyInit_scopeinfo() { return PyModuleDef_Init(&siblings::scopeinfo::kModule); }
