// Owned and borrowed interpreter references, typed by the object's layout.
//
// Ref<T> owns exactly one reference (or none) and releases it when it goes
// out of scope; T is the layout the object is known to have: PyObject for
// any object, or a struct of a contract header (a record, an iterator, a
// context).  Borrowed<T> is the same pointer without a count: a parameter, or
// a field read for a use that runs no interpreter code.  Code that may run
// interpreter code (a comparison, a hash, a lookup, a callback, a sibling
// call) between reading an object and using it holds it in a Ref, so the
// type says which of the two a pointer is.
//
// A layout is trusted only where the object's type has been checked; the
// conversions between an object and its layout are AsLayout and AsObject,
// the one place where the pointer is reinterpreted.
#pragma once

#include <Python.h>

#include <type_traits>
#include <utility>

namespace roraruva {

// The layout of an object whose type has been checked, and the object behind
// a layout.  Every layout starts with the object header, so both name the
// same address.
template <class T>
T *AsLayout(PyObject *o) noexcept {
  if constexpr (std::is_same_v<T, PyObject>) {
    return o;
  } else {
    return reinterpret_cast<T *>(o);
  }
}
template <class T>
PyObject *AsObject(T *p) noexcept {
  if constexpr (std::is_same_v<T, PyObject>) {
    return p;
  } else {
    return reinterpret_cast<PyObject *>(p);
  }
}

// Whether a pointer received without a count (a parameter) is None.
template <class T>
bool IsNone(T *p) noexcept {
  return AsObject(p) == Py_None;
}

template <class T = PyObject>
class Borrowed;

template <class T = PyObject>
class Ref {
 public:
  Ref() noexcept = default;
  // Takes over a new reference (possibly null: the failed call's result).
  static Ref steal(PyObject *o) noexcept { return Ref(o); }
  // Adds a reference to a borrowed object (possibly null).
  static Ref borrow(PyObject *o) noexcept { return Ref(Py_XNewRef(o)); }
  static Ref borrow(T *p) noexcept
    requires(!std::is_same_v<T, PyObject>)
  {
    return borrow(AsObject(p));
  }
  // A new reference to None.
  static Ref none() noexcept { return borrow(Py_None); }

  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  Ref(Ref &&other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  Ref &operator=(Ref &&other) noexcept {
    if (this != &other) reset(std::exchange(other.obj_, nullptr));
    return *this;
  }
  ~Ref() { Py_XDECREF(obj_); }

  // The held object, in its layout and as an object.
  T *get() const noexcept { return AsLayout<T>(obj_); }
  T *operator->() const noexcept { return get(); }
  PyObject *object() const noexcept { return obj_; }
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  bool IsNone() const noexcept { return obj_ == Py_None; }
  // The held object, or None when nothing is held (borrowed).
  PyObject *ObjectOrNone() const noexcept { return obj_ != nullptr ? obj_ : Py_None; }

  // Hands the reference back to the caller (typically the interpreter).
  [[nodiscard]] PyObject *release() noexcept { return std::exchange(obj_, nullptr); }
  // Replaces the held reference with a new one taken over from `o`.
  void reset(PyObject *o = nullptr) noexcept {
    PyObject *old = std::exchange(obj_, o);
    Py_XDECREF(old);
  }
  // The same reference, known from here on to have the layout U (the
  // caller has checked the object's type).
  template <class U>
  Ref<U> As() && noexcept {
    return Ref<U>::steal(release());
  }
  // A view of the held object in the layout U, for as long as it is held.
  template <class U>
  U *as() const noexcept {
    return AsLayout<U>(obj_);
  }

 private:
  explicit Ref(PyObject *o) noexcept : obj_(o) {}
  PyObject *obj_ = nullptr;
};

using PyRef = Ref<PyObject>;

template <class T>
class Borrowed {
 public:
  Borrowed() noexcept = default;
  // An object whose layout is known, without a count.
  static Borrowed Of(PyObject *o) noexcept { return Borrowed(o); }
  // A typed pointer received or read without a count.
  Borrowed(T *p) noexcept
    requires(!std::is_same_v<T, PyObject>)
      : obj_(AsObject(p)) {}
  // What a held reference holds, for as long as it is held.
  Borrowed(const Ref<T> &held) noexcept : obj_(held.object()) {}

  T *get() const noexcept { return AsLayout<T>(obj_); }
  T *operator->() const noexcept { return get(); }
  PyObject *object() const noexcept { return obj_; }
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  bool IsNone() const noexcept { return obj_ == Py_None; }
  // A reference of its own to the object, for a use that may run
  // interpreter code.
  Ref<T> Hold() const noexcept { return Ref<T>::borrow(obj_); }

 private:
  explicit Borrowed(PyObject *o) noexcept : obj_(o) {}
  PyObject *obj_ = nullptr;
};

// The table of direct operations of an object whose layout carries one,
// read through the object's own table pointer (a subclass compiled in another
// module may have replaced entries).  The classes whose table extends their
// base's overload it in their contract header.
template <class T>
  requires requires(T *o) { o->__pyx_vtab; }
auto *Ops(T *o) noexcept {
  return o->__pyx_vtab;
}
template <class T>
auto *Ops(const Ref<T> &o) noexcept {
  return Ops(o.get());
}
template <class T>
auto *Ops(Borrowed<T> o) noexcept {
  return Ops(o.get());
}

// Stores a new reference to `value` in an owned object field, releasing the
// old value afterwards (never a decref before the incref).
inline void SetField(PyObject *&field, PyObject *value) noexcept {
  Py_XSETREF(field, Py_XNewRef(value));
}

}  // namespace roraruva
