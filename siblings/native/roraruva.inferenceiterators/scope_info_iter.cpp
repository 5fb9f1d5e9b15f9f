// CScopeInfoIter: hands out scope-information records (or None items) in the
// order the engine chained them, with the flags that describe the chain's
// leaf and the include-names setting that the completions module reads.
#include "module.hpp"

#include <structmember.h>

#include "heap_object_fields.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferenceiterators {
namespace {

using roraruva::PyRef;

CScopeInfoIterObject *AsIter(PyObject *self) { return reinterpret_cast<CScopeInfoIterObject *>(self); }

// The collector sees only the record list and the leaf scope; the index and the flags hold no
// references.
int Traverse(PyObject *self, visitproc visit, void *arg) {
  CScopeInfoIterObject *it = AsIter(self);
  return VisitTypeAndFields(self, visit, arg, {&it->fRecords, &it->fLeafScope});
}

// Cycle collection empties the iterator in place rather than leaving null
// fields (the record list is the iterator's own).
int Clear(PyObject *self) {
  CScopeInfoIterObject *it = AsIter(self);
  // Deleting every item keeps fRecords a list, so a later IterNext reads a size of 0 and stops
  // instead of touching a null pointer.
  if (it->fRecords != nullptr && PyList_SetSlice(it->fRecords, 0, PY_SSIZE_T_MAX, nullptr) < 0) {
    PyErr_Clear();  // deleting a slice of a list does not fail
  }
  // After collection the leaf scope reads None, not the "" that New puts there.
  ResetFieldsToNone({&it->fLeafScope});
  return 0;
}

void Dealloc(PyObject *self) {
  CScopeInfoIterObject *it = AsIter(self);
  DeallocHeapObject(self, {&it->fRecords, &it->fLeafScope});
}

// An empty iterator over nothing, leaf scope "", names included.
PyObject *New(PyTypeObject *type, PyObject *, PyObject *) {
  // If either field cannot be made, returning null drops the half-built object through this PyRef.
  PyRef self = PyRef::steal(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  CScopeInfoIterObject *it = self.as<CScopeInfoIterObject>();
  it->fRecords = PyList_New(0);
  it->fLeafScope = PyUnicode_FromString("");
  if (it->fRecords == nullptr || it->fLeafScope == nullptr) return nullptr;
  // tp_alloc zeroes the rest, so a bare instance starts at index 0 with both leaf flags and
  // include_type_params false, matching Init's defaults.
  it->fCurrIncludeNames.include_names = 1;
  return self.release();
}

// CScopeInfoIter(records, leaf_is_class=False, leaf_is_instance=False,
//                leaf_scope="", include_names=True, include_type_params=False)
// The records are taken as they are: checking them is the reader's business.
int Init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"records", "leaf_is_class", "leaf_is_instance", "leaf_scope",
                                 "include_names", "include_type_params", nullptr};
  PyObject *records = nullptr;
  int leaf_is_class = 0;
  int leaf_is_instance = 0;
  PyObject *leaf_scope = nullptr;
  int include_names = 1;
  int include_type_params = 0;
  // The "p" codes take any value's truth, so leaf_is_class=[] reads as 0; leaf_scope is taken as
  // given, of any type.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|ppOpp:CScopeInfoIter", const_cast<char **>(kwlist),
                                   &records, &leaf_is_class, &leaf_is_instance, &leaf_scope,
                                   &include_names, &include_type_params)) {
    return -1;
  }
  // The records are copied into a fresh list from any iterable, so changing the caller's sequence
  // later does not change the walk; the tuple (a, None, b) becomes [a, None, b].
  PyObject *list = PySequence_List(records);
  if (list == nullptr) return -1;
  CScopeInfoIterObject *it = AsIter(self);
  // A second __init__ call replaces the list and, with fIndex reset below, restarts the walk from
  // the first record.
  Py_XSETREF(it->fRecords, list);
  // Without a leaf_scope argument the earlier value stays: "" for a new object, or whatever an
  // earlier __init__ set.
  if (leaf_scope != nullptr) roraruva::SetField(it->fLeafScope, leaf_scope);
  it->fIndex = 0;
  it->fLeafIsClass = leaf_is_class;
  it->fLeafIsInstance = leaf_is_instance;
  // The whole tIncludeNames is rebuilt: its first three fields become 0 on every call, and only
  // the last two come from the arguments.
  it->fCurrIncludeNames = roraruva::contract::tIncludeNames{0, 0, 0, include_names, include_type_params};
  return 0;
}

PyObject *IterNext(PyObject *self) {
  // A fault here returns before fIndex moves, so the same record is handed out by the next call.
  if (FaultPoint("CScopeInfoIter.__next__") < 0) return nullptr;
  CScopeInfoIterObject *it = AsIter(self);
  // Returning null with no error set ends iteration; fIndex stays at the end, so each later call
  // stops too. The size is read on every call because fRecords is the list itself and stays
  // mutable from the interpreter.
  if (it->fIndex >= PyList_GET_SIZE(it->fRecords)) return nullptr;
  // A None record is handed out like any other item; for [a, None] the calls give a, then None,
  // then stop.
  return Py_NewRef(PyList_GET_ITEM(it->fRecords, it->fIndex++));
}

PyObject *GetLeafIsClass(PyObject *self, void *) { return PyBool_FromLong(AsIter(self)->fLeafIsClass); }
PyObject *GetLeafIsInstance(PyObject *self, void *) {
  return PyBool_FromLong(AsIter(self)->fLeafIsInstance);
}
PyObject *GetIncludeNames(PyObject *self, void *) {
  return PyBool_FromLong(AsIter(self)->fCurrIncludeNames.include_names);
}
PyObject *GetIncludeTypeParams(PyObject *self, void *) {
  return PyBool_FromLong(AsIter(self)->fCurrIncludeNames.include_type_params);
}

PyMemberDef kMembers[] = {
    {"fRecords", T_OBJECT, offsetof(CScopeInfoIterObject, fRecords), READONLY, nullptr},
    {"fIndex", T_PYSSIZET, offsetof(CScopeInfoIterObject, fIndex), READONLY, nullptr},
    {"fLeafScope", T_OBJECT, offsetof(CScopeInfoIterObject, fLeafScope), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Getters without setters, so these four values are read-only from the interpreter and change only
// through __init__.
PyGetSetDef kGetSet[] = {
    {"fLeafIsClass", GetLeafIsClass, nullptr, nullptr, nullptr},
    {"fLeafIsInstance", GetLeafIsInstance, nullptr, nullptr, nullptr},
    {"include_names", GetIncludeNames, nullptr, nullptr, nullptr},
    {"include_type_params", GetIncludeTypeParams, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char *>("Scope-information records of a scope and the scopes chained to it.")},
    {Py_tp_new, reinterpret_cast<void *>(New)},
    {Py_tp_init, reinterpret_cast<void *>(Init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(Traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(Clear)},
    {Py_tp_iter, reinterpret_cast<void *>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void *>(IterNext)},
    {Py_tp_members, kMembers},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "roraruva.inferenceiterators.CScopeInfoIter",
    sizeof(CScopeInfoIterObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    kSlots,
};

}  // namespace

// Unlike CInfoBytesIter, this type is made straight from its spec, with no table of direct
// operations attached.
PyTypeObject *MakeScopeInfoIterType() { return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kSpec)); }

}  // namespace siblings::inferenceiterators
