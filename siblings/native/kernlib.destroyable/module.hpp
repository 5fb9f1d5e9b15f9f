// Declarations shared by the source files of kernlib.destroyable.
#pragma once

#include <Python.h>

#include "roraruva/contract/destroyable.hpp"

namespace siblings::destroyable {

extern PyTypeObject CDestroyableType;
extern PyTypeObject CHandlerRecordType;
extern PyTypeObject CEmissionStackItemType;

// Readies CDestroyable, publishes its table of direct operations and adds
// it to `module`.  0, or -1 with an exception set.
int AddCDestroyable(PyObject *module);
// Readies and adds the two signal record classes, which the completions
// module binds by name only.
int AddBoundOnlyClasses(PyObject *module);

}  // namespace siblings::destroyable
