// roraruva.inferenceengine: the inference engine.  Binds the classes and
// kind characters it builds its answers from (roraruva.symbolinfo,
// roraruva.inferencectx, roraruva.inferencespecialcases); none of those
// imports this module back.
//
// The types are made once per process (the module holds no state of its
// own), so importing the module again publishes the same classes.
#include "engine_types.hpp"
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

PyRef ImportTypeRef(PyObject *module, const char *name, Py_ssize_t size) {
  return PyRef::steal(reinterpret_cast<PyObject *>(capi::ImportType(module, name, size)));
}

PyTypeObject *TakeType(PyRef &ref) { return reinterpret_cast<PyTypeObject *>(ref.release()); }

// Binds into owned temporaries first and commits only when everything is
// there, so a failed import can be retried without leaking.
int BindSiblingsOnce() {
  if (bound.CLocationCache != nullptr) return 0;
  PyRef symbolinfo = PyRef::steal(PyImport_ImportModule("roraruva.symbolinfo"));
  if (!symbolinfo) return -1;
  PyRef ctx_module = PyRef::steal(PyImport_ImportModule("roraruva.inferencectx"));
  if (!ctx_module) return -1;
  PyRef special_module = PyRef::steal(PyImport_ImportModule("roraruva.inferencespecialcases"));
  if (!special_module) return -1;
  PyRef loc_cache = ImportTypeRef(symbolinfo.get(), "CLocationCache", sizeof(ct::CLocationCacheObject));
  if (!loc_cache) return -1;
  PyRef resolved_info =
      ImportTypeRef(symbolinfo.get(), "CSingleResolvedInfo", sizeof(ct::CSingleResolvedInfoObject));
  if (!resolved_info) return -1;
  PyRef fully_scoped = ImportTypeRef(symbolinfo.get(), "CFullyScopedName", sizeof(ct::CFullyScopedNameObject));
  if (!fully_scoped) return -1;
  PyRef context = ImportTypeRef(ctx_module.get(), "CInferContext", sizeof(ct::CInferContextObject));
  if (!context) return -1;
  PyRef special = ImportTypeRef(special_module.get(), "CSpecialCasedTypesSupport",
                                sizeof(ct::CSpecialCasedTypesSupportObject));
  if (!special) return -1;
  char *module_kind = nullptr;
  char *plain_equiv_kind = nullptr;
  if (capi::ImportVariable<ct::kModuleKind_capi>(symbolinfo.get(), &module_kind) < 0 ||
      capi::ImportVariable<ct::kPlainEquivKind_capi>(symbolinfo.get(), &plain_equiv_kind) < 0) {
    return -1;
  }
  bound.CLocationCache = TakeType(loc_cache);
  bound.CSingleResolvedInfo = TakeType(resolved_info);
  bound.CFullyScopedName = TakeType(fully_scoped);
  bound.CInferContext = TakeType(context);
  bound.CSpecialCasedTypesSupport = TakeType(special);
  bound.kModuleKind = module_kind;
  bound.kPlainEquivKind = plain_equiv_kind;
  return 0;
}

int MakeTypesOnce() {
  if (bound.CInferenceEngine == nullptr && (bound.CInferenceEngine = MakeInferenceEngineType()) == nullptr) {
    return -1;
  }
  if (g_simple_condition_evaluator_type == nullptr &&
      (g_simple_condition_evaluator_type = MakeSimpleConditionEvaluatorType()) == nullptr) {
    return -1;
  }
  if (g_class_details_type == nullptr && (g_class_details_type = MakeClassDetailsType()) == nullptr) {
    return -1;
  }
  if (g_typing_generic_support_type == nullptr &&
      (g_typing_generic_support_type = MakeTypingGenericSupportType()) == nullptr) {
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
      {"CSimpleConditionEvaluator", g_simple_condition_evaluator_type},
      {"CClassDetails", g_class_details_type},
      {"CTypingGenericSupport", g_typing_generic_support_type},
      {"CInferenceEngine", bound.CInferenceEngine},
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
    "inferenceengine",
    "The inference engine and the registry it answers from.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace siblings::inferenceengine

PyMODINIT_FUNC PyInit_inferenceengine() { return PyModuleDef_Init(&siblings::inferenceengine::kModule); }
