// Reading the fields of sibling records: an unset field reads as None, and
// a scope-information record's key and name tables are checked before use,
// with the errors the attribute reads they stand for would raise.
//
// A field read for use across a call that may run interpreter code (a
// comparison, a hash, a lookup, an attribute read, a callback, a sibling
// call, or an allocation that starts a collection) is held for the
// duration: that code may re-run the record's __init__ or __setstate__,
// which replaces the field and releases the value read.
#pragma once

#include <Python.h>

#include "frame/bound_contract.hpp"
#include "runtime/errors.hpp"
#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

// A field of an object, None when it was never set.  Borrowed: only for a
// use that runs no interpreter code before it is done with the value.
inline PyObject *FieldOrNone(PyObject *field) { return field != nullptr ? field : Py_None; }

// A field of an object (None when it was never set), held.
inline roraruva::PyRef HeldField(PyObject *field) {
  return roraruva::PyRef::borrow(FieldOrNone(field));
}

// The key of a scope-information record, checked before its fields are read.
// Held, or empty with AttributeError naming `member` (the key's field that
// was to be read) when the record or its key is None.
inline roraruva::PyRef KeyOf(ct::CScopeInfoObject *info, const char *member) {
  if (reinterpret_cast<PyObject *>(info) == Py_None) {
    RaiseNoneAttribute("key");
    return {};
  }
  roraruva::PyRef key = HeldField(info->key);
  if (key.get() == Py_None) {
    RaiseNoneAttribute(member);
    return {};
  }
  if (ExpectInstance(key.get(), contract.CScopeInfoKey) < 0) return {};
  return key;
}

// The fields of a record's key.
inline ct::CScopeInfoKeyObject *AsKey(const roraruva::PyRef &key) {
  return key.as<ct::CScopeInfoKeyObject>();
}

// A record's table of names: `inst_type_equivs` for the names bound on
// instances, else `type_equivs`.  0 with *table set (None when the record has
// no table), or -1 with the exception set (a None record, or a table that is
// not exactly a dict).
inline int NameTableOf(ct::CScopeInfoObject *info, bool inst_names, roraruva::PyRef *table) {
  if (reinterpret_cast<PyObject *>(info) == Py_None) {
    RaiseNoneAttribute(inst_names ? "inst_type_equivs" : "type_equivs");
    return -1;
  }
  *table = HeldField(inst_names ? info->inst_type_equivs : info->type_equivs);
  return ExpectDict(table->get());
}

// The scope a record's names are scanned in: the key's scope, except that
// the class's own table read under an instance scope belongs to the class's
// scope.  0 with *scope set, or -1 with the exception set.
inline int NameScopeOf(ct::CScopeInfoKeyObject *key, bool inst_names, roraruva::PyRef *scope) {
  *scope = HeldField(key->for_scope);
  if (inst_names) return 0;
  const int instance_scope = TruthOfTriState(contract.IsInstanceScope(scope->get()));
  if (instance_scope <= 0) return instance_scope;
  *scope = roraruva::PyRef::steal(contract.GetClassForInstanceName(scope->get()));
  return *scope ? 0 : -1;
}

}  // namespace roraruva::completionsbuilder
