// CSingleScopeNameFinder: the type object (layout, creation, garbage-
// collection support, destruction and read-only attributes).  Its base
// CDestroyable is bound at import, so the base and the table of direct
// operations are filled in by the exec step before the type is readied.
#include "classes.hpp"
#include "destroyable_fields.hpp"
#include "typed_fields.hpp"

namespace roraruva::completionsbuilder {

namespace {

using Self = CSingleScopeNameFinderObject;

Self *AsSelf(PyObject *o) { return reinterpret_cast<Self *>(o); }

// The object fields of the class's own, in declaration order.
constexpr PyObject *Self::*kObjectFields[] = {
    &Self::_fEngine,       &Self::fNamesUsed,    &Self::fDefinedNames,
    &Self::fFromFutureNames, &Self::_fNamesForKind, &Self::_fNamesToSkip,
    &Self::_fIsDefinedSupport,
};

// CDestroyable's creation step first, then every own object field None and
// every boolean false.
PyObject *NameFinder_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *o = NewAsDestroyable(type, args, kwds);
  if (o == nullptr) return nullptr;
  Self *self = AsSelf(o);
  self->base.__pyx_vtab = &name_finder_vtable.base;
  for (PyObject *Self::*field : kObjectFields) self->*field = Py_NewRef(Py_None);
  self->_fIncludeDotted = 0;
  self->_fIncludeSubscripted = 0;
  self->_fIncludePrivate = 0;
  return o;
}

int NameFinder_traverse(PyObject *o, visitproc visit, void *arg) {
  if (int e = TraverseDestroyable(o, visit, arg)) return e;
  Self *self = AsSelf(o);
  for (PyObject *Self::*field : kObjectFields) Py_VISIT(self->*field);
  return 0;
}

int NameFinder_clear(PyObject *o) {
  ClearDestroyable(o);
  Self *self = AsSelf(o);
  for (PyObject *Self::*field : kObjectFields) SetField(self->*field, Py_None);
  return 0;
}

void NameFinder_dealloc(PyObject *o) {
  if (FinalizeFromDealloc(o, NameFinder_dealloc)) return;
  PyObject_GC_UnTrack(o);
  Self *self = AsSelf(o);
  for (PyObject *Self::*field : kObjectFields) Py_CLEAR(self->*field);
  DeallocAsDestroyable(o);
}

template <PyObject *Self::*Field>
constexpr PyGetSetDef ObjectAttribute(const char *name) {
  return {name, GetObjectAttribute<Self, Field>, nullptr, nullptr, nullptr};
}
template <int Self::*Field>
constexpr PyGetSetDef BoolAttribute(const char *name) {
  return {name, GetBoolAttribute<Self, Field>, nullptr, nullptr, nullptr};
}

PyGetSetDef kGetSets[] = {
    ObjectAttribute<&Self::_fEngine>("_fEngine"),
    ObjectAttribute<&Self::fNamesUsed>("fNamesUsed"),
    ObjectAttribute<&Self::fDefinedNames>("fDefinedNames"),
    ObjectAttribute<&Self::fFromFutureNames>("fFromFutureNames"),
    ObjectAttribute<&Self::_fNamesForKind>("_fNamesForKind"),
    BoolAttribute<&Self::_fIncludeDotted>("_fIncludeDotted"),
    BoolAttribute<&Self::_fIncludeSubscripted>("_fIncludeSubscripted"),
    BoolAttribute<&Self::_fIncludePrivate>("_fIncludePrivate"),
    ObjectAttribute<&Self::_fNamesToSkip>("_fNamesToSkip"),
    ObjectAttribute<&Self::_fIsDefinedSupport>("_fIsDefinedSupport"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject CSingleScopeNameFinderType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "roraruva.completionsbuilder.CSingleScopeNameFinder";
  t.tp_basicsize = sizeof(Self);
  t.tp_dealloc = NameFinder_dealloc;
  // The one class of the module that the interpreter may subclass.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE;
  t.tp_doc =
      " Used to find all names in a single scope.  For code warning scanner now\n"
      "  and later for CCompletionsBuilder.\n"
      "  \n"
      "  from __future__ import <name> defined names are put in fDefinedNames and\n"
      "  in fNamesUsed.  They aren't really used but should not be marked as unused\n"
      "  and it's more practical to put them in fNamesUsed than to special case\n"
      "  them elsewhere\n"
      "  ";
  t.tp_traverse = NameFinder_traverse;
  t.tp_clear = NameFinder_clear;
  t.tp_getset = kGetSets;
  t.tp_new = NameFinder_new;
  return t;
}();

}  // namespace roraruva::completionsbuilder
