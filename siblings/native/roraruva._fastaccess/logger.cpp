// CLogger: a logger whose own Log1/Log2/Log3 operations hand the level, the
// message and its arguments to a sink callable, sink(level, s, args), and
// return what the sink returns.  Without a sink they return None.
#include <Python.h>
#include <structmember.h>

#include "module.hpp"
#include "module_support.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/fastaccess.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"
#include "siblings/native/kernlib.destroyable/redefinition.hpp"

namespace siblings::fastaccess {
namespace {

using roraruva::PyRef;
using roraruva::contract::CLoggerObject;
using roraruva::contract::CLoggerVTable;

extern PyTypeObject CLoggerType;

// Interned method names looked for in interpreter-level subclasses; made
// once and kept for the life of the process.
PyObject *log_names[3] = {nullptr, nullptr, nullptr};

CLoggerObject *AsLogger(PyObject *o) { return reinterpret_cast<CLoggerObject *>(o); }

// The level argument is ignored, so every level gets the same answer: -2 when the fault point
// fires, otherwise 1 when a sink is set and 0 when fSink is None.
int IsEnabledFor(CLoggerObject *self, int) {
  if (FaultPoint("CLogger.IsEnabledFor") < 0) return -2;
  return self->fSink != Py_None;
}

// Indexed by Level - 1, so Level must be 1, 2 or 3; for example, Log<2> reports its fault point as
// "CLogger.Log2".
constexpr const char *kLogOperations[] = {"CLogger.Log1", "CLogger.Log2", "CLogger.Log3"};

// Log<Level>: a redefinition in an interpreter-level subclass wins unless
// the call comes from the class's own Python method.
template <int Level>
PyObject *Log(CLoggerObject *self, PyObject *s, PyObject *args, int skip_dispatch) {
  if (FaultPoint(kLogOperations[Level - 1]) < 0) return nullptr;
  if (!skip_dispatch) {
    PyRef redefinition;
    int found = FindRedefinition(reinterpret_cast<PyObject *>(self), &CLoggerType,
                                 log_names[Level - 1], &redefinition);
    if (found < 0) return nullptr;
    if (found > 0) {
      PyObject *call_args[] = {s, args};
      // A redefinition is called as a bound method with just (s, args); the level is implied by
      // which of Log1/Log2/Log3 was found, so it is not passed.
      return PyObject_Vectorcall(redefinition.get(), call_args, 2, nullptr);
    }
  }
  // Held for the call: the sink may re-run __init__ and replace itself.
  const PyRef sink = PyRef::borrow(self->fSink);
  // Returns None before the level object is built, so a logger without a sink allocates nothing.
  if (sink.get() == Py_None) Py_RETURN_NONE;
  // For example, Log<3> with sink f ends as f(3, s, args), and the result of f is returned
  // unchanged, including a null return with f's exception set.
  PyRef level = PyRef::steal(PyLong_FromLong(Level));
  if (!level) return nullptr;
  PyObject *sink_args[] = {level.get(), s, args};
  return PyObject_Vectorcall(sink.get(), sink_args, 3, nullptr);
}

// Aggregate initialisation follows the member order of CLoggerVTable. New stores this one table in
// every object, and AddLogger passes the same table.
CLoggerVTable vtable = {IsEnabledFor, Log<1>, Log<2>, Log<3>};

// ---- slots --------------------------------------------------------------------------

// Accepts any arguments, so that subclasses may take their own.
PyObject *New(PyTypeObject *type, PyObject *, PyObject *) {
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  obj.as<CLoggerObject>()->__pyx_vtab = &vtable;
  // fSink starts as None rather than null, so an object whose __init__ never ran or failed still
  // reads as having no sink.
  obj.as<CLoggerObject>()->fSink = Py_NewRef(Py_None);
  return obj.release();
}

int Init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"sink", nullptr};
  PyObject *sink = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:CLogger", const_cast<char **>(kwlist), &sink)) {
    return -1;
  }
  // The sink is validated before fSink is touched, so a failed __init__ keeps the previous sink.
  if (sink != Py_None && !PyCallable_Check(sink)) {
    PyErr_Format(PyExc_TypeError, "CLogger sink must be callable or None, not %.200s",
                 Py_TYPE(sink)->tp_name);
    return -1;
  }
  // Py_XSETREF stores the new reference before dropping the old one, so a sink whose release runs
  // code never sees a freed field.
  Py_XSETREF(AsLogger(self)->fSink, Py_NewRef(sink));
  return 0;
}

