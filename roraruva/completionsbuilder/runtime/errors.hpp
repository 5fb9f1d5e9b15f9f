// Type tests and error messages shared by every class of the module.
//
// Each test returns 0 when the value passes and -1 with a TypeError (or
// AttributeError) set otherwise; None passes every test that allows it.
#pragma once

#include <Python.h>

namespace roraruva::completionsbuilder {

// A value for a container-typed field, parameter or result: exactly `type`
// (no subclass) or None.  TypeError "Expected dict, got list".
inline int ExpectExact(PyObject *value, PyTypeObject *type, const char *type_word) {
  if (value == Py_None || Py_IS_TYPE(value, type)) return 0;
  PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", type_word, Py_TYPE(value)->tp_name);
  return -1;
}
inline int ExpectDict(PyObject *v) { return ExpectExact(v, &PyDict_Type, "dict"); }
inline int ExpectList(PyObject *v) { return ExpectExact(v, &PyList_Type, "list"); }
inline int ExpectSet(PyObject *v) { return ExpectExact(v, &PySet_Type, "set"); }
inline int ExpectTuple(PyObject *v) { return ExpectExact(v, &PyTuple_Type, "tuple"); }
inline int ExpectBytes(PyObject *v) { return ExpectExact(v, &PyBytes_Type, "bytes"); }
inline int ExpectUnicode(PyObject *v) { return ExpectExact(v, &PyUnicode_Type, "unicode"); }

// A value of a class-typed field or local: an instance of `type` (or of a
// subclass) or None.  TypeError "Cannot convert int to <type name>".
inline int ExpectInstance(PyObject *value, PyTypeObject *type) {
  if (value == Py_None || PyObject_TypeCheck(value, type)) return 0;
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(value)->tp_name,
               type->tp_name);
  return -1;
}

// A typed argument of an interpreter-callable method: an instance of `type`
// (exactly, when `exact`), or None.
inline int ExpectArgument(PyObject *value, PyTypeObject *type, const char *arg_name,
                          bool exact = false) {
  if (value == Py_None) return 0;
  if (exact ? Py_IS_TYPE(value, type) : PyObject_TypeCheck(value, type)) return 0;
  PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
               arg_name, type->tp_name, Py_TYPE(value)->tp_name);
  return -1;
}

// The errors raised where None stands in for an object.
inline void RaiseNoneAttribute(const char *attribute) {
  PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", attribute);
}
inline void RaiseNoneNotIterable() {
  PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
}
inline void RaiseNoneHasNoLen() {
  PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
}
inline void RaiseNoneNotSubscriptable() {
  PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
}

}  // namespace roraruva::completionsbuilder
