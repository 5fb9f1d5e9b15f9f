// __TimeFunc: the clock that deadline tests read, time.time unless a test
// replaces it with SetTimeFunc().  The module attribute of the same name
// shows the current clock; assigning to it does not replace the clock.
#include <Python.h>

#include "fastaccess_internal.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/fastaccess.hpp"
#include "roraruva/contract/pyref.hpp"

namespace siblings::fastaccess {
namespace {

using roraruva::PyRef;
namespace ct = roraruva::contract;

// Importers bind the variable by address and read it at every call, so a
// replacement takes effect at once.  Holds a reference for the process.
PyObject *time_func = nullptr;

constexpr const char *kAttributeName = "__TimeFunc";

// Takes any object, like the module variable it stands for: a clock that
// cannot be called makes every reading of the clock raise TypeError, which
// is how tests reach the clock's error paths.
PyObject *SetTimeFunc(PyObject *module, PyObject *func) {
  if (PyObject_SetAttrString(module, kAttributeName, func) < 0) return nullptr;
  Py_XSETREF(time_func, Py_NewRef(func));
  Py_RETURN_NONE;
}

PyObject *GetTimeFunc(PyObject *, PyObject *) { return Py_NewRef(time_func); }

PyMethodDef kFunctions[] = {
    {"SetTimeFunc", SetTimeFunc, METH_O,
     "Replace the clock: a callable taking no arguments and returning seconds."},
    {"GetTimeFunc", GetTimeFunc, METH_NOARGS, "The clock callable."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int AddTimeFunc(PyObject *module) {
  if (time_func == nullptr) {
    PyRef time_module = PyRef::steal(PyImport_ImportModule("time"));
    if (!time_module) return -1;
    time_func = PyObject_GetAttrString(time_module.get(), "time");
    if (time_func == nullptr) return -1;
  }
  if (roraruva::capi::ExportVariable<ct::TimeFunc_capi>(module, &time_func) < 0) return -1;
  if (PyModule_AddObjectRef(module, kAttributeName, time_func) < 0) return -1;
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::fastaccess
