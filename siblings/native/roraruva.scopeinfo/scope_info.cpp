// CScopeInfo: the names of one scope as the engine recorded them (the class or
// module table, the instance table, domains, filtered-out names), with the
// four direct operations the completions module calls.
//
// The class may be subclassed from the interpreter; GetInfoBytes follows the
// dispatch rule of direct operations (a redefinition in a subclass is called
// unless the call comes from the interpreter form).  Its class dict stays
// writable: the completions module stores its own GetInfoBytes there.
//
// A lookup in one of the record's tables runs the name's __hash__ and
// __eq__, which may re-run __init__ on the record and so replace the table:
// every table is held for its lookup.
#include "module.hpp"

#include <structmember.h>

#include <array>
#include <initializer_list>

#include "heap_object_fields.hpp"
#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::scopeinfo {
namespace {

using roraruva::PyRef;

CScopeInfoObject *AsInfo(PyObject *self) { return reinterpret_cast<CScopeInfoObject *>(self); }

CScopeInfoVTable g_vtable{};

PyObject *InternedGetInfoBytes() {
  static PyObject *name = PyUnicode_InternFromString("GetInfoBytes");
  return name;
}

// ---- direct operations --------------------------------------------------

// The redefinition of GetInfoBytes in an interpreter-level subclass, as a
// new reference; null without an exception when there is none.
PyObject *FindGetInfoBytesOverride(CScopeInfoObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  if (type == g_scope_info_type) return nullptr;
  PyObject *name = InternedGetInfoBytes();
  if (name == nullptr) return nullptr;
  // Borrowed: the entry of our own class dict (ours or the one stored over it).
  PyObject *own = PyDict_GetItemWithError(g_scope_info_type->tp_dict, name);
  if (own == nullptr && PyErr_Occurred()) return nullptr;
  PyRef found = PyRef::steal(PyObject_GetAttr(reinterpret_cast<PyObject *>(type), name));
  if (!found) return nullptr;
  if (found.get() == own) return nullptr;
  return PyObject_GetAttr(reinterpret_cast<PyObject *>(self), name);
}

PyObject *GetInfoBytes(CScopeInfoObject *self, PyObject *name, PyObject *default_, int inst,
                       int skip_dispatch) {
  if (FaultPoint("CScopeInfo.GetInfoBytes") < 0) return nullptr;
  if (!skip_dispatch) {
    PyRef override_ = PyRef::steal(FindGetInfoBytesOverride(self));
    if (override_) {
      return PyObject_CallFunctionObjArgs(override_.get(), name, default_,
                                          inst ? Py_True : Py_False, nullptr);
    }
    if (PyErr_Occurred()) return nullptr;
  }
  const PyRef table = PyRef::borrow(inst ? self->inst_type_equivs : self->type_equivs);
  if (PyDict_Check(table.get())) {
    PyObject *found = PyDict_GetItemWithError(table.get(), name);  // borrowed from the table
    if (found != nullptr) return Py_NewRef(found);
    if (PyErr_Occurred()) return nullptr;
  }
  return Py_NewRef(default_);
}

// A name's domain sequence from `domains` (a dict or None, held by the
// caller); an empty tuple when the name has none.
PyObject *DomainSeqFrom(const PyRef &domains, PyObject *name) {
  if (PyDict_Check(domains.get())) {
    PyObject *found = PyDict_GetItemWithError(domains.get(), name);  // borrowed from the dict
    if (found != nullptr) return Py_NewRef(found);
    if (PyErr_Occurred()) return nullptr;
  }
  return PyTuple_New(0);
}

PyObject *GetDomainSeq(CScopeInfoObject *self, PyObject *name) {
  if (FaultPoint("CScopeInfo.GetDomainSeq") < 0) return nullptr;
  return DomainSeqFrom(PyRef::borrow(self->fDomains), name);
}

PyObject *GetInstDomainSeq(CScopeInfoObject *self, PyObject *name) {
  if (FaultPoint("CScopeInfo.GetInstDomainSeq") < 0) return nullptr;
  return DomainSeqFrom(PyRef::borrow(self->fInstDomains), name);
}

int IsNameFilteredOut(CScopeInfoObject *self, PyObject *name) {
  if (FaultPoint("CScopeInfo._IsNameFilteredOut") < 0) return -2;
  const PyRef filtered_out = PyRef::borrow(self->fFilteredOut);
  if (!PyAnySet_Check(filtered_out.get())) return 0;
  int r = PySet_Contains(filtered_out.get(), name);
  return r < 0 ? -2 : r;
}

// ---- object lifecycle ---------------------------------------------------

// The object fields, in the order the collector visits them.
std::array<PyObject **, 8> FieldsOf(CScopeInfoObject *info) {
  return {&info->key,         &info->loc,      &info->for_scope,    &info->type_equivs,
          &info->inst_type_equivs, &info->fDomains, &info->fInstDomains, &info->fFilteredOut};
}

int Traverse(PyObject *self, visitproc visit, void *arg) {
  return VisitTypeAndFields(self, visit, arg, FieldsOf(AsInfo(self)));
}

// Fields go back to None rather than null, so that an operation reaching a
// cleared record (from a finalizer during cycle collection) sees empty tables.
int Clear(PyObject *self) {
  ResetFieldsToNone(FieldsOf(AsInfo(self)));
  return 0;
}

void Dealloc(PyObject *self) { DeallocHeapObject(self, FieldsOf(AsInfo(self))); }

// Every object field starts as None and the filtered-out set empty, so an
// object whose __init__ never ran is still safe to use.
PyObject *New(PyTypeObject *type, PyObject *, PyObject *) {
  PyRef self = PyRef::steal(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  CScopeInfoObject *info = self.as<CScopeInfoObject>();
  info->__pyx_vtab = &g_vtable;
  for (PyObject **field : {&info->key, &info->loc, &info->for_scope, &info->type_equivs,
                           &info->inst_type_equivs, &info->fDomains, &info->fInstDomains}) {
    *field = Py_NewRef(Py_None);
  }
  info->fFilteredOut = PySet_New(nullptr);
  if (info->fFilteredOut == nullptr) return nullptr;
  return self.release();
}

int CheckDictOrNone(PyObject *value, const char *arg_name) {
  if (value == Py_None || PyDict_Check(value)) return 0;
  PyErr_Format(PyExc_TypeError, "CScopeInfo() argument '%s' must be a dict or None, not %.200s",
               arg_name, Py_TYPE(value)->tp_name);
  return -1;
}

// CScopeInfo(key, loc=None, for_scope=None, type_equivs=None,
//            inst_type_equivs=None, from_import_star=False, domains=None,
//            inst_domains=None, filtered_out=())
// `loc` and `for_scope` default to the key's for_loc and for_scope.
int Init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"key",     "loc",          "for_scope", "type_equivs",
                                 "inst_type_equivs", "from_import_star", "domains",
                                 "inst_domains", "filtered_out", nullptr};
  PyObject *key = nullptr;
  PyObject *loc = Py_None;
  PyObject *for_scope = Py_None;
  PyObject *type_equivs = Py_None;
  PyObject *inst_type_equivs = Py_None;
  int from_import_star = 0;
  PyObject *domains = Py_None;
  PyObject *inst_domains = Py_None;
  PyObject *filtered_out = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOOpOOO:CScopeInfo",
                                   const_cast<char **>(kwlist), &key, &loc, &for_scope,
                                   &type_equivs, &inst_type_equivs, &from_import_star, &domains,
                                   &inst_domains, &filtered_out)) {
    return -1;
  }
  if (key != Py_None && !PyObject_TypeCheck(key, g_key_type)) {
    PyErr_Format(PyExc_TypeError, "CScopeInfo() argument 'key' must be a CScopeInfoKey or None, not %.200s",
                 Py_TYPE(key)->tp_name);
    return -1;
  }
  if (CheckDictOrNone(type_equivs, "type_equivs") < 0 ||
      CheckDictOrNone(inst_type_equivs, "inst_type_equivs") < 0 ||
      CheckDictOrNone(domains, "domains") < 0 || CheckDictOrNone(inst_domains, "inst_domains") < 0) {
    return -1;
  }
  PyRef filtered = PyRef::steal(PySet_New(filtered_out == Py_None ? nullptr : filtered_out));
  if (!filtered) return -1;

  CScopeInfoObject *info = AsInfo(self);
  if (key != Py_None) {
    auto *k = reinterpret_cast<CScopeInfoKeyObject *>(key);
    if (loc == Py_None) loc = k->for_loc;
    if (for_scope == Py_None) for_scope = k->for_scope;
  }
  roraruva::SetField(info->key, key);
  roraruva::SetField(info->loc, loc);
  roraruva::SetField(info->for_scope, for_scope);
  roraruva::SetField(info->type_equivs, type_equivs);
  roraruva::SetField(info->inst_type_equivs, inst_type_equivs);
  info->from_import_star = from_import_star;
  roraruva::SetField(info->fDomains, domains);
  roraruva::SetField(info->fInstDomains, inst_domains);
  Py_XSETREF(info->fFilteredOut, filtered.release());
  return 0;
}

