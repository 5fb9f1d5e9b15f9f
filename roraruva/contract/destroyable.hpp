// Binary contract of kernlib.destroyable: the base class CDestroyable.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

struct CDestroyableObject;

// Direct operations of CDestroyable.  Derived classes copy this table to the
// front of their own and never change these three entries.
struct CDestroyableVTable {
  // Destroys the object once: clears its signal catchers and marks it
  // destroyed.  Returns None, or null with an exception set.
  PyObject *(*Destroy)(CDestroyableObject *self, int skip_dispatch);
  // 1 or 0; -2 with an exception set.
  int (*IsDestroyed)(CDestroyableObject *self);
  // Registers `catcher` under `signal` in the signal catchers dict.
  PyObject *(*_AddSignalCatcher)(CDestroyableObject *self, PyObject *signal, PyObject *catcher);
};

struct CDestroyableObject {
  PyObject_HEAD
  CDestroyableVTable *__pyx_vtab;
  PyObject *_CDestroyable__fSignalCatchers;  // dict or None
  int _CDestroyable__fDestroyed;
  int _CDestroyable__fAlwaysDestroyOnMainThread;
};

}  // namespace roraruva::contract
