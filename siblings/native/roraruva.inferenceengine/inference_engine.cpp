// CInferenceEngine: the object layout, its attributes, construction, and the
// interpreter-level methods that answer from the registry.
//
// The registry logic lives in roraruva._engineregistry (imported on the
// first construction, so that importing this module pulls in nothing that
// imports it back).  ScopeInfoIter, GetIsDef and _AddResolvedsForProperty
// are ordinary methods reached by attribute lookup, so an interpreter-level
// subclass may redefine them; the direct operations are in engine_ops.cpp.
//
// None of the engine's services holds the engine: the registry is handed it
// with each call, and the supports are made without one.  So an engine is
// freed as soon as its last user lets go, without waiting for the cycle
// collector, and tests can watch it go.
#include "module.hpp"

#include <structmember.h>

#include <array>

#include "heap_object_fields.hpp"
#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferenceengine {
namespace {

using roraruva::PyRef;

CInferenceEngineObject *AsEngine(PyObject *self) {
  return reinterpret_cast<CInferenceEngineObject *>(self);
}

// Classes imported on first construction and kept for the process.
struct RegistryClasses {
  PyObject *Registry;        // roraruva._engineregistry.Registry
  PyObject *TypingSupport;   // roraruva._engineregistry.TypingSupport
  PyObject *CLiteralSupport; // roraruva.literalvalues.CLiteralSupport
};
RegistryClasses g_registry_classes{};

PyObject *ImportAttr(const char *module_name, const char *attr) {
  PyRef module = PyRef::steal(PyImport_ImportModule(module_name));
  return module ? PyObject_GetAttrString(module.get(), attr) : nullptr;
}

int ImportRegistryClassesOnce() {
  if (g_registry_classes.CLiteralSupport != nullptr) return 0;
  PyRef registry = PyRef::steal(ImportAttr("roraruva._engineregistry", "Registry"));
  if (!registry) return -1;
  PyRef typing = PyRef::steal(ImportAttr("roraruva._engineregistry", "TypingSupport"));
  if (!typing) return -1;
  PyRef literal = PyRef::steal(ImportAttr("roraruva.literalvalues", "CLiteralSupport"));
  if (!literal) return -1;
  g_registry_classes = RegistryClasses{registry.release(), typing.release(), literal.release()};
  return 0;
}

// ---- object lifecycle ---------------------------------------------------

// The object fields, in the order the collector visits them.
std::array<PyObject **, 5> FieldsOf(CInferenceEngineObject *e) {
  return {&e->_fLocCache, &e->_fSpecialCasedTypesSupport, &e->_fTypingSupportImpl,
          &e->_fLiteralSupport, &e->fRegistry};
}

int Traverse(PyObject *self, visitproc visit, void *arg) {
  return VisitTypeAndFields(self, visit, arg, FieldsOf(AsEngine(self)));
}

// Fields go back to None rather than null: other modules read them without
// checks, also from finalizers during cycle collection.
int Clear(PyObject *self) {
  ResetFieldsToNone(FieldsOf(AsEngine(self)));
  return 0;
}

void Dealloc(PyObject *self) { DeallocHeapObject(self, FieldsOf(AsEngine(self))); }

// Every field None until __init__ runs, also for subclasses whose __init__
// does not call ours.
PyObject *New(PyTypeObject *type, PyObject *, PyObject *) {
  PyObject *self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  CInferenceEngineObject *engine = AsEngine(self);
  engine->__pyx_vtab = &g_vtable;
  for (PyObject **field : FieldsOf(engine)) *field = Py_NewRef(Py_None);
  return self;
}

// CInferenceEngine(loc_cache=None, registry=None): a new CLocationCache when
// none is given, a special-cased types support, the registry given (a
// workspace's, answering for real code) or a new empty one, a typing support
// over that registry, and a literal support.  A registry given is only
// required to answer the calls the engine forwards to it: ScopeInfoIter,
// GetIsDef, _AddResolvedsForProperty, Resolve and _FindAllClsOrDefSingles
// (and the Add* calls when a caller fills it through the engine).
int Init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"loc_cache", "registry", nullptr};
  PyObject *loc_cache_arg = Py_None;
  PyObject *registry_arg = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:CInferenceEngine", const_cast<char **>(kwlist),
                                   &loc_cache_arg, &registry_arg)) {
    return -1;
  }
  if (loc_cache_arg != Py_None && !PyObject_TypeCheck(loc_cache_arg, bound.CLocationCache)) {
    PyErr_Format(PyExc_TypeError,
                 "CInferenceEngine() argument 'loc_cache' must be a CLocationCache, not %.200s",
                 Py_TYPE(loc_cache_arg)->tp_name);
    return -1;
  }
  if (ImportRegistryClassesOnce() < 0) return -1;
  auto make = [](PyTypeObject *type) {
    return PyRef::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(type)));
  };
  PyRef loc_cache = loc_cache_arg != Py_None ? PyRef::borrow(loc_cache_arg) : make(bound.CLocationCache);
  if (!loc_cache) return -1;
  PyRef special = make(bound.CSpecialCasedTypesSupport);
  if (!special) return -1;
  PyRef registry = registry_arg != Py_None ? PyRef::borrow(registry_arg)
                                           : PyRef::steal(PyObject_CallNoArgs(g_registry_classes.Registry));
  if (!registry) return -1;
  PyRef typing = PyRef::steal(PyObject_CallOneArg(g_registry_classes.TypingSupport, registry.get()));
  if (!typing) return -1;
  PyRef literal = PyRef::steal(PyObject_CallOneArg(g_registry_classes.CLiteralSupport, Py_None));
  if (!literal) return -1;

  CInferenceEngineObject *engine = AsEngine(self);
  Py_XSETREF(engine->_fLocCache, loc_cache.release());
  Py_XSETREF(engine->_fSpecialCasedTypesSupport, special.release());
  Py_XSETREF(engine->_fTypingSupportImpl, typing.release());
  Py_XSETREF(engine->_fLiteralSupport, literal.release());
  Py_XSETREF(engine->fRegistry, registry.release());
  return 0;
}

