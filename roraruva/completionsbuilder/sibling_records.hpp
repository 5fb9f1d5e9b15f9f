// Reading the fields of sibling records: an unset field reads as None, and
// a scope-information record's key and name tables are checked before use,
// with the errors the attribute reads they stand for would raise.
#pragma once

#include <Python.h>

#include "bound_contract.hpp"
#include "errors.hpp"
#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

// A field of an object, None when it was never set.  Borrowed.
inline PyObject *FieldOrNone(PyObject *field) { return field != nullptr ? field : Py_None; }

// The key of a scope-information record, checked before its fields are read.
// Borrowed, or null with AttributeError naming `member` (the key's field that
// was to be read) when the record or its key is None.
inline ct::CScopeInfoKeyObject *KeyOf(ct::CScopeInfoObject *info, const char *member) {
  if (reinterpret_cast<PyObject *>(info) == Py_None) {
    RaiseNoneAttribute("key");
    return nullptr;
  }
  PyObject *key = FieldOrNone(info->key);
  if (key == Py_None) {
    RaiseNoneAttribute(member);
    return nullptr;
  }
  if (ExpectInstance(key, contract.CScopeInfoKey) < 0) return nullptr;
  return reinterpret_cast<ct::CScopeInfoKeyObject *>(key);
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
  *table = roraruva::PyRef::borrow(
      FieldOrNone(inst_names ? info->inst_type_equivs : info->type_equivs));
  return ExpectDict(table->get());
}

// The scope a record's names are scanned in: the key's scope, except that
// the class's own table read under an instance scope belongs to the class's
// scope.  0 with *scope set, or -1 with the exception set.
inline int NameScopeOf(ct::CScopeInfoKeyObject *key, bool inst_names, roraruva::PyRef *scope) {
  *scope = roraruva::PyRef::borrow(FieldOrNone(key->for_scope));
  if (inst_names) return 0;
  const int instance_scope = TruthOfTriState(contract.IsInstanceScope(scope->get()));
  if (instance_scope <= 0) return instance_scope;
  *scope = roraruva::PyRef::steal(contract.GetClassForInstanceName(scope->get()));
  return *scope ? 0 : -1;
}

}  // namespace roraruva::completionsbuilder
