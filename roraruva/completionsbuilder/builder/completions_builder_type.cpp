// CCompletionsBuilder: the type object (layout, creation, garbage-collection
// support, destruction and read-only attributes).  Its base CDestroyable is
// bound at import, so the base and the table of direct operations are filled
// in by the exec step before the type is readied.
#include "frame/classes.hpp"
#include "frame/destroyable_fields.hpp"
#include "frame/typed_fields.hpp"

namespace roraruva::completionsbuilder {

namespace {

using Self = CCompletionsBuilderObject;

Self *AsSelf(PyObject *o) { return AsLayout<Self>(o); }

// The object fields of the class's own, in declaration order.
constexpr PyObject *Self::*kObjectFields[] = {
    &Self::_fEngine,          &Self::_fVisibleFrom,     &Self::_fOnlyTheseNames,
    &Self::_fFullyScopedDict, &Self::_fResolvedDict,    &Self::_fCompletionsDict,
    &Self::_fIncompleteDict,  &Self::_fIsDefinedSupport,
};

// Garbage collection and destruction: CDestroyable's steps around the
// class's own over kObjectFields.
using Slots = DerivedDestroyableSlots<Self, kObjectFields>;

// CDestroyable's creation step first, then every own object field None and
// every boolean false.
PyObject *CompletionsBuilder_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *o = NewAsDestroyable(type, args, kwds);
  if (o == nullptr) return nullptr;
  Self *self = AsSelf(o);
  self->base.__pyx_vtab = &completions_builder_vtable.base;
  Slots::Own::InitNone(self);
  self->_fForAttrib = 0;
  self->_fLeafOnly = 0;
  self->_fInvocationKeywordArgsOnly = 0;
  self->_fIncludeBuiltins = 0;
  self->_fIncludeUsed = 0;
  self->_fIncludePosOnlyArgs = 0;
  self->_fRewriteScopesIfInstanceScope = 0;
  return o;
}

PyGetSetDef kGetSets[] = {
    ObjectAttribute<Self, &Self::_fEngine>("_fEngine"),
    ObjectAttribute<Self, &Self::_fVisibleFrom>("_fVisibleFrom"),
    BoolAttribute<Self, &Self::_fForAttrib>("_fForAttrib"),
    BoolAttribute<Self, &Self::_fLeafOnly>("_fLeafOnly"),
    BoolAttribute<Self, &Self::_fInvocationKeywordArgsOnly>("_fInvocationKeywordArgsOnly"),
    BoolAttribute<Self, &Self::_fIncludeBuiltins>("_fIncludeBuiltins"),
    BoolAttribute<Self, &Self::_fIncludeUsed>("_fIncludeUsed"),
    BoolAttribute<Self, &Self::_fIncludePosOnlyArgs>("_fIncludePosOnlyArgs"),
    ObjectAttribute<Self, &Self::_fOnlyTheseNames>("_fOnlyTheseNames"),
    ObjectAttribute<Self, &Self::_fFullyScopedDict>("_fFullyScopedDict"),
    ObjectAttribute<Self, &Self::_fResolvedDict>("_fResolvedDict"),
    ObjectAttribute<Self, &Self::_fCompletionsDict>("_fCompletionsDict"),
    ObjectAttribute<Self, &Self::_fIncompleteDict>("_fIncompleteDict"),
    BoolAttribute<Self, &Self::_fRewriteScopesIfInstanceScope>("_fRewriteScopesIfInstanceScope"),
    ObjectAttribute<Self, &Self::_fIsDefinedSupport>("_fIsDefinedSupport"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject CCompletionsBuilderType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "roraruva.completionsbuilder.CCompletionsBuilder";
  t.tp_basicsize = sizeof(Self);
  t.tp_dealloc = Slots::Dealloc;
  // Not subclassable from the interpreter: its direct operations never look
  // for an override.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  t.tp_doc = " Used to implement GetCompletionNames() ";
  t.tp_traverse = Slots::Traverse;
  t.tp_clear = Slots::Clear;
  t.tp_getset = kGetSets;
  t.tp_new = CompletionsBuilder_new;
  return t;
}();

}  // namespace roraruva::completionsbuilder