// ---- interpreter methods ------------------------------------------------

// GetInfoBytes(name, default=None, inst=False): the interpreter form, which
// does not dispatch again.
PyObject *PyGetInfoBytes(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"name", "default", "inst", nullptr};
  PyObject *name = nullptr;
  PyObject *default_ = Py_None;
  int inst = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|Op:GetInfoBytes", const_cast<char **>(kwlist),
                                   &name, &default_, &inst)) {
    return nullptr;
  }
  CScopeInfoObject *info = AsInfo(self);
  return info->__pyx_vtab->GetInfoBytes(info, name, default_, inst, 1);
}

PyObject *PyGetDomainSeq(PyObject *self, PyObject *name) {
  CScopeInfoObject *info = AsInfo(self);
  return info->__pyx_vtab->GetDomainSeq(info, name);
}

PyObject *PyGetInstDomainSeq(PyObject *self, PyObject *name) {
  CScopeInfoObject *info = AsInfo(self);
  return info->__pyx_vtab->GetInstDomainSeq(info, name);
}

PyObject *PyIsNameFilteredOut(PyObject *self, PyObject *name) {
  CScopeInfoObject *info = AsInfo(self);
  int r = info->__pyx_vtab->_IsNameFilteredOut(info, name);
  if (r == -2) return nullptr;
  return PyBool_FromLong(r);
}