// ---- methods answered by the registry -------------------------------------

// Calls the registry's method of the same name with the engine and then the
// arguments given.  `fault_name` is the fault point of methods the
// completions module reaches (null for the registry-filling calls that only
// tests make).
PyObject *ForwardToRegistry(PyObject *self, PyObject *method, const char *fault_name, PyObject *args,
                            PyObject *kwargs) {
  if (fault_name != nullptr && FaultPoint(fault_name) < 0) return nullptr;
  // Held for the attribute read, which may run the registry's code.
  const PyRef registry = PyRef::borrow(RegistryOf(AsEngine(self)));
  if (!registry || method == nullptr) return nullptr;
  PyRef bound_method = PyRef::steal(PyObject_GetAttr(registry.get(), method));
  if (!bound_method) return nullptr;
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  PyRef engine_and_args = PyRef::steal(PyTuple_New(nargs + 1));
  if (!engine_and_args) return nullptr;
  PyTuple_SET_ITEM(engine_and_args.get(), 0, Py_NewRef(self));
  for (Py_ssize_t i = 0; i < nargs; i++) {
    PyTuple_SET_ITEM(engine_and_args.get(), i + 1, Py_NewRef(PyTuple_GET_ITEM(args, i)));
  }
  return PyObject_Call(bound_method.get(), engine_and_args.get(), kwargs);
}

#define REGISTRY_METHOD(Name, FaultName)                                  \
  PyObject *Py_##Name(PyObject *self, PyObject *args, PyObject *kwargs) { \
    static PyObject *method = PyUnicode_InternFromString(#Name);          \
    return ForwardToRegistry(self, method, FaultName, args, kwargs);      \
  }

REGISTRY_METHOD(AddScope, nullptr)
REGISTRY_METHOD(AddResolve, nullptr)
REGISTRY_METHOD(AddProperty, nullptr)
REGISTRY_METHOD(AddDefinitions, nullptr)
REGISTRY_METHOD(ScopeInfoIter, "CInferenceEngine.ScopeInfoIter")
REGISTRY_METHOD(GetIsDef, "CInferenceEngine.GetIsDef")
REGISTRY_METHOD(_AddResolvedsForProperty, "CInferenceEngine._AddResolvedsForProperty")

#undef REGISTRY_METHOD

constexpr int kVarKw = METH_VARARGS | METH_KEYWORDS;

