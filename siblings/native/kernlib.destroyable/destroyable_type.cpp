// CDestroyable: the base class of objects that are destroyed explicitly
// (or, failing that, when they are finalized), holding the signal catchers
// registered on them until then.
//
// Derived static classes embed CDestroyableObject first, run tp_new with
// the same arguments before setting their own fields, visit and clear the
// base's field from their own traverse and clear, and call tp_dealloc as the
// last step of their own deallocation.
#include <Python.h>
#include <structmember.h>

#include "module.hpp"
#include "module_support.hpp"
#include "redefinition.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::destroyable {
namespace {

using roraruva::PyRef;
using roraruva::contract::CDestroyableObject;
using roraruva::contract::CDestroyableVTable;

// Interned "Destroy", looked for in interpreter-level subclasses.  Made once
// and kept for the life of the process.
PyObject *destroy_name = nullptr;

CDestroyableObject *AsDestroyable(PyObject *o) { return reinterpret_cast<CDestroyableObject *>(o); }

// Marks the object destroyed and drops its signal catchers; a second call
// does nothing.
void DestroyOnce(CDestroyableObject *self) {
  if (self->_CDestroyable__fDestroyed) return;
  self->_CDestroyable__fDestroyed = 1;
  Py_XSETREF(self->_CDestroyable__fSignalCatchers, Py_NewRef(Py_None));
}

// Runs an interpreter-level redefinition of Destroy when the object's class
// has one, else the base behaviour.  New reference to the result, or null.
PyObject *DispatchDestroy(CDestroyableObject *self) {
  PyRef redefinition;
  int found = FindRedefinition(reinterpret_cast<PyObject *>(self), &CDestroyableType,
                               destroy_name, &redefinition);
  if (found < 0) return nullptr;
  if (found > 0) return PyObject_CallNoArgs(redefinition.get());
  DestroyOnce(self);
  Py_RETURN_NONE;
}

// ---- direct operations ------------------------------------------------------

PyObject *Destroy(CDestroyableObject *self, int skip_dispatch) {
  if (FaultPoint("CDestroyable.Destroy") < 0) return nullptr;
  if (!skip_dispatch) return DispatchDestroy(self);
  DestroyOnce(self);
  Py_RETURN_NONE;
}

int IsDestroyed(CDestroyableObject *self) {
  if (FaultPoint("CDestroyable.IsDestroyed") < 0) return -2;
  return self->_CDestroyable__fDestroyed != 0;
}

// Appends `catcher` to the list kept under `signal`.  A destroyed object
// refuses new catchers: they could never be called.
PyObject *AddSignalCatcher(CDestroyableObject *self, PyObject *signal, PyObject *catcher) {
  if (FaultPoint("CDestroyable._AddSignalCatcher") < 0) return nullptr;
  if (self->_CDestroyable__fDestroyed) {
    PyErr_SetString(PyExc_RuntimeError, "cannot add a signal catcher to a destroyed object");
    return nullptr;
  }
  if (!PyDict_Check(self->_CDestroyable__fSignalCatchers)) {
    PyRef fresh = PyRef::steal(PyDict_New());
    if (!fresh) return nullptr;
    Py_XSETREF(self->_CDestroyable__fSignalCatchers, fresh.release());
  }
  PyRef empty = PyRef::steal(PyList_New(0));
  if (!empty) return nullptr;
  // Held for the lookup: the signal's __hash__ and __eq__ may re-run
  // __init__ (or a derived class's __setstate__), which replaces the dict.
  const PyRef all_catchers = PyRef::borrow(self->_CDestroyable__fSignalCatchers);
  PyObject *catchers =  // borrowed from the dict
      PyDict_SetDefault(all_catchers.get(), signal, empty.get());
  if (catchers == nullptr) return nullptr;
  PyRef held = PyRef::borrow(catchers);
  if (!PyList_Check(held.get())) {
    PyErr_Format(PyExc_TypeError, "signal catchers of %R are not a list", signal);
    return nullptr;
  }
  if (PyList_Append(held.get(), catcher) < 0) return nullptr;
  Py_RETURN_NONE;
}

CDestroyableVTable vtable = {Destroy, IsDestroyed, AddSignalCatcher};

// ---- slots ----------------------------------------------------------------------

// Accepts and ignores any arguments: derived classes pass theirs on.
PyObject *New(PyTypeObject *type, PyObject *, PyObject *) {
  if (FaultPoint("CDestroyable.__new__") < 0) return nullptr;
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  CDestroyableObject *self = obj.as<CDestroyableObject>();
  self->__pyx_vtab = &vtable;
  self->_CDestroyable__fSignalCatchers = Py_NewRef(Py_None);
  self->_CDestroyable__fDestroyed = 0;
  self->_CDestroyable__fAlwaysDestroyOnMainThread = 0;
  return obj.release();
}

int Init(PyObject *o, PyObject *args, PyObject *kwds) {
  if (PyTuple_GET_SIZE(args) != 0) {
    PyErr_Format(PyExc_TypeError, "__init__() takes exactly 0 positional arguments (%zd given)",
                 PyTuple_GET_SIZE(args));
    return -1;
  }
  if (kwds != nullptr && PyDict_GET_SIZE(kwds) != 0) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr;
    PyDict_Next(kwds, &pos, &key, nullptr);
    PyErr_Format(PyExc_TypeError, "__init__() got an unexpected keyword argument '%S'", key);
    return -1;
  }
  if (FaultPoint("CDestroyable.__init__") < 0) return -1;
  PyObject *catchers = PyDict_New();
  if (catchers == nullptr) return -1;
  Py_XSETREF(AsDestroyable(o)->_CDestroyable__fSignalCatchers, catchers);
  return 0;
}

