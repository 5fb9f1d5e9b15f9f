// roraruva.inferenceiterators: the info-bytes iterator and the scope
// iterator.  Binds the location cache and kind filter of roraruva.symbolinfo
// and the engine class (the iterator reads the engine's location cache),
// exports InfoBytesIter through __pyx_capi__ and publishes it for the
// interpreter.
//
// The types are made once per process (the module holds no state of its
// own), so importing the module again publishes the same classes.
#include "iterators_types.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferenceiterators {
namespace {

using roraruva::PyRef;
namespace capi = roraruva::capi;

// Binds into owned temporaries first and commits only when everything is
// there, so a failed import can be retried without leaking.
int BindSiblingsOnce() {
  if (bound.CInferenceEngine != nullptr) return 0;
  PyRef symbolinfo = PyRef::steal(PyImport_ImportModule("roraruva.symbolinfo"));
  if (!symbolinfo) return -1;
  PyRef engine_module = PyRef::steal(PyImport_ImportModule("roraruva.inferenceengine"));
  if (!engine_module) return -1;
  auto import_type = [](PyObject *module, const char *name, Py_ssize_t size) {
    return PyRef::steal(reinterpret_cast<PyObject *>(capi::ImportType(module, name, size)));
  };
  PyRef loc_cache = import_type(symbolinfo.get(), "CLocationCache", sizeof(ct::CLocationCacheObject));
  if (!loc_cache) return -1;
  PyRef kind_filter = import_type(symbolinfo.get(), "CKindFilter", sizeof(ct::CKindFilterObject));
  if (!kind_filter) return -1;
  PyRef engine = import_type(engine_module.get(), "CInferenceEngine", sizeof(ct::CInferenceEngineObject));
  if (!engine) return -1;
  char *plain_equiv_kind = nullptr;
  if (capi::ImportVariable<ct::kPlainEquivKind_capi>(symbolinfo.get(), &plain_equiv_kind) < 0) {
    return -1;
  }
  bound.kPlainEquivKind = plain_equiv_kind;
  bound.CLocationCache = reinterpret_cast<PyTypeObject *>(loc_cache.release());
  bound.CKindFilter = reinterpret_cast<PyTypeObject *>(kind_filter.release());
  bound.CInferenceEngine = reinterpret_cast<PyTypeObject *>(engine.release());
  return 0;
}

int MakeTypesOnce() {
  if (bound.CInfoBytesIter == nullptr && (bound.CInfoBytesIter = MakeInfoBytesIterType()) == nullptr) {
    return -1;
  }
  if (bound.CScopeInfoIter == nullptr && (bound.CScopeInfoIter = MakeScopeInfoIterType()) == nullptr) {
    return -1;
  }
  if (bound.CSingleResolvedIter == nullptr &&
      (bound.CSingleResolvedIter = MakeSingleResolvedIterType()) == nullptr) {
    return -1;
  }
  return 0;
}

int Exec(PyObject *module) {
  if (BindControl() < 0 || BindSiblingsOnce() < 0 || MakeTypesOnce() < 0) return -1;
  const struct {
    const char *name;
    PyTypeObject *type;
  } published[] = {
      {"CInfoBytesIter", bound.CInfoBytesIter},
      {"CScopeInfoIter", bound.CScopeInfoIter},
      {"CSingleResolvedIter", bound.CSingleResolvedIter},
  };
  for (const auto &p : published) {
    if (PyModule_AddObjectRef(module, p.name, reinterpret_cast<PyObject *>(p.type)) < 0) return -1;
  }
  PyRef function = PyRef::steal(PyCFunction_NewEx(&kInfoBytesIterFunction, nullptr, nullptr));
  if (!function || PyModule_AddObjectRef(module, "InfoBytesIter", function.get()) < 0) return -1;
  return capi::ExportFunction<ct::InfoBytesIter_capi>(module, InfoBytesIter);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(Exec)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "inferenceiterators",
    "Iterators over info bytes and over chained scopes.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace siblings::inferenceiterators

PyMODINIT_FUNC PyInit_inferenceiterators() {
  return PyModuleDef_Init(&siblings::inferenceiterators::kModule);
}