int Traverse(PyObject *o, visitproc visit, void *arg) {
  Py_VISIT(AsLogger(o)->fSink);
  return 0;
}

int Clear(PyObject *o) {
  // Resets to None rather than null because IsEnabledFor and Log compare fSink with Py_None and
  // never check for null.
  Py_XSETREF(AsLogger(o)->fSink, Py_NewRef(Py_None));
  return 0;
}

void Dealloc(PyObject *o) {
  // Untracks first so the collector cannot visit the object while its sink is being released.
  PyObject_GC_UnTrack(o);
  Py_CLEAR(AsLogger(o)->fSink);
  Py_TYPE(o)->tp_free(o);
}

// ---- interpreter methods (the completions module replaces these) -------------------

template <int Level>
PyObject *CallLog(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"s", "args", nullptr};
  PyObject *s = nullptr;
  PyObject *log_args = nullptr;
  static constexpr const char *kFormats[] = {"O|O:Log1", "O|O:Log2", "O|O:Log3"};
  if (!PyArg_ParseTupleAndKeywords(args, kwds, kFormats[Level - 1], const_cast<char **>(kwlist), &s,
                                   &log_args)) {
    return nullptr;
  }
  // When args is omitted, an empty tuple stands in, so Log1("x") hands the sink (1, "x", ()).
  PyRef held = log_args ? PyRef::borrow(log_args) : PyRef::steal(PyTuple_New(0));
  if (!held) return nullptr;
  // skip_dispatch is 1 here, so a subclass redefinition that calls up to CLogger.Log1 runs the
  // sink path instead of finding itself again and recursing.
  return Log<Level>(AsLogger(self), s, held.get(), 1);
}

PyMethodDef kMethods[] = {
    {"Log1", reinterpret_cast<PyCFunction>(CallLog<1>), METH_VARARGS | METH_KEYWORDS,
     "Log1(s, args=())\n--\n\nHand s and args to the sink at level 1."},
    {"Log2", reinterpret_cast<PyCFunction>(CallLog<2>), METH_VARARGS | METH_KEYWORDS,
     "Log2(s, args=())\n--\n\nHand s and args to the sink at level 2."},
    {"Log3", reinterpret_cast<PyCFunction>(CallLog<3>), METH_VARARGS | METH_KEYWORDS,
     "Log3(s, args=())\n--\n\nHand s and args to the sink at level 3."},
    {nullptr, nullptr, 0, nullptr},
};

// fSink is read-only from Python and can be replaced only through __init__.
PyMemberDef kMembers[] = {
    {"fSink", T_OBJECT, offsetof(CLoggerObject, fSink), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject CLoggerType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva._fastaccess.CLogger",
    .tp_basicsize = sizeof(CLoggerObject),
    .tp_dealloc = Dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "CLogger(sink=None)\n--\n\nHands log messages to sink(level, s, args).",
    .tp_traverse = Traverse,
    .tp_clear = Clear,
    .tp_methods = kMethods,
    .tp_members = kMembers,
    .tp_init = Init,
    .tp_new = New,
};

}  // namespace

int AddLogger(PyObject *module) {
  const char *names[] = {"Log1", "Log2", "Log3"};
  // The names are interned before the type is added because Log reads log_names during dispatch.
  // After a failure, the names already made are kept, and a later call fills only the slots that
  // are still null.
  for (int i = 0; i < 3; ++i) {
    if (log_names[i] == nullptr) {
      log_names[i] = PyUnicode_InternFromString(names[i]);
      if (log_names[i] == nullptr) return -1;
    }
  }
  return AddStaticType(module, &CLoggerType, &vtable);
}

}  // namespace siblings::fastaccess
