// CSingleScopeNameFinder: the type object (creation, garbage-collection
// support, destruction and read-only attributes, over the class's field
// list).  Its base CDestroyable is bound at import, so the base and the table
// of direct operations are filled in by the exec step before the type is
// readied.
#include "frame/classes.hpp"
#include "frame/destroyable.hpp"
#include "isdefined/name_finder_fields.hpp"

namespace roraruva::completionsbuilder {

namespace {

// CDestroyable's steps around the class's own over its fields.
using Slots = DerivedDestroyableSlots<kNameFinderFields>;

PyObject *NameFinder_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  return Slots::New(type, args, kwds, &name_finder_vtable.base);
}

}  // namespace

PyTypeObject CSingleScopeNameFinderType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "roraruva.completionsbuilder.CSingleScopeNameFinder";
  t.tp_basicsize = sizeof(CSingleScopeNameFinderObject);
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
  t.tp_getset = FieldAttributes<kNameFinderFields>::table.data();
  t.tp_new = NameFinder_new;
  return t;
}();

}  // namespace roraruva::completionsbuilder
