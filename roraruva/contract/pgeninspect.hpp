// Binary contract of roraruva.pgeninspect: parse-tree nodes.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

struct CNodeObject {
  PyObject_HEAD
  PyObject *fKind;      // node kind name
  PyObject *fChildren;  // list of child nodes
};

// Tells the parse-tree layer that a caller is done with `node`.  Returns None,
// or null with an exception set.
RORARUVA_CAPI_FUNCTION_KEYED(FinishedWithNode, "__FinishedWithNode", PyObject *, (PyObject *, int));

}  // namespace roraruva::contract
