// Reading the fields of sibling records: an unset field reads as None, a
// scope-information record's key and name tables are checked before use,
// with the errors the attribute reads they stand for would raise, and the
// location cache is reached for a call of one of its operations.
//
// A field read for use across a call that may run interpreter code (a
// comparison, a hash, a lookup, an attribute read, a callback, a sibling
// call, or an allocation that starts a collection) is held for the
// duration: that code may re-run the record's __init__ or __setstate__,
// which replaces the field and releases the value read.
#pragma once

#include <Python.h>

#include "frame/bound_contract.hpp"
#include "roraruva/contract/pyref.hpp"
#include "runtime/errors.hpp"
#include "runtime/truth.hpp"

namespace roraruva::completionsbuilder {

// A field of an object, None when it was never set.  Borrowed: only for a
// use that runs no interpreter code before it is done with the value.
inline PyObject *FieldOrNone(PyObject *field) { return field != nullptr ? field : Py_None; }

// A field of an object (None when it was never set), held; `T` is the
// layout the field's value is known to have (or None).
template <class T = PyObject>
Ref<T> HeldField(PyObject *field) {
  return Ref<T>::borrow(FieldOrNone(field));
}

// The key of a scope-information record, checked before its fields are read.
// Held, or empty with AttributeError naming `member` (the key's field that
// was to be read) when the record or its key is None.
inline Ref<ct::CScopeInfoKeyObject> KeyOf(Borrowed<ct::CScopeInfoObject> info,
                                          const char *member) {
  if (info.IsNone()) {
    RaiseNoneAttribute("key");
    return {};
  }
  PyRef key = HeldField(info->key);
  if (key.IsNone()) {
    RaiseNoneAttribute(member);
    return {};
  }
  if (ExpectInstance(key.get(), contract.CScopeInfoKey) < 0) return {};
  return std::move(key).As<ct::CScopeInfoKeyObject>();
}

// A record's table of names: `inst_type_equivs` for the names bound on
// instances, else `type_equivs`.  0 with *table set (None when the record has
// no table), or -1 with the exception set (a None record, or a table that is
// not exactly a dict).
inline int NameTableOf(Borrowed<ct::CScopeInfoObject> info, bool inst_names, PyRef *table) {
  if (info.IsNone()) {
    RaiseNoneAttribute(inst_names ? "inst_type_equivs" : "type_equivs");
    return -1;
  }
  *table = HeldField(inst_names ? info->inst_type_equivs : info->type_equivs);
  return ExpectDict(table->get());
}

// The scope a record's names are scanned in: the key's scope, except that
// the class's own table read under an instance scope belongs to the class's
// scope.  0 with *scope set, or -1 with the exception set.
inline int NameScopeOf(Borrowed<ct::CScopeInfoKeyObject> key, bool inst_names, PyRef *scope) {
  *scope = HeldField(key->for_scope);
  if (inst_names) return 0;
  const int instance_scope = TruthOfTriState(contract.IsInstanceScope(scope->get()));
  if (instance_scope <= 0) return instance_scope;
  *scope = PyRef::steal(contract.GetClassForInstanceName(scope->get()));
  return *scope ? 0 : -1;
}

// ---- the location cache -------------------------------------------------------------

// The location cache held by a field (a CLocationCache or None), for a call
// of its operation `op`.  Held, since the call may run code that replaces
// the field; empty with AttributeError naming `op` when the field is None,
// or TypeError when it holds another class.
inline Ref<ct::CLocationCacheObject> LocCacheFor(PyObject *cache_field, const char *op) {
  PyRef cache = HeldField(cache_field);
  if (ExpectInstance(cache.get(), contract.CLocationCache) < 0) return {};
  if (cache.IsNone()) {
    RaiseNoneAttribute(op);
    return {};
  }
  return std::move(cache).As<ct::CLocationCacheObject>();
}

// The same for an engine's cache (`engine._fLocCache`, read as a field):
// AttributeError "_fLocCache" for an engine of None.
inline Ref<ct::CLocationCacheObject> EngineLocCacheFor(PyObject *engine, const char *op) {
  if (engine == Py_None) {
    RaiseNoneAttribute("_fLocCache");
    return {};
  }
  return LocCacheFor(AsLayout<ct::CInferenceEngineObject>(engine)->_fLocCache, op);
}

// Truth answers of the cache's direct operations; -1 with the exception set.
inline int IsPyiLocation(Borrowed<ct::CLocationCacheObject> cache, PyObject *loc) {
  return TruthOfTriState(Ops(cache)->IsPyiLocation(cache.get(), loc));
}
inline int IsBuiltinLoc(Borrowed<ct::CLocationCacheObject> cache, PyObject *loc) {
  return TruthOfTriState(Ops(cache)->IsBuiltinLoc(cache.get(), loc));
}

}  // namespace roraruva::completionsbuilder
