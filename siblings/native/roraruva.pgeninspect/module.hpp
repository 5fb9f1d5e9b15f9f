// Declarations shared by the source files of roraruva.pgeninspect.  Each
// Add... function adds what its file defines to the module (0, or -1 with
// an exception set).
#pragma once

#include <Python.h>

namespace siblings::pgeninspect {

extern PyTypeObject CNodeType;

int AddNodeClasses(PyObject *module);
int AddBoundOnlyClasses(PyObject *module);
int AddFinishedWithNode(PyObject *module);

}  // namespace siblings::pgeninspect
