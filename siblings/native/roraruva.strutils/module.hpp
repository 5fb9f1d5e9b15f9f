// Declarations shared by the source files of roraruva.strutils.  Each Add...
// function adds what its file defines to the module (0, or -1 with an
// exception set).
#pragma once

#include <Python.h>

namespace siblings::strutils {

int AddStrConversions(PyObject *module);
int AddUtf8Decoding(PyObject *module);
int AddBoundOnlyClasses(PyObject *module);

}  // namespace siblings::strutils
