// The garbage-collection steps of heap-type objects over their object
// fields.  `fields` is a braced list of the fields' addresses (or any range
// of them), in the order the collector is to visit them.
#pragma once

#include <Python.h>

#include <initializer_list>

namespace siblings {

using FieldList = std::initializer_list<PyObject **>;

// tp_traverse: the object's type (a heap type), then every field.
template <class Fields = FieldList>
int VisitTypeAndFields(PyObject *self, visitproc visit, void *arg, const Fields &fields) {
  Py_VISIT(Py_TYPE(self));
  for (PyObject **field : fields) Py_VISIT(*field);
  return 0;
}

// tp_clear: every field that holds something other than None goes back to
// None (an unset field stays unset), so readers never meet a null field.
template <class Fields = FieldList>
void ResetFieldsToNone(const Fields &fields) {
  for (PyObject **field : fields) {
    if (*field != nullptr && *field != Py_None) Py_XSETREF(*field, Py_NewRef(Py_None));
  }
}

// tp_dealloc: untracks the object, releases every field, frees the object
// and drops its reference to the type.
template <class Fields = FieldList>
void DeallocHeapObject(PyObject *self, const Fields &fields) {
  PyTypeObject *type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  for (PyObject **field : fields) Py_CLEAR(*field);
  type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace siblings
