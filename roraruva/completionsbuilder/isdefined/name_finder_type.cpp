// CSingleScopeNameFinder: the type object (layout, creation, garbage-
// collection support, destruction and read-only attributes).  Its base
// CDestroyable is bound at import, so the base and the table of direct
// operations are filled in by the exec step before the type is readied.
#include "frame/classes.hpp"
#include "frame/destroyable_fields.hpp"
#include "frame/typed_fields.hpp"

namespace roraruva::completionsbuilder {

namespace {

using Self = CSingleScopeNameFinderObject;

Self *AsSelf(PyObject *o) { return AsLayout<Self>(o); }

// The object fields of the class's own, in declaration order.
constexpr PyObject *Self::*kObjectFields[] = {
    &Self::_fEngine,       &Self::fNamesUsed,    &Self::fDefinedNames,
    &Self::fFromFutureNames, &Self::_fNamesForKind, &Self::_fNamesToSkip,
    &Self::_fIsDefinedSupport,
};

// Garbage collection and destruction: CDestroyable's steps around the
// class's own over kObjectFields.
using Slots = DerivedDestroyableSlots<Self, kObjectFields>;

// CDestroyable's creation step first, then every own object field None and
// every boolean false.
PyObject *NameFinder_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *o = NewAsDestroyable(type, args, kwds);
  if (o == nullptr) return nullptr;
  Self *self = AsSelf(o);
  self->base.__pyx_vtab = &name_finder_vtable.base;
  Slots::Own::InitNone(self);
  self->_fIncludeDotted = 0;
  self->_fIncludeSubscripted = 0;
  self->_fIncludePrivate = 0;
  return o;
}

PyGetSetDef kGetSets[] = {
    ObjectAttribute<Self, &Self::_fEngine>("_fEngine"),
    ObjectAttribute<Self, &Self::fNamesUsed>("fNamesUsed"),
    ObjectAttribute<Self, &Self::fDefinedNames>("fDefinedNames"),
    ObjectAttribute<Self, &Self::fFromFutureNames>("fFromFutureNames"),
    ObjectAttribute<Self, &Self::_fNamesForKind>("_fNamesForKind"),
    BoolAttribute<Self, &Self::_fIncludeDotted>("_fIncludeDotted"),
    BoolAttribute<Self, &Self::_fIncludeSubscripted>("_fIncludeSubscripted"),
    BoolAttribute<Self, &Self::_fIncludePrivate>("_fIncludePrivate"),
    ObjectAttribute<Self, &Self::_fNamesToSkip>("_fNamesToSkip"),
    ObjectAttribute<Self, &Self::_fIsDefinedSupport>("_fIsDefinedSupport"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject CSingleScopeNameFinderType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "roraruva.completionsbuilder.CSingleScopeNameFinder";
  t.tp_basicsize = sizeof(Self);
  t.tp_dealloc = Slots::Dealloc;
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
  t.tp_traverse = Slots::Traverse;
  t.tp_clear = Slots::Clear;
  t.tp_getset = kGetSets;
  t.tp_new = NameFinder_new;
  return t;
}();

}  // namespace roraruva::completionsbuilder
