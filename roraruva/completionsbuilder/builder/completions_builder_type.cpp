// CCompletionsBuilder: the type object (creation, garbage-collection support,
// destruction and read-only attributes, over the class's field list).  Its
// base CDestroyable is bound at import, so the base and the table of direct
// operations are filled in by the exec step before the type is readied.
#include "builder/completions_builder_fields.hpp"
#include "frame/classes.hpp"
#include "frame/destroyable.hpp"

namespace roraruva::completionsbuilder {

namespace {

// CDestroyable's steps around the class's own over its fields.
using Slots = DerivedDestroyableSlots<kCompletionsBuilderFields>;

PyObject *CompletionsBuilder_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  return Slots::New(type, args, kwds, &completions_builder_vtable.base);
}

}  // namespace

PyTypeObject CCompletionsBuilderType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "roraruva.completionsbuilder.CCompletionsBuilder";
  t.tp_basicsize = sizeof(CCompletionsBuilderObject);
  t.tp_dealloc = Slots::Dealloc;
  // Not subclassable from the interpreter: its direct operations never look
  // for an override.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  t.tp_doc = " Used to implement GetCompletionNames() ";
  t.tp_traverse = Slots::Traverse;
  t.tp_clear = Slots::Clear;
  t.tp_getset = FieldAttributes<kCompletionsBuilderFields>::table.data();
  t.tp_new = CompletionsBuilder_new;
  return t;
}();

}  // namespace roraruva::completionsbuilder
