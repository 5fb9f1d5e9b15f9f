// CSpecialCasedTypesSupport: completions that the engine knows for some
// resolved records without walking their scopes.  A caller registers them
// with AddEntry(record, fully_scoped, domains); AddCompletions files every
// entry whose record is in the reduced set through the builder's own direct
// operation _AddFullyScopedToDicts, in the order the entries were added.
#include "module.hpp"

#include <structmember.h>

#include "heap_object_fields.hpp"
#include "module_support.hpp"
#include "roraruva/contract/completionsbuilder.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferencespecialcases {
namespace {

namespace ct = roraruva::contract;
using ct::CSpecialCasedTypesSupportObject;
using roraruva::PyRef;

CSpecialCasedTypesSupportObject *AsSupport(PyObject *self) {
  return reinterpret_cast<CSpecialCasedTypesSupportObject *>(self);
}

ct::CSpecialCasedTypesSupportVTable g_vtable{};

// The builder class, looked up on first use: the completions module imports
// this module while it initialises, so it cannot be bound at import.
PyTypeObject *g_builder_type = nullptr;

PyTypeObject *BuilderType() {
  if (g_builder_type != nullptr) return g_builder_type;
  PyRef module = PyRef::steal(PyImport_ImportModule("roraruva.completionsbuilder"));
  if (!module) return nullptr;
  g_builder_type = roraruva::capi::ImportType(module.get(), "CCompletionsBuilder",
                                              sizeof(ct::CCompletionsBuilderObject));
  return g_builder_type;
}

// The builder's table of direct operations, after checking its class.
ct::CCompletionsBuilderVTable *BuilderVTable(PyObject *builder) {
  PyTypeObject *type = BuilderType();
  if (type == nullptr) return nullptr;
  if (!PyObject_TypeCheck(builder, type)) {
    PyErr_Format(PyExc_TypeError, "AddCompletions() needs a CCompletionsBuilder, not %.200s",
                 Py_TYPE(builder)->tp_name);
    return nullptr;
  }
  auto *vtable = reinterpret_cast<ct::CCompletionsBuilderVTable *>(
      reinterpret_cast<ct::CCompletionsBuilderObject *>(builder)->base.__pyx_vtab);
  if (vtable == nullptr) {
    PyErr_SetString(PyExc_TypeError, "AddCompletions() got a builder without its table of operations");
    return nullptr;
  }
  return vtable;
}

// ---- direct operation ---------------------------------------------------

PyObject *AddCompletions(CSpecialCasedTypesSupportObject *self, PyObject *reduced, PyObject *builder,
                         PyObject *) {
  if (FaultPoint("CSpecialCasedTypesSupport.AddCompletions") < 0) return nullptr;
  ct::CCompletionsBuilderVTable *vtable = BuilderVTable(builder);
  if (vtable == nullptr) return nullptr;
  if (!PyAnySet_Check(reduced)) {
    PyErr_Format(PyExc_TypeError, "AddCompletions() needs a set of records, not %.200s",
                 Py_TYPE(reduced)->tp_name);
    return nullptr;
  }
  auto *builder_obj = reinterpret_cast<ct::CCompletionsBuilderObject *>(builder);
  // Indexed walk with the size read afresh: the builder may run code that
  // adds entries while we file.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(self->fCompletions); i++) {
    PyRef entry = PyRef::borrow(PyList_GET_ITEM(self->fCompletions, i));
    // The list is reachable from the interpreter, so its items are checked.
    if (!PyTuple_Check(entry.get()) || PyTuple_GET_SIZE(entry.get()) != 3) {
      PyErr_Format(PyExc_TypeError, "fCompletions entries must be (record, fully_scoped, domains), not %R",
                   entry.get());
      return nullptr;
    }
    PyObject *record = PyTuple_GET_ITEM(entry.get(), 0);
    int wanted = PySet_Contains(reduced, record);
    if (wanted < 0) return nullptr;
    if (!wanted) continue;
    PyRef filed = PyRef::steal(vtable->_AddFullyScopedToDicts(builder_obj, PyTuple_GET_ITEM(entry.get(), 1),
                                                              PyTuple_GET_ITEM(entry.get(), 2), Py_None,
                                                              Py_None, 0));
    if (!filed) return nullptr;
  }
  Py_RETURN_NONE;
}

// ---- object lifecycle ---------------------------------------------------