int Traverse(PyObject *o, visitproc visit, void *arg) {
  Py_VISIT(AsDestroyable(o)->_CDestroyable__fSignalCatchers);
  return 0;
}

int Clear(PyObject *o) {
  Py_XSETREF(AsDestroyable(o)->_CDestroyable__fSignalCatchers, Py_NewRef(Py_None));
  return 0;
}

// Destroys an object that was not destroyed explicitly.  Never counted as a
// sibling call: finalizers run whenever the collector decides, and a fault
// sweep must not land in one.
void Finalize(PyObject *o) {
  CDestroyableObject *self = AsDestroyable(o);
  if (self->_CDestroyable__fDestroyed) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyRef result = PyRef::steal(DispatchDestroy(self));
  if (!result) PyErr_WriteUnraisable(o);
  PyErr_Restore(type, value, traceback);
}

// Also the last step of a derived class's dealloc, which has already run the
// finalizer, untracked the object and released its own fields.
void Dealloc(PyObject *o) {
  if (Py_TYPE(o)->tp_finalize != nullptr && !PyObject_GC_IsFinalized(o)) {
    if (PyObject_CallFinalizerFromDealloc(o) < 0) return;  // brought back to life
  }
  if (PyObject_GC_IsTracked(o)) PyObject_GC_UnTrack(o);
  Py_CLEAR(AsDestroyable(o)->_CDestroyable__fSignalCatchers);
  Py_TYPE(o)->tp_free(o);
}

// ---- interpreter methods ----------------------------------------------------------

PyObject *DestroyMethod(PyObject *self, PyObject *) {
  return Destroy(AsDestroyable(self), 1);
}

PyObject *IsDestroyedMethod(PyObject *self, PyObject *) {
  int r = IsDestroyed(AsDestroyable(self));
  if (r < 0) return nullptr;
  return PyBool_FromLong(r);
}

PyObject *AddSignalCatcherMethod(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"signal", "catcher", nullptr};
  PyObject *signal = nullptr;
  PyObject *catcher = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:_AddSignalCatcher", const_cast<char **>(kwlist),
                                   &signal, &catcher)) {
    return nullptr;
  }
  return AddSignalCatcher(AsDestroyable(self), signal, catcher);
}

PyMethodDef kMethods[] = {
    {"Destroy", DestroyMethod, METH_NOARGS, "Destroy the object once and drop its signal catchers."},
    {"IsDestroyed", IsDestroyedMethod, METH_NOARGS, "Whether Destroy has run."},
    {"_AddSignalCatcher", reinterpret_cast<PyCFunction>(AddSignalCatcherMethod),
     METH_VARARGS | METH_KEYWORDS, "Register catcher under signal."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef kMembers[] = {
    {"_CDestroyable__fSignalCatchers", T_OBJECT,
     offsetof(CDestroyableObject, _CDestroyable__fSignalCatchers), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Reads an int flag field as True or False; `closure` is its offset.
PyObject *GetFlag(PyObject *self, void *closure) {
  auto offset = reinterpret_cast<Py_ssize_t>(closure);
  return PyBool_FromLong(*reinterpret_cast<int *>(reinterpret_cast<char *>(self) + offset));
}

PyGetSetDef kGetSets[] = {
    {"_CDestroyable__fDestroyed", GetFlag, nullptr, nullptr,
     reinterpret_cast<void *>(offsetof(CDestroyableObject, _CDestroyable__fDestroyed))},
    {"_CDestroyable__fAlwaysDestroyOnMainThread", GetFlag, nullptr, nullptr,
     reinterpret_cast<void *>(offsetof(CDestroyableObject, _CDestroyable__fAlwaysDestroyOnMainThread))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject CDestroyableType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "kernlib.destroyable.CDestroyable",
    .tp_basicsize = sizeof(CDestroyableObject),
    .tp_dealloc = Dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "Base class of objects that are destroyed explicitly.",
    .tp_traverse = Traverse,
    .tp_clear = Clear,
    .tp_methods = kMethods,
    .tp_members = kMembers,
    .tp_getset = kGetSets,
    .tp_init = Init,
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = New,
    .tp_free = PyObject_GC_Del,
    .tp_finalize = Finalize,
};

int AddCDestroyable(PyObject *module) {
  if (destroy_name == nullptr) {
    destroy_name = PyUnicode_InternFromString("Destroy");
    if (destroy_name == nullptr) return -1;
  }
  return AddStaticType(module, &CDestroyableType, &vtable);
}

}  // namespace siblings::destroyable
