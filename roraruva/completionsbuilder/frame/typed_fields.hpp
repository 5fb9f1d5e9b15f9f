// Typed stores into object fields and the getters of read-only attributes.
//
// A store checks the value's type first and leaves the field untouched when
// the check fails, so a failed store never loses the old value.  Boolean
// fields take the truth value of whatever is stored.
#pragma once

#include <Python.h>

#include "frame/sibling_records.hpp"
#include "roraruva/contract/pyref.hpp"
#include "runtime/errors.hpp"

namespace roraruva::completionsbuilder {

// ---- stores: 0, or -1 with the exception set --------------------------------

// Any object (or None).
inline int StoreAny(PyObject *&field, PyObject *value) {
  SetField(field, value);
  return 0;
}

// Exactly a dict / list / set / tuple, or None ("Expected dict, got ...").
inline int StoreExact(PyObject *&field, PyObject *value, PyTypeObject *type,
                      const char *type_word) {
  if (ExpectExact(value, type, type_word) < 0) return -1;
  SetField(field, value);
  return 0;
}
inline int StoreDict(PyObject *&field, PyObject *value) {
  return StoreExact(field, value, &PyDict_Type, "dict");
}
inline int StoreList(PyObject *&field, PyObject *value) {
  return StoreExact(field, value, &PyList_Type, "list");
}
inline int StoreSet(PyObject *&field, PyObject *value) {
  return StoreExact(field, value, &PySet_Type, "set");
}

// An instance of `type` or of a subclass, or None ("Cannot convert ...").
inline int StoreInstance(PyObject *&field, PyObject *value, PyTypeObject *type) {
  if (ExpectInstance(value, type) < 0) return -1;
  SetField(field, value);
  return 0;
}

// The truth value of `value`; an error raised while taking it propagates.
inline int StoreTruth(int &field, PyObject *value) {
  const int truth = PyObject_IsTrue(value);
  if (truth < 0) return -1;
  field = truth;
  return 0;
}

// ---- getters of read-only attributes -----------------------------------------
// The stored object itself (None for a field that was never set), or a
// boolean field as True / False.

template <class Obj, PyObject *Obj::*Field>
PyObject *GetObjectAttribute(PyObject *self, void *) {
  return Py_NewRef(FieldOrNone(AsLayout<Obj>(self)->*Field));
}

template <class Obj, int Obj::*Field>
PyObject *GetBoolAttribute(PyObject *self, void *) {
  return PyBool_FromLong((AsLayout<Obj>(self)->*Field) != 0);
}

// Their entries in a class's table of attributes.
template <class Obj, PyObject *Obj::*Field>
constexpr PyGetSetDef ObjectAttribute(const char *name) {
  return {name, GetObjectAttribute<Obj, Field>, nullptr, nullptr, nullptr};
}
template <class Obj, int Obj::*Field>
constexpr PyGetSetDef BoolAttribute(const char *name) {
  return {name, GetBoolAttribute<Obj, Field>, nullptr, nullptr, nullptr};
}

}  // namespace roraruva::completionsbuilder
