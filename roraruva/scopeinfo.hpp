// Native form of the scope-information helper shared with the engine's
// scope-information module.
#pragma once

#include <Python.h>

#include "roraruva/completionsbuilder/frame/bound_contract.hpp"

namespace roraruva::completionsbuilder {

// The compound info bytes of `name` in the record (of its instance table when
// `inst`), or `default_` when it has none: the record's own lookup, the first
// entry of its table, called as from the interpreter (skip_dispatch 1) so
// that it does not dispatch again to an interpreter-level override.  New
// reference, or null with the exception set.
inline PyObject *GetInfoBytes(ct::CScopeInfoObject *info, PyObject *name, PyObject *default_,
                              bool inst) {
  return Ops(info)->GetInfoBytes(info, name, default_, inst ? 1 : 0, 1);
}

}  // namespace roraruva::completionsbuilder
