// __FinishedWithNode: a caller is done with a node.  The layer records each
// call so that tests can see what the completions module handed over.
#include <Python.h>

#include "module.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pgeninspect.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::pgeninspect {
namespace {

using roraruva::PyRef;
namespace ct = roraruva::contract;

// (node, flag) tuples, oldest first; kept for the life of the process and
// emptied by ResetFinishedCalls().
PyObject *finished_calls = nullptr;

PyObject *FinishedWithNode(PyObject *node, int flag) {
  if (FaultPoint("pgeninspect.__FinishedWithNode") < 0) return nullptr;
  PyRef call = PyRef::steal(Py_BuildValue("(Oi)", node, flag));
  if (!call || PyList_Append(finished_calls, call.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject *FinishedCalls(PyObject *, PyObject *) {
  return PyList_GetSlice(finished_calls, 0, PyList_GET_SIZE(finished_calls));
}

PyObject *ResetFinishedCalls(PyObject *, PyObject *) {
  if (PyList_SetSlice(finished_calls, 0, PyList_GET_SIZE(finished_calls), nullptr) < 0) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyMethodDef kFunctions[] = {
    {"FinishedCalls", FinishedCalls, METH_NOARGS,
     "The (node, flag) pairs __FinishedWithNode received, oldest first."},
    {"ResetFinishedCalls", ResetFinishedCalls, METH_NOARGS, "Forget the recorded calls."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int AddFinishedWithNode(PyObject *module) {
  if (finished_calls == nullptr) {
    finished_calls = PyList_New(0);
    if (finished_calls == nullptr) return -1;
  }
  if (roraruva::capi::ExportFunction<ct::FinishedWithNode_capi>(module, FinishedWithNode) < 0) {
    return -1;
  }
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::pgeninspect
