// _CIsDefinedSupport: the type object (creation, garbage-collection support,
// destruction and read-only attributes, all over the class's field list).
// Its operations live in is_defined_support.cpp.
#include "frame/classes.hpp"
#include "frame/fields.hpp"
#include "isdefined/is_defined_support_fields.hpp"

namespace roraruva::completionsbuilder {

namespace {

// A plain instance: no base class creation step, every field None.
PyObject *IsDefinedSupport_new(PyTypeObject *type, PyObject *, PyObject *) {
  PyObject *o = type->tp_alloc(type, 0);
  if (o == nullptr) return nullptr;
  AsLayout<CIsDefinedSupportObject>(o)->__pyx_vtab = &is_defined_support_vtable;
  InitFields(o, kIsDefinedSupportFields);
  return o;
}

int IsDefinedSupport_traverse(PyObject *o, visitproc visit, void *arg) {
  return VisitFields(o, kIsDefinedSupportFields, visit, arg);
}

int IsDefinedSupport_clear(PyObject *o) {
  ResetFieldsToNone(o, kIsDefinedSupportFields);
  return 0;
}

void IsDefinedSupport_dealloc(PyObject *o) {
  PyObject_GC_UnTrack(o);
  ReleaseFields(o, kIsDefinedSupportFields);
  Py_TYPE(o)->tp_free(o);
}

}  // namespace

PyTypeObject CIsDefinedSupportType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "roraruva.completionsbuilder._CIsDefinedSupport";
  t.tp_basicsize = sizeof(CIsDefinedSupportObject);
  t.tp_dealloc = IsDefinedSupport_dealloc;
  // Not subclassable from the interpreter.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  t.tp_traverse = IsDefinedSupport_traverse;
  t.tp_clear = IsDefinedSupport_clear;
  t.tp_getset = FieldAttributes<kIsDefinedSupportFields>::table.data();
  t.tp_new = IsDefinedSupport_new;
  return t;
}();

}  // namespace roraruva::completionsbuilder
