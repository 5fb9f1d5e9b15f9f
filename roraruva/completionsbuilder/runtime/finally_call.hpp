// Running a finishing call (an iterator's or a context's Done) on every way
// out of a scan, with the exception handling of a `finally` block.
#pragma once

#include <Python.h>

#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

// Calls `done` (which returns a new reference, or null with an exception
// set) with any pending exception set aside.  The pending exception is put
// back afterwards; if `done` raises as well, its exception wins and carries
// the pending one as its context.  0, or -1 with an exception set.
template <class Done>
int CallAsFinally(Done &&done) noexcept {
  PyObject *exc_type, *exc_value, *exc_tb;
  PyErr_Fetch(&exc_type, &exc_value, &exc_tb);
  PyRef result = PyRef::steal(done());
  if (exc_type == nullptr) return result ? 0 : -1;
  if (result) {
    PyErr_Restore(exc_type, exc_value, exc_tb);
  } else {
    _PyErr_ChainExceptions(exc_type, exc_value, exc_tb);
  }
  return -1;
}

}  // namespace roraruva::completionsbuilder
