// Declarations shared by the source files of roraruva._fastaccess.  Each
// Add... function adds what its file defines to the module (0, or -1 with
// an exception set).
#pragma once

#include <Python.h>

namespace siblings::fastaccess {

int AddLogger(PyObject *module);
int AddNonNestedSearch(PyObject *module);
int AddBoundOnlyClasses(PyObject *module);
int AddStringLiteralEnd(PyObject *module);
int AddTimeFunc(PyObject *module);

}  // namespace siblings::fastaccess
