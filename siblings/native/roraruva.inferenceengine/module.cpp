// roraruva.inferenceengine: the inference engine.  Binds the classes and
// kind characters it builds its answers from (roraruva.symbolinfo,
// roraruva.inferencectx, roraruva.inferencespecialcases); none of those
// imports this module back.
//
// The types are made once per process (the module holds no state of its
// own), so importing the module again publishes the same classes.
#include "module.hpp"
#include "module_support.hpp"
#include "roraruva/contract/inferencespecialcases.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferenceengine {
namespace {

using roraruva::PyRef;
namespace capi = roraruva::capi;

PyTypeObject *g_simple_condition_evaluator_type = nullptr;
PyTypeObject *g_class_details_type = nullptr;
PyTypeObject *g_typing_generic_support_type = nullptr;

// The kind characters are bound last and mark the binding done; a failed
// import can be retried (the classes are bound again in place).
int BindSiblingsOnce() {
  if (bound.kPlainEquivKind != nullptr) return 0;
  PyRef symbolinfo = PyRef::steal(PyImport_ImportModule("roraruva.symbolinfo"));
  if (!symbolinfo) return -1;
  PyRef ctx_module = PyRef::steal(PyImport_ImportModule("roraruva.inferencectx"));
  if (!ctx_module) return -1;
  PyRef special_module = PyRef::steal(PyImport_ImportModule("roraruva.inferencespecialcases"));
  if (!special_module) return -1;
  if (BindClasses({
          Bind<ct::CLocationCacheObject>(symbolinfo.get(), "CLocationCache",
                                         &bound.CLocationCache),
          Bind<ct::CSingleResolvedInfoObject>(symbolinfo.get(), "CSingleResolvedInfo",
                                              &bound.CSingleResolvedInfo),
          Bind<ct::CFullyScopedNameObject>(symbolinfo.get(), "CFullyScopedName",
                                           &bound.CFullyScopedName),
          Bind<ct::CInferContextObject>(ctx_module.get(), "CInferContext", &bound.CInferContext),
          Bind<ct::CSpecialCasedTypesSupportObject>(special_module.get(),
                                                    "CSpecialCasedTypesSupport",
                                                    &bound.CSpecialCasedTypesSupport),
      }) < 0) {
    return -1;
  }
  char *module_kind = nullptr;
  char *plain_equiv_kind = nullptr;
  if (capi::ImportVariable<ct::kModuleKind_capi>(symbolinfo.get(), &module_kind) < 0 ||
      capi::ImportVariable<ct::kPlainEquivKind_capi>(symbolinfo.get(), &plain_equiv_kind) < 0) {
    return -1;
  }
  bound.kModuleKind = module_kind;
  bound.kPlainEquivKind = plain_equiv_kind;
  return 0;
}

int Exec(PyObject *module) {
  if (BindControl() < 0 || BindSiblingsOnce() < 0) return -1;
  return AddHeapTypes(module, {
      {"CSimpleConditionEvaluator", &g_simple_condition_evaluator_type,
       MakeSimpleConditionEvaluatorType},
      {"CClassDetails", &g_class_details_type, MakeClassDetailsType},
      {"CTypingGenericSupport", &g_typing_generic_support_type, MakeTypingGenericSupportType},
      {"CInferenceEngine", &bound.CInferenceEngine, MakeInferenceEngineType},
  });
}

PyModuleDef kModule = siblings::ModuleDef<Exec>(
    "inferenceengine", "The inference engine and the registry it answers from.");

}  // namespace
}  // namespace siblings::inferenceengine

PyMODINIT_FUNC PyInit_inferenceengine() { return PyModuleDef_Init(&siblings::inferenceengine::kModule); }
