// The CDestroyable part of the two derived classes: typed stores into the
// three base fields (only state restore writes them; everything else leaves
// them to the base class), and the base class's steps of creation,
// initialisation, garbage collection and destruction that the derived types
// run around their own.
#pragma once

#include <Python.h>

#include "frame/bound_contract.hpp"
#include "frame/object_fields.hpp"
#include "frame/typed_fields.hpp"
#include "runtime/calls.hpp"
#include "runtime/interned.hpp"

namespace roraruva::completionsbuilder {

// ---- typed stores: 0, or -1 with a TypeError (or the truth-value error) ----

inline int SetSignalCatchers(ct::CDestroyableObject *self, PyObject *value) {
  return StoreDict(self->_CDestroyable__fSignalCatchers, value);
}
inline int SetDestroyed(ct::CDestroyableObject *self, PyObject *value) {
  return StoreTruth(self->_CDestroyable__fDestroyed, value);
}
inline int SetAlwaysDestroyOnMainThread(ct::CDestroyableObject *self, PyObject *value) {
  return StoreTruth(self->_CDestroyable__fAlwaysDestroyOnMainThread, value);
}

// ---- the base class's steps --------------------------------------------------

// The base class's creation step with the same arguments; a base without one
// gets a plain allocation.  New reference, or null with the exception set.
inline PyObject *NewAsDestroyable(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  newfunc base_new = contract.CDestroyable->tp_new;
  return base_new != nullptr ? base_new(type, args, kwds) : type->tp_alloc(type, 0);
}

// `CDestroyable.__init__(self)`, looked up on the base class.  0, or -1 with
// the exception set.
inline int InitAsDestroyable(PyObject *self) {
  PyRef init = PyRef::steal(
      GetAttr(AsObject(contract.CDestroyable), RORARUVA_NAME("__init__")));
  if (!init) return -1;
  PyRef result = PyRef::steal(PyObject_CallOneArg(init.get(), self));
  return result ? 0 : -1;
}

inline int TraverseDestroyable(PyObject *o, visitproc visit, void *arg) {
  traverseproc base_traverse = contract.CDestroyable->tp_traverse;
  return base_traverse != nullptr ? base_traverse(o, visit, arg) : 0;
}

inline void ClearDestroyable(PyObject *o) {
  inquiry base_clear = contract.CDestroyable->tp_clear;
  if (base_clear != nullptr) base_clear(o);
}

// Runs the finalizer from the derived type's dealloc when the object's type
// has one and it has not run yet.  True when the finalizer brought the object
// back to life, so destruction must stop.  `own_dealloc` keeps an
// interpreter-level subclass (whose own dealloc already ran the finalizer)
// from running it a second time.
inline bool FinalizeFromDealloc(PyObject *o, destructor own_dealloc) {
  PyTypeObject *type = Py_TYPE(o);
  if (type->tp_finalize == nullptr || type->tp_dealloc != own_dealloc ||
      PyObject_GC_IsFinalized(o)) {
    return false;
  }
  return PyObject_CallFinalizerFromDealloc(o) < 0;
}

// The base class's destruction, which ends with freeing the object.
inline void DeallocAsDestroyable(PyObject *o) { contract.CDestroyable->tp_dealloc(o); }

// The garbage-collection and destruction slots of a derived class whose own
// object fields are `Fields` (see ObjectFields): each runs the class's own
// step over its fields and the base class's step.
template <class Obj, const auto &Fields>
struct DerivedDestroyableSlots {
  using Own = ObjectFields<Obj, Fields>;

  static int Traverse(PyObject *o, visitproc visit, void *arg) {
    if (int e = TraverseDestroyable(o, visit, arg)) return e;
    return Own::Visit(AsLayout<Obj>(o), visit, arg);
  }

  static int Clear(PyObject *o) {
    ClearDestroyable(o);
    Own::ResetToNone(AsLayout<Obj>(o));
    return 0;
  }

  static void Dealloc(PyObject *o) {
    if (FinalizeFromDealloc(o, Dealloc)) return;
    PyObject_GC_UnTrack(o);
    Own::Release(AsLayout<Obj>(o));
    DeallocAsDestroyable(o);
  }
};

}  // namespace roraruva::completionsbuilder
