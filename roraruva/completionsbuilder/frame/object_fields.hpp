// A class's own object fields, listed once as member pointers, and the steps
// of creation, garbage collection and destruction that go over all of them.
#pragma once

#include <Python.h>

#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

// `Fields`: a constant array of `PyObject *Obj::*`, in declaration order
// (the order the collector visits them in).
template <class Obj, const auto &Fields>
struct ObjectFields {
  // Creation: every field a new reference to None.
  static void InitNone(Obj *self) {
    for (PyObject *Obj::*field : Fields) self->*field = Py_NewRef(Py_None);
  }

  static int Visit(Obj *self, visitproc visit, void *arg) {
    for (PyObject *Obj::*field : Fields) Py_VISIT(self->*field);
    return 0;
  }

  // Cycle clearing: every field back to None, so no reader meets a null.
  static void ResetToNone(Obj *self) {
    for (PyObject *Obj::*field : Fields) roraruva::SetField(self->*field, Py_None);
  }

  // Destruction: every field released.
  static void Release(Obj *self) {
    for (PyObject *Obj::*field : Fields) Py_CLEAR(self->*field);
  }
};

}  // namespace roraruva::completionsbuilder
