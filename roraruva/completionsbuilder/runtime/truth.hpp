// Truth tests and comparisons, as the interpreter evaluates them.
//
// Each answers 1 or 0, or -1 with the exception set.  Where the operands
// are exact str objects the answer is computed in place: no interpreter
// code could run for them anyway.
#pragma once

#include <Python.h>

#include "roraruva/contract/pyref.hpp"
#include "runtime/calls.hpp"
#include "runtime/interned.hpp"

namespace roraruva::completionsbuilder {

// Truth of a sentinel result of a direct operation: -2 with an exception
// set is an error; any other value is its truth (-2 without an exception
// counts as true).
inline int TruthOfTriState(int r) {
  if (r == -2 && PyErr_Occurred()) return -1;
  return r != 0;
}

// Truth value of a call's result (a new reference); -1 when the call failed
// or the truth test raised.
inline int TruthOf(const PyRef &result) { return result ? PyObject_IsTrue(result.get()) : -1; }

// Truth value of `o.<interned_name>(args...)`.
template <class... Args>
int CallMethodTruth(PyObject *o, PyObject *interned_name, Args... args) {
  return TruthOf(PyRef::steal(CallMethod(o, interned_name, args...)));
}

// `a <op> b` (Py_EQ, Py_NE, ...) as a truth value.
inline int Compare(PyObject *a, PyObject *b, int op) {
  return TruthOf(PyRef::steal(PyObject_RichCompare(a, b, op)));
}

// `a == b`, with no identity shortcut: a subclass's __eq__ runs.
inline int Equals(PyObject *a, PyObject *b) {
  if (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b)) {
    return PyUnicode_GET_LENGTH(a) == PyUnicode_GET_LENGTH(b) && PyUnicode_Compare(a, b) == 0;
  }
  return Compare(a, b, Py_EQ);
}

// `text.startswith(part)` / `text.endswith(part)` for an interned str
// `part`; anything but an exact str is asked through its own method.
inline int StartsWith(PyObject *text, PyObject *part) {
  if (part == nullptr) return -1;
  if (PyUnicode_CheckExact(text)) {
    const Py_ssize_t r = PyUnicode_Tailmatch(text, part, 0, PY_SSIZE_T_MAX, -1);
    return r < 0 ? -1 : r != 0;
  }
  return CallMethodTruth(text, RORARUVA_NAME("startswith"), part);
}
inline int EndsWith(PyObject *text, PyObject *part) {
  if (part == nullptr) return -1;
  if (PyUnicode_CheckExact(text)) {
    const Py_ssize_t r = PyUnicode_Tailmatch(text, part, 0, PY_SSIZE_T_MAX, +1);
    return r < 0 ? -1 : r != 0;
  }
  return CallMethodTruth(text, RORARUVA_NAME("endswith"), part);
}

}  // namespace roraruva::completionsbuilder
