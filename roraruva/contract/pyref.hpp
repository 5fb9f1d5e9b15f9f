// Owned and borrowed interpreter references.
//
// PyRef owns exactly one reference (or none) and releases it when it goes out
// of scope.  Borrowed references stay plain `PyObject *` (or the typed object
// pointer) so that a reader sees at once which pointers carry a count.
#pragma once

#include <Python.h>

#include <utility>

namespace roraruva {

class PyRef {
 public:
  PyRef() noexcept = default;
  // Takes over a new reference (possibly null: the failed call's result).
  static PyRef steal(PyObject *o) noexcept { return PyRef(o); }
  // Adds a reference to a borrowed object.
  static PyRef borrow(PyObject *o) noexcept {
    Py_XINCREF(o);
    return PyRef(o);
  }
  // A new reference to None.
  static PyRef none() noexcept { return borrow(Py_None); }

  PyRef(const PyRef &) = delete;
  PyRef &operator=(const PyRef &) = delete;
  PyRef(PyRef &&other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
  PyRef &operator=(PyRef &&other) noexcept {
    if (this != &other) {
      PyObject *old = obj_;
      obj_ = other.obj_;
      other.obj_ = nullptr;
      Py_XDECREF(old);
    }
    return *this;
  }
  ~PyRef() { Py_XDECREF(obj_); }

  PyObject *get() const noexcept { return obj_; }
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // Hands the reference back to the caller (typically the interpreter).
  [[nodiscard]] PyObject *release() noexcept { return std::exchange(obj_, nullptr); }
  // Replaces the held reference with a new one taken over from `o`.
  void reset(PyObject *o = nullptr) noexcept {
    PyObject *old = std::exchange(obj_, o);
    Py_XDECREF(old);
  }
  template <class T>
  T *as() const noexcept {
    return reinterpret_cast<T *>(obj_);
  }

 private:
  explicit PyRef(PyObject *o) noexcept : obj_(o) {}
  PyObject *obj_ = nullptr;
};

// Stores a new reference to `value` in an owned object field, releasing the
// old value afterwards (never a decref before the incref).
inline void SetField(PyObject *&field, PyObject *value) noexcept {
  Py_XSETREF(field, Py_XNewRef(value));
}

}  // namespace roraruva
