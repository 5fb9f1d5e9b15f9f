// The CDestroyable part of the two derived classes: the description of the
// base's three fields (only state restore reads and writes them; everything
// else leaves them to the base class), and the base class's steps of
// creation, initialisation, garbage collection and destruction that the
// derived types run around their own.
#pragma once

#include <Python.h>

#include <cstddef>

#include "frame/bound_contract.hpp"
#include "frame/fields.hpp"
#include "runtime/calls.hpp"
#include "runtime/interned.hpp"

namespace roraruva::completionsbuilder {

// The base part sits at the front of a derived object, so these offsets hold
// in the derived objects too.
inline constexpr FieldList kDestroyableFields{{
    ObjectField(RORARUVA_MEMBER(ct::CDestroyableObject, _CDestroyable__fSignalCatchers),
                ExactDict()),
    FlagField(RORARUVA_MEMBER(ct::CDestroyableObject, _CDestroyable__fDestroyed), false),
    FlagField(RORARUVA_MEMBER(ct::CDestroyableObject, _CDestroyable__fAlwaysDestroyOnMainThread),
              false),
}};
static_assert(CoversLayout(kDestroyableFields, offsetof(ct::CDestroyableObject, __pyx_vtab) +
                                                   sizeof(void *),
                           sizeof(ct::CDestroyableObject)));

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
  const PyRef init =
      PyRef::steal(GetAttr(AsObject(contract.CDestroyable), RORARUVA_NAME("__init__")));
  if (!init) return -1;
  const PyRef result = PyRef::steal(Call(init.get(), self));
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

// The creation, garbage-collection and destruction slots of a derived class
// whose own fields are `Fields`: each runs the base class's step and the
// class's own step over its fields.
template <const auto &Fields>
struct DerivedDestroyableSlots {
  // The base's creation step first, then the own fields' creation values;
  // `vtable` goes into the base's table pointer.
  static PyObject *New(PyTypeObject *type, PyObject *args, PyObject *kwds,
                       ct::CDestroyableVTable *vtable) {
    PyObject *o = NewAsDestroyable(type, args, kwds);
    if (o == nullptr) return nullptr;
    AsLayout<ct::CDestroyableObject>(o)->__pyx_vtab = vtable;
    InitFields(o, Fields);
    return o;
  }

  static int Traverse(PyObject *o, visitproc visit, void *arg) {
    if (int e = TraverseDestroyable(o, visit, arg)) return e;
    return VisitFields(o, Fields, visit, arg);
  }

  static int Clear(PyObject *o) {
    ClearDestroyable(o);
    ResetFieldsToNone(o, Fields);
    return 0;
  }

  static void Dealloc(PyObject *o) {
    if (FinalizeFromDealloc(o, Dealloc)) return;
    PyObject_GC_UnTrack(o);
    ReleaseFields(o, Fields);
    DeallocAsDestroyable(o);
  }
};

}  // namespace roraruva::completionsbuilder
