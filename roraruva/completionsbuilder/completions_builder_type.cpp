// CCompletionsBuilder: the type object (layout, creation, garbage-collection
// support, destruction and read-only attributes).  Its base CDestroyable is
// bound at import, so the base and the table of direct operations are filled
// in by the exec step before the type is readied.
#include "classes.hpp"
#include "destroyable_fields.hpp"
#include "typed_fields.hpp"

namespace roraruva::completionsbuilder {

namespace {

using Self = CCompletionsBuilderObject;

Self *AsSelf(PyObject *o) { return reinterpret_cast<Self *>(o); }

// The object fields of the class's own, in declaration order.
constexpr PyObject *Self::*kObjectFields[] = {
    &Self::_fEngine,          &Self::_fVisibleFrom,     &Self::_fOnlyTheseNames,
    &Self::_fFullyScopedDict, &Self::_fResolvedDict,    &Self::_fCompletionsDict,
    &Self::_fIncompleteDict,  &Self::_fIsDefinedSupport,
};

// CDestroyable's creation step first, then every own object field None and
// every boolean false.
PyObject *CompletionsBuilder_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *o = NewAsDestroyable(type, args, kwds);
  if (o == nullptr) return nullptr;
  Self *self = AsSelf(o);
  self->base.__pyx_vtab = &completions_builder_vtable.base;
  for (PyObject *Self::*field : kObjectFields) self->*field = Py_NewRef(Py_None);
  self->_fForAttrib = 0;
  self->_fLeafOnly = 0;
  self->_fInvocationKeywordArgsOnly = 0;
  self->_fIncludeBuiltins = 0;
  self->_fIncludeUsed = 0;
  self->_fIncludePosOnlyArgs = 0;
  self->_fRewriteScopesIfInstanceScope = 0;
  return o;
}

int CompletionsBuilder_traverse(PyObject *o, visitproc visit, void *arg) {
  if (int e = TraverseDestroyable(o, visit, arg)) return e;
  Self *self = AsSelf(o);
  for (PyObject *Self::*field : kObjectFields) Py_VISIT(self->*field);
  return 0;
}

int CompletionsBuilder_clear(PyObject *o) {
  ClearDestroyable(o);
  Self *self = AsSelf(o);
  for (PyObject *Self::*field : kObjectFields) SetField(self->*field, Py_None);
  return 0;
}

void CompletionsBuilder_dealloc(PyObject *o) {
  if (FinalizeFromDealloc(o, CompletionsBuilder_dealloc)) return;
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
    ObjectAttribute<&Self::_fVisibleFrom>("_fVisibleFrom"),
    BoolAttribute<&Self::_fForAttrib>("_fForAttrib"),
    BoolAttribute<&Self::_fLeafOnly>("_fLeafOnly"),
    BoolAttribute<&Self::_fInvocationKeywordArgsOnly>("_fInvocationKeywordArgsOnly"),
    BoolAttribute<&Self::_fIncludeBuiltins>("_fIncludeBuiltins"),
    BoolAttribute<&Self::_fIncludeUsed>("_fIncludeUsed"),
    BoolAttribute<&Self::_fIncludePosOnlyArgs>("_fIncludePosOnlyArgs"),
    ObjectAttribute<&Self::_fOnlyTheseNames>("_fOnlyTheseNames"),
    ObjectAttribute<&Self::_fFullyScopedDict>("_fFullyScopedDict"),
    ObjectAttribute<&Self::_fResolvedDict>("_fResolvedDict"),
    ObjectAttribute<&Self::_fCompletionsDict>("_fCompletionsDict"),
    ObjectAttribute<&Self::_fIncompleteDict>("_fIncompleteDict"),
    BoolAttribute<&Self::_fRewriteScopesIfInstanceScope>("_fRewriteScopesIfInstanceScope"),
    ObjectAttribute<&Self::_fIsDefinedSupport>("_fIsDefinedSupport"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject CCompletionsBuilderType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "roraruva.completionsbuilder.CCompletionsBuilder";
  t.tp_basicsize = sizeof(Self);
  t.tp_dealloc = CompletionsBuilder_dealloc;
  // Not subclassable from the interpreter: its direct operations never look
  // for an override.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  t.tp_doc = " Used to implement GetCompletionNames() ";
  t.tp_traverse = CompletionsBuilder_traverse;
  t.tp_clear = CompletionsBuilder_clear;
  t.tp_getset = kGetSets;
  t.tp_new = CompletionsBuilder_new;
  return t;
}();

}  // namespace roraruva::completionsbuilder
