// Native form of the parse-tree helper shared with the engine's parse-tree
// inspection module.
#pragma once

#include <Python.h>

#include "roraruva/completionsbuilder/frame/bound_contract.hpp"

namespace roraruva::completionsbuilder {

// Tells the parse-tree layer that the caller is done with `node` (a CNode or
// None); the layer's result is dropped.  0, or -1 with the exception set.
inline int FinishedWithNode(PyObject *node) {
  const PyRef ignored = PyRef::steal(contract.FinishedWithNode(node, 0));
  return ignored ? 0 : -1;
}

}  // namespace roraruva::completionsbuilder
