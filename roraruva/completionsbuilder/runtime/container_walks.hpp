// Loops over containers that may change under the loop body (which can run
// interpreter code): sets and dicts are walked in place and a change of
// their size raises RuntimeError, as iterating them would.
#pragma once

#include <Python.h>

#include <utility>

#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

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
      set_ = roraruva::PyRef::borrow(iterable);
      size_ = PySet_GET_SIZE(iterable);
      return 0;
    }
    iter_ = roraruva::PyRef::steal(PyObject_GetIter(iterable));
    return iter_ ? 0 : -1;
  }
  // 1 with the next item in *item, 0 at the end, -1 with the exception set.
  int Next(roraruva::PyRef *item) {
    if (set_) {
      if (PySet_GET_SIZE(set_.get()) != size_) {
        PyErr_SetString(PyExc_RuntimeError, "set changed size during iteration");
        return -1;
      }
      PyObject *key;
      Py_hash_t hash;
      if (!_PySet_NextEntry(set_.get(), &pos_, &key, &hash)) return 0;
      *item = roraruva::PyRef::borrow(key);
      return 1;
    }
    *item = roraruva::PyRef::steal(PyIter_Next(iter_.get()));
    if (*item) return 1;
    return PyErr_Occurred() ? -1 : 0;
  }

 private:
  roraruva::PyRef set_;
  roraruva::PyRef iter_;
  Py_ssize_t size_ = 0;
  Py_ssize_t pos_ = 0;
};

// A loop over the items of a dict (exactly a dict), in place.  A change of
// its size during the walk raises RuntimeError "dictionary changed size
// during iteration".
class DictWalk {
 public:
  explicit DictWalk(roraruva::PyRef dict) noexcept
      : dict_(std::move(dict)), size_(PyDict_GET_SIZE(dict_.get())) {}

  // 1 with the next key and value held in *key and *value, 0 at the end, -1
  // with the exception set.
  int Next(roraruva::PyRef *key, roraruva::PyRef *value) {
    if (PyDict_GET_SIZE(dict_.get()) != size_) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return -1;
    }
    PyObject *borrowed_key, *borrowed_value;
    if (!PyDict_Next(dict_.get(), &pos_, &borrowed_key, &borrowed_value)) return 0;
    *key = roraruva::PyRef::borrow(borrowed_key);
    *value = roraruva::PyRef::borrow(borrowed_value);
    return 1;
  }

  // The key of the item after the current one (borrowed), or null at the
  // end.  It does not move the walk.
  PyObject *PeekNextKey() const {
    Py_ssize_t pos = pos_;
    PyObject *key;
    return PyDict_Next(dict_.get(), &pos, &key, nullptr) ? key : nullptr;
  }

 private:
  roraruva::PyRef dict_;
  Py_ssize_t size_;
  Py_ssize_t pos_ = 0;
};

}  // namespace roraruva::completionsbuilder
