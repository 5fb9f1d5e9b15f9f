// Containers: walks over sets and dicts that may change under the walk's
// body (which can run interpreter code), adding to a set or to anything with
// an `add` method, and a cache hint for adding names to large sets.
#pragma once

#include <Python.h>

#include <utility>

#include "roraruva/contract/pyref.hpp"
#include "runtime/calls.hpp"
#include "runtime/interned.hpp"

namespace roraruva::completionsbuilder {

// ---- walks ------------------------------------------------------------------------

// A loop over an iterable, in its iteration order.  An exact set or
// frozenset is walked in place (its iteration order is its table's), and a
// change of its size during the walk raises RuntimeError "set changed size
// during iteration"; anything else, a subclass of set that may define its
// own __iter__ included, goes through the iteration protocol (None:
// "'NoneType' object is not iterable").
class Walk {
 public:
  // 0, or -1 with the exception set.
  int Start(PyObject *iterable) {
    if (PyAnySet_CheckExact(iterable)) {
      set_ = PyRef::borrow(iterable);
      size_ = PySet_GET_SIZE(iterable);
      return 0;
    }
    iter_ = PyRef::steal(PyObject_GetIter(iterable));
    return iter_ ? 0 : -1;
  }
  // 1 with the next item held in *item, 0 at the end, -1 with the exception
  // set.
  int Next(PyRef *item) {
    if (set_) {
      if (PySet_GET_SIZE(set_.get()) != size_) {
        PyErr_SetString(PyExc_RuntimeError, "set changed size during iteration");
        return -1;
      }
      PyObject *key;
      Py_hash_t hash;
      if (!_PySet_NextEntry(set_.get(), &pos_, &key, &hash)) return 0;
      *item = PyRef::borrow(key);
      return 1;
    }
    *item = PyRef::steal(PyIter_Next(iter_.get()));
    if (*item) return 1;
    return PyErr_Occurred() ? -1 : 0;
  }

 private:
  PyRef set_;
  PyRef iter_;
  Py_ssize_t size_ = 0;
  Py_ssize_t pos_ = 0;
};

// A loop over the items of a dict (exactly a dict), in place.  A change of
// its size during the walk raises RuntimeError "dictionary changed size
// during iteration".
class DictWalk {
 public:
  explicit DictWalk(PyRef dict) noexcept
      : dict_(std::move(dict)), size_(PyDict_GET_SIZE(dict_.get())) {}

  // 1 with the next key and value held in *key and *value, 0 at the end, -1
  // with the exception set.
  int Next(PyRef *key, PyRef *value) {
    if (PyDict_GET_SIZE(dict_.get()) != size_) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return -1;
    }
    PyObject *borrowed_key, *borrowed_value;
    if (!PyDict_Next(dict_.get(), &pos_, &borrowed_key, &borrowed_value)) return 0;
    *key = PyRef::borrow(borrowed_key);
    *value = PyRef::borrow(borrowed_value);
    return 1;
  }

  // The key of the item after the current one, or null at the end.  It does
  // not move the walk.
  Borrowed<> PeekNextKey() const {
    Py_ssize_t pos = pos_;
    PyObject *key;
    return PyDict_Next(dict_.get(), &pos, &key, nullptr) ? Borrowed<>::Of(key) : Borrowed<>();
  }

 private:
  PyRef dict_;
  Py_ssize_t size_;
  Py_ssize_t pos_ = 0;
};

// ---- adding -----------------------------------------------------------------------

// `container.add(item)` for anything but an exact set (None: AttributeError
// "add").  Out of line: the result sets of the scans take the path below.
[[gnu::noinline]] inline int AddByMethod(PyObject *container, PyObject *item) {
  const PyRef ignored = PyRef::steal(CallMethod(container, RORARUVA_NAME("add"), item));
  return ignored ? 0 : -1;
}

// `container.add(item)`: an exact set is filled in place, anything else
// through its own `add`.  A null `item` (an interned name that could not be
// made) fails with its MemoryError.  0, or -1 with the exception set.  The
// caller holds `container`: hashing and comparing a str subclass item runs
// interpreter code.
inline int AddTo(PyObject *container, PyObject *item) {
  if (item == nullptr) return -1;
  if (PySet_CheckExact(container)) return PySet_Add(container, item);
  return AddByMethod(container, item);
}

// A cache hint for adding `key` to a large result set.  A scope's result
// sets hold up to every name of the scope, so their tables outgrow the
// processor caches and each add of a new name tends to wait for memory;
// starting the load of the slot the name hashes to before the work that
// precedes the add (the name's info-bytes scan) hides most of that wait.
// It reads nothing and changes no result.
inline void PrefetchSetSlot(PyObject *set, PyObject *key) {
  if (!PyAnySet_CheckExact(set) || !PyUnicode_CheckExact(key)) return;
  const Py_hash_t hash = AsLayout<PyASCIIObject>(key)->hash;
  if (hash == -1) return;  // not hashed yet: the add will compute it
  const auto *table = AsLayout<PySetObject>(set);
  __builtin_prefetch(&table->table[static_cast<size_t>(hash) & static_cast<size_t>(table->mask)]);
}

}  // namespace roraruva::completionsbuilder
