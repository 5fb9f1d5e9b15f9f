// The classes of roraruva.scopeinfo: scope keys, scope-information records
// and two caches that are only bound by name.
//
// Each Make*Type builds its heap type once per process and returns a new
// reference; the module's exec step publishes them.
#pragma once

#include <Python.h>

#include "roraruva/contract/scopeinfo.hpp"

namespace siblings::scopeinfo {

using roraruva::contract::CScopeInfoKeyObject;
using roraruva::contract::CScopeInfoObject;
using roraruva::contract::CScopeInfoVTable;

// The types, kept for the life of the process once made (CScopeInfo checks
// its arguments against the key type and dispatches on its own type).
inline PyTypeObject *g_key_type = nullptr;
inline PyTypeObject *g_scope_info_type = nullptr;

PyTypeObject *MakeScopeInfoKeyType();
PyTypeObject *MakeScopeInfoType();
PyTypeObject *MakeScopeDependantCacheType();
PyTypeObject *MakeInfoCacheType();

}  // namespace siblings::scopeinfo
