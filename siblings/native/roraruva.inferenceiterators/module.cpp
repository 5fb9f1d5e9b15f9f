// roraruva.inferenceiterators: the info-bytes iterator and the scope
// iterator.  Binds the location cache and kind filter of roraruva.symbolinfo
// and the engine class (the iterator reads the engine's location cache),
// exports InfoBytesIter through __pyx_capi__ and publishes it for the
// interpreter.
//
// The types are made once per process (the module holds no state of its
// own), so importing the module again publishes the same classes.
#include "module.hpp"
#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferenceiterators {
namespace {

using roraruva::PyRef;
namespace capi = roraruva::capi;

// The kind character is bound last and marks the binding done; a failed
// import can be retried (the classes are bound again in place).
int BindSiblingsOnce() {
  if (bound.kPlainEquivKind != nullptr) return 0;
  PyRef symbolinfo = PyRef::steal(PyImport_ImportModule("roraruva.symbolinfo"));
  if (!symbolinfo) return -1;
  PyRef engine_module = PyRef::steal(PyImport_ImportModule("roraruva.inferenceengine"));
  if (!engine_module) return -1;
  if (BindClasses({
          Bind<ct::CLocationCacheObject>(symbolinfo.get(), "CLocationCache",
                                         &bound.CLocationCache),
          Bind<ct::CKindFilterObject>(symbolinfo.get(), "CKindFilter", &bound.CKindFilter),
          Bind<ct::CInferenceEngineObject>(engine_module.get(), "CInferenceEngine",
                                           &bound.CInferenceEngine),
      }) < 0) {
    return -1;
  }
  char *plain_equiv_kind = nullptr;
  if (capi::ImportVariable<ct::kPlainEquivKind_capi>(symbolinfo.get(), &plain_equiv_kind) < 0) {
    return -1;
  }
  bound.kPlainEquivKind = plain_equiv_kind;
  return 0;
}

int Exec(PyObject *module) {
  if (BindControl() < 0 || BindSiblingsOnce() < 0) return -1;
  if (AddHeapTypes(module, {
          {"CInfoBytesIter", &bound.CInfoBytesIter, MakeInfoBytesIterType},
          {"CScopeInfoIter", &bound.CScopeInfoIter, MakeScopeInfoIterType},
          {"CSingleResolvedIter", &bound.CSingleResolvedIter, MakeSingleResolvedIterType},
      }) < 0) {
    return -1;
  }
  PyRef function = PyRef::steal(PyCFunction_NewEx(&kInfoBytesIterFunction, nullptr, nullptr));
  if (!function || PyModule_AddObjectRef(module, "InfoBytesIter", function.get()) < 0) return -1;
  return capi::ExportFunction<ct::InfoBytesIter_capi>(module, InfoBytesIter);
}

PyModuleDef kModule = siblings::ModuleDef<Exec>(
    "inferenceiterators", "Iterators over info bytes and over chained scopes.");

}  // namespace
}  // namespace siblings::inferenceiterators

PyMODINIT_FUNC PyInit_inferenceiterators() {
  return PyModuleDef_Init(&siblings::inferenceiterators::kModule);
}