PyMethodDef kMethods[] = {
    {"AddScope", AsPyCFunction(Py_AddScope), kVarKw,
     "AddScope(loc, scope, type_equivs=None, inst_type_equivs=None, domains=None,\n"
     "inst_domains=None, filtered_out=(), from_import_star=False, scanned_scope='',\n"
     "is_class=False, bases=(), is_def=False): registers one scope."},
    {"AddResolve", AsPyCFunction(Py_AddResolve), kVarKw,
     "AddResolve(loc, scope, name, records, incomplete_reason=None): what Resolve answers."},
    {"AddProperty", AsPyCFunction(Py_AddProperty), kVarKw,
     "AddProperty(record, value_records): a method record taken as a property."},
    {"AddDefinitions", AsPyCFunction(Py_AddDefinitions), kVarKw,
     "AddDefinitions(loc, scope, records): every definition of a class or function."},
    {"ScopeInfoIter", AsPyCFunction(Py_ScopeInfoIter), kVarKw,
     "ScopeInfoIter(loc, scope, for_attrib, include_builtins=False, leaf_only=False, ctx=None):\n"
     "a CScopeInfoIter over the scope and the scopes chained to it, or None."},
    {"GetIsDef", AsPyCFunction(Py_GetIsDef), kVarKw,
     "GetIsDef(loc, scope, ctx): whether the scope is a function definition."},
    {"_AddResolvedsForProperty", AsPyCFunction(Py__AddResolvedsForProperty), kVarKw,
     "_AddResolvedsForProperty(resolved, single_r, ctx): adds a property's value records."},
    {"NewContext", AsPyCFunction(PyNewContext), METH_NOARGS, "A new CInferContext."},
    {"ReduceResolved", AsPyCFunction(PyReduceResolved), kVarKw,
     "ReduceResolved(resolved, option1=0, option2=0, ctx=None): a copy without None items."},
    {"_SingleResolvedInfo", AsPyCFunction(PySingleResolvedInfo), kVarKw,
     "_SingleResolvedInfo(ibytes, loc, scope, extra=None): a record made from one entry."},
    {"Resolve", AsPyCFunction(PyResolve), kVarKw,
     "Resolve(fully_scoped, ctx=None): the registered records, as a new set."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- attributes -----------------------------------------------------------

// The four engine services are readable and writable (tests swap them);
// deleting is refused because other modules read the fields natively.
template <PyObject *CInferenceEngineObject::*Field>
PyObject *GetField(PyObject *self, void *) {
  return Py_NewRef(AsEngine(self)->*Field);
}

template <PyObject *CInferenceEngineObject::*Field>
int SetFieldAttr(PyObject *self, PyObject *value, void *closure) {
  if (value == nullptr) {
    PyErr_Format(PyExc_AttributeError, "cannot delete attribute '%s'", static_cast<const char *>(closure));
    return -1;
  }
  roraruva::SetField(AsEngine(self)->*Field, value);
  return 0;
}

#define ENGINE_ATTR(name) \
  {#name, GetField<&CInferenceEngineObject::name>, SetFieldAttr<&CInferenceEngineObject::name>, \
   nullptr, const_cast<char *>(#name)}

PyGetSetDef kGetSet[] = {
    ENGINE_ATTR(_fLocCache),
    ENGINE_ATTR(_fSpecialCasedTypesSupport),
    ENGINE_ATTR(_fTypingSupportImpl),
    ENGINE_ATTR(_fLiteralSupport),
    {"fRegistry", GetField<&CInferenceEngineObject::fRegistry>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef ENGINE_ATTR

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char *>("The inference engine: answers from a registry that a caller fills.")},
    {Py_tp_new, reinterpret_cast<void *>(New)},
    {Py_tp_init, reinterpret_cast<void *>(Init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(Traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(Clear)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "roraruva.inferenceengine.CInferenceEngine",
    sizeof(CInferenceEngineObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE,
    kSlots,
};

}  // namespace

PyObject *RegistryOf(CInferenceEngineObject *self) {
  if (self->fRegistry != Py_None) return self->fRegistry;
  PyErr_SetString(PyExc_RuntimeError,
                  "CInferenceEngine.__init__() has not run: the engine has no registry");
  return nullptr;
}

PyTypeObject *MakeInferenceEngineType() {
  FillVTable(&g_vtable);
  return MakeHeapType(&kSpec, &g_vtable);
}

}  // namespace siblings::inferenceengine
