// Binary contract of roraruva.scopeinfo: scope-information records.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

struct CScopeInfoKeyObject {
  PyObject_HEAD
  PyObject *for_loc;        // the location whose names the record holds
  PyObject *for_scope;      // scope name as iterated ("" at module level)
  PyObject *scanned_scope;  // str; "<dir>" marks names found by a dir() scan
};

struct CScopeInfoObject;

struct CScopeInfoVTable {
  // The compound info bytes of `name` (from inst_type_equivs when `inst`),
  // or `default_` when there are none.
  PyObject *(*GetInfoBytes)(CScopeInfoObject *self, PyObject *name, PyObject *default_, int inst,
                            int skip_dispatch);
  // Iterables of domain strings for a name of the class/module table and of
  // the instance table.
  PyObject *(*GetDomainSeq)(CScopeInfoObject *self, PyObject *name);
  PyObject *(*GetInstDomainSeq)(CScopeInfoObject *self, PyObject *name);
  // 1: leave the name out; 0; -2 with an exception set.
  int (*_IsNameFilteredOut)(CScopeInfoObject *self, PyObject *name);
};

struct CScopeInfoObject {
  PyObject_HEAD
  CScopeInfoVTable *__pyx_vtab;
  PyObject *key;               // CScopeInfoKey or None
  PyObject *loc;               // where the record's names live
  PyObject *for_scope;         // scope in which the names are defined
  PyObject *type_equivs;       // dict name -> compound info bytes, or None
  PyObject *inst_type_equivs;  // same for names bound on instances, or None
  int from_import_star;
  PyObject *fDomains;          // dict name -> sequence of domain strings
  PyObject *fInstDomains;      // same for the instance table
  PyObject *fFilteredOut;      // set of names left out
};

}  // namespace roraruva::contract
