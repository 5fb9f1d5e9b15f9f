// A cache hint for adding names to large result sets.
//
// A scope's result sets hold up to every name of the scope, so their tables
// outgrow the processor caches and each PySet_Add of a new name tends to wait
// for memory.  Starting the load of the slot a name hashes to before the
// work that precedes the add (the name's info-bytes scan) hides most of that
// wait.  It is only a hint: it reads nothing and changes no result.
#pragma once

#include <Python.h>

namespace roraruva::completionsbuilder {

inline void PrefetchSetSlot(PyObject *set, PyObject *key) {
  if (!PyAnySet_CheckExact(set) || !PyUnicode_CheckExact(key)) return;
  const Py_hash_t hash = reinterpret_cast<PyASCIIObject *>(key)->hash;
  if (hash == -1) return;  // not hashed yet: the add will compute it
  auto *table = reinterpret_cast<PySetObject *>(set);
  __builtin_prefetch(&table->table[static_cast<size_t>(hash) & static_cast<size_t>(table->mask)]);
}

}  // namespace roraruva::completionsbuilder