PyObject *GetFromImportStar(PyObject *self, void *) {
  return PyBool_FromLong(AsInfo(self)->from_import_star);
}

// Both fields are held: the first one's repr may re-run __init__.
PyObject *Repr(PyObject *self) {
  CScopeInfoObject *info = AsInfo(self);
  const PyRef for_scope = PyRef::borrow(info->for_scope);
  const PyRef loc = PyRef::borrow(info->loc);
  return PyUnicode_FromFormat("<CScopeInfo %R in %R>", for_scope.get(), loc.get());
}

PyMethodDef kMethods[] = {
    {"GetInfoBytes", AsPyCFunction(PyGetInfoBytes), METH_VARARGS | METH_KEYWORDS,
     "GetInfoBytes(name, default=None, inst=False): the name's compound info bytes."},
    {"GetDomainSeq", PyGetDomainSeq, METH_O, "Domain strings of a class or module name."},
    {"GetInstDomainSeq", PyGetInstDomainSeq, METH_O, "Domain strings of an instance name."},
    {"_IsNameFilteredOut", PyIsNameFilteredOut, METH_O, "Whether the name is left out."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef kMembers[] = {
    {"key", T_OBJECT, offsetof(CScopeInfoObject, key), READONLY, nullptr},
    {"loc", T_OBJECT, offsetof(CScopeInfoObject, loc), READONLY, nullptr},
    {"for_scope", T_OBJECT, offsetof(CScopeInfoObject, for_scope), READONLY, nullptr},
    {"type_equivs", T_OBJECT, offsetof(CScopeInfoObject, type_equivs), READONLY, nullptr},
    {"inst_type_equivs", T_OBJECT, offsetof(CScopeInfoObject, inst_type_equivs), READONLY, nullptr},
    {"fDomains", T_OBJECT, offsetof(CScopeInfoObject, fDomains), READONLY, nullptr},
    {"fInstDomains", T_OBJECT, offsetof(CScopeInfoObject, fInstDomains), READONLY, nullptr},
    {"fFilteredOut", T_OBJECT, offsetof(CScopeInfoObject, fFilteredOut), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef kGetSet[] = {
    {"from_import_star", GetFromImportStar, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char *>("The names of one scope as the engine recorded them.")},
    {Py_tp_new, reinterpret_cast<void *>(New)},
    {Py_tp_init, reinterpret_cast<void *>(Init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(Traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(Clear)},
    {Py_tp_repr, reinterpret_cast<void *>(Repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_members, kMembers},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "roraruva.scopeinfo.CScopeInfo",
    sizeof(CScopeInfoObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE,
    kSlots,
};

}  // namespace

PyTypeObject *MakeScopeInfoType() {
  g_vtable.GetInfoBytes = GetInfoBytes;
  g_vtable.GetDomainSeq = GetDomainSeq;
  g_vtable.GetInstDomainSeq = GetInstDomainSeq;
  g_vtable._IsNameFilteredOut = IsNameFilteredOut;
  return MakeHeapType(&kSpec, &g_vtable);
}

}  // namespace siblings::scopeinfo