int Traverse(PyObject *self, visitproc visit, void *arg) {
  CSpecialCasedTypesSupportObject *support = AsSupport(self);
  return VisitTypeAndFields(self, visit, arg, {&support->fEngine, &support->fCompletions});
}

// The engine goes back to None and the entry list is emptied in place, so
// nothing reads a null field after cycle collection.
int Clear(PyObject *self) {
  CSpecialCasedTypesSupportObject *support = AsSupport(self);
  ResetFieldsToNone({&support->fEngine});
  if (support->fCompletions != nullptr &&
      PyList_SetSlice(support->fCompletions, 0, PY_SSIZE_T_MAX, nullptr) < 0) {
    PyErr_Clear();  // deleting a slice of a list does not fail
  }
  return 0;
}

void Dealloc(PyObject *self) {
  CSpecialCasedTypesSupportObject *support = AsSupport(self);
  DeallocHeapObject(self, {&support->fEngine, &support->fCompletions});
}

PyObject *New(PyTypeObject *type, PyObject *, PyObject *) {
  PyRef self = PyRef::steal(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  CSpecialCasedTypesSupportObject *support = self.as<CSpecialCasedTypesSupportObject>();
  support->__pyx_vtab = &g_vtable;
  support->fEngine = Py_NewRef(Py_None);
  support->fCompletions = PyList_New(0);
  if (support->fCompletions == nullptr) return nullptr;
  return self.release();
}

// CSpecialCasedTypesSupport(engine=None)
int Init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"engine", nullptr};
  PyObject *engine = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:CSpecialCasedTypesSupport",
                                   const_cast<char **>(kwlist), &engine)) {
    return -1;
  }
  roraruva::SetField(AsSupport(self)->fEngine, engine);
  return 0;
}

// ---- interpreter methods ------------------------------------------------

// AddEntry(record, fully_scoped, domains): files `fully_scoped` with
// `domains` whenever `record` is among the reduced records.
PyObject *PyAddEntry(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"record", "fully_scoped", "domains", nullptr};
  PyObject *record, *fully_scoped, *domains;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:AddEntry", const_cast<char **>(kwlist), &record,
                                   &fully_scoped, &domains)) {
    return nullptr;
  }
  if (PyObject_Hash(record) == -1) return nullptr;
  PyRef entry = PyRef::steal(PyTuple_Pack(3, record, fully_scoped, domains));
  if (!entry || PyList_Append(AsSupport(self)->fCompletions, entry.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

// AddCompletions(reduced, builder, ctx)
PyObject *PyAddCompletions(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"reduced", "builder", "ctx", nullptr};
  PyObject *reduced, *builder, *ctx;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:AddCompletions", const_cast<char **>(kwlist),
                                   &reduced, &builder, &ctx)) {
    return nullptr;
  }
  return g_vtable.AddCompletions(AsSupport(self), reduced, builder, ctx);
}

PyMethodDef kMethods[] = {
    {"AddEntry", AsPyCFunction(PyAddEntry), METH_VARARGS | METH_KEYWORDS,
     "AddEntry(record, fully_scoped, domains): a completion filed for a reduced record."},
    {"AddCompletions", AsPyCFunction(PyAddCompletions), METH_VARARGS | METH_KEYWORDS,
     "AddCompletions(reduced, builder, ctx): files the entries of the reduced records."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef kMembers[] = {
    {"fEngine", T_OBJECT, offsetof(CSpecialCasedTypesSupportObject, fEngine), READONLY, nullptr},
    {"fCompletions", T_OBJECT, offsetof(CSpecialCasedTypesSupportObject, fCompletions), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char *>("Completions the engine knows for special-cased types.")},
    {Py_tp_new, reinterpret_cast<void *>(New)},
    {Py_tp_init, reinterpret_cast<void *>(Init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(Traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(Clear)},
    {Py_tp_methods, kMethods},
    {Py_tp_members, kMembers},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "roraruva.inferencespecialcases.CSpecialCasedTypesSupport",
    sizeof(CSpecialCasedTypesSupportObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    kSlots,
};

}  // namespace

PyTypeObject *MakeSpecialCasedTypesSupportType() {
  g_vtable.AddCompletions = AddCompletions;
  return MakeHeapType(&kSpec, &g_vtable);
}

}  // namespace siblings::inferencespecialcases
