// __TimeFunc: the clock that deadline tests read, time.time unless a test
// replaces it, either by assigning the module attribute of that name
// (`_fastaccess.__TimeFunc = f`) or with SetTimeFunc(f).  The module's class
// is a module subclass whose attribute assignment keeps the exported
// variable in step with the attribute.
#include <Python.h>

#include "module.hpp"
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

// Assigning the module attribute replaces the clock.  Any object is taken,
// like the module variable it stands for: a clock that cannot be called
// makes every reading of the clock raise TypeError, which is how tests reach
// the clock's error paths.  The clock cannot be deleted.
int SetModuleAttribute(PyObject *module, PyObject *name, PyObject *value) {
  const bool is_clock = PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, kAttributeName) == 0;
  if (is_clock && value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "the clock __TimeFunc cannot be deleted");
    return -1;
  }
  if (PyObject_GenericSetAttr(module, name, value) < 0) return -1;
  if (is_clock) Py_XSETREF(time_func, Py_NewRef(value));
  return 0;
}

PyType_Slot kModuleTypeSlots[] = {
    {Py_tp_setattro, reinterpret_cast<void *>(SetModuleAttribute)},
    {0, nullptr},
};

PyType_Spec kModuleTypeSpec = {
    "roraruva._fastaccess._FastAccessModule", 0, 0, Py_TPFLAGS_DEFAULT, kModuleTypeSlots,
};

PyObject *SetTimeFunc(PyObject *module, PyObject *func) {
  if (PyObject_SetAttrString(module, kAttributeName, func) < 0) return nullptr;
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
  PyRef module_type = PyRef::steal(PyType_FromSpecWithBases(
      &kModuleTypeSpec, reinterpret_cast<PyObject *>(&PyModule_Type)));
  if (!module_type || PyObject_SetAttrString(module, "__class__", module_type.get()) < 0) return -1;
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::fastaccess
