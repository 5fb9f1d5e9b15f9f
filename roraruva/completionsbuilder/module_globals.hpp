// Module-level values created once by the exec step and only read afterwards.
#pragma once

#include <Python.h>

namespace roraruva::completionsbuilder {

struct ModuleGlobals {
  PyObject *module;               // the module object (borrowed; lives for the process)
  // Run-time import globals that methods use by name.
  PyObject *symbolinfo;           // module roraruva.symbolinfo (IsSingleNameToken)
  PyObject *location;             // module kernlib.location (GetLocalName)
  // Values built by the module body.
  PyObject *kBuiltinDomainNames;  // set of eight domain words; kept out of the namespace
  PyObject *kInvalidVisibleFromKey;  // the tuple (None, "invalid")
};

inline ModuleGlobals globals{};

}  // namespace roraruva::completionsbuilder
