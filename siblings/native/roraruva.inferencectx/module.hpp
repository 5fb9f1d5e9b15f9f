// The classes of roraruva.inferencectx: inference contexts and a cache that
// is only bound by name.
#pragma once

#include <Python.h>

#include "roraruva/contract/inferencectx.hpp"

namespace siblings::inferencectx {

using roraruva::contract::CInferContextObject;
using roraruva::contract::CInferContextVTable;
using roraruva::contract::SubContextOptArgs;

// Kept for the life of the process once made.
inline PyTypeObject *g_context_type = nullptr;

PyTypeObject *MakeInferContextType();
PyTypeObject *MakeContextAwareCacheType();

}  // namespace siblings::inferencectx
