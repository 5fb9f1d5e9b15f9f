// roraruva._siblingcontrol: the fault switch and protocol counters shared by
// every native sibling module.
//
// The one ControlBlock of the process lives here and is published as the
// capsule `ControlBlock`; the other sibling modules bind it with
// siblings::BindControl() and count their calls and protocol events in it.
// The Python functions below let a test reset the counters, read them and
// make the Nth sibling call raise.
#include <Python.h>

#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::siblingcontrol {
namespace {

using roraruva::PyRef;

ControlBlock control_block{};

// Drops the injected fault and the exception class it would raise.
void ClearFault() {
  control_block.fail_at = 0;
  Py_CLEAR(control_block.fail_type);
}

PyObject *Reset(PyObject *, PyObject *) {
  ClearFault();
  control_block.calls = 0;
  control_block.iters_opened = 0;
  control_block.iters_finished = 0;
  control_block.contexts_made = 0;
  control_block.contexts_finished = 0;
  control_block.resolve_contexts_made = 0;
  control_block.resolve_contexts_finished = 0;
  Py_RETURN_NONE;
}

PyObject *FailAt(PyObject *, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"n", "exc_type", nullptr};
  long long n = 0;
  PyObject *exc_type = PyExc_RuntimeError;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "L|O:fail_at", const_cast<char **>(kwlist), &n,
                                   &exc_type)) {
    return nullptr;
  }
  if (n < 0) {
    PyErr_SetString(PyExc_ValueError, "fail_at() needs a call number of 0 or more");
    return nullptr;
  }
  if (!PyExceptionClass_Check(exc_type)) {
    PyErr_Format(PyExc_TypeError, "fail_at() needs an exception class, not %.200s",
                 Py_TYPE(exc_type)->tp_name);
    return nullptr;
  }
  Py_XSETREF(control_block.fail_type, Py_NewRef(exc_type));
  control_block.fail_at = n;
  Py_RETURN_NONE;
}

PyObject *ClearFaultMethod(PyObject *, PyObject *) {
  ClearFault();
  Py_RETURN_NONE;
}

PyObject *Counters(PyObject *, PyObject *) {
  const struct {
    const char *key;
    long long value;
  } items[] = {
      {"calls", control_block.calls},
      {"iters_opened", control_block.iters_opened},
      {"iters_finished", control_block.iters_finished},
      {"contexts_made", control_block.contexts_made},
      {"contexts_finished", control_block.contexts_finished},
      {"resolve_contexts_made", control_block.resolve_contexts_made},
      {"resolve_contexts_finished", control_block.resolve_contexts_finished},
  };
  PyRef result = PyRef::steal(PyDict_New());
  if (!result) return nullptr;
  for (const auto &item : items) {
    PyRef value = PyRef::steal(PyLong_FromLongLong(item.value));
    if (!value || PyDict_SetItemString(result.get(), item.key, value.get()) < 0) return nullptr;
  }
  return result.release();
}

PyMethodDef kFunctions[] = {
    {"reset", Reset, METH_NOARGS,
     "Zero every counter and drop any injected fault."},
    {"fail_at", reinterpret_cast<PyCFunction>(FailAt), METH_VARARGS | METH_KEYWORDS,
     "fail_at(n, exc_type=RuntimeError)\n--\n\n"
     "Make the n-th sibling call counted since the last reset() raise exc_type (0: none)."},
    {"clear_fault", ClearFaultMethod, METH_NOARGS, "Drop the injected fault."},
    {"counters", Counters, METH_NOARGS, "The counters as a dict."},
    {nullptr, nullptr, 0, nullptr},
};

int Exec(PyObject *module) {
  PyRef capsule =
      PyRef::steal(PyCapsule_New(&control_block, siblings::kControlCapsuleName, nullptr));
  if (!capsule) return -1;
  return PyModule_AddObjectRef(module, "ControlBlock", capsule.get());
}

PyModuleDef kModule = siblings::ModuleDef<Exec>(
    "_siblingcontrol", "Fault switch and protocol counters of the sibling layer.", kFunctions);

}  // namespace
}  // namespace siblings::siblingcontrol

PyMODINIT_FUNC PyInit__siblingcontrol() {
  return PyModuleDef_Init(&siblings::siblingcontrol::kModule);
}
