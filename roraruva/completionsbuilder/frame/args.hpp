// One argument parser for every interpreter-callable method and function.
//
// Methods use the fast calling convention (METH_FASTCALL | METH_KEYWORDS).
// ParseArgs fills `out[i]` with a borrowed reference for parameter `names[i]`
// (taken by position, then by keyword), or leaves it null when the parameter
// was not given and is optional.  Messages match the interpreter's
// conventions:
//   "Build() takes exactly 2 positional arguments (1 given)"
//   "f() got an unexpected keyword argument 'x'"
//   "f() got multiple values for keyword argument 'x'"
//   "f() keywords must be strings"
#pragma once

#include <Python.h>

#include <initializer_list>

namespace roraruva::completionsbuilder {

struct Signature {
  const char *func_name;                   // used in messages
  std::initializer_list<const char *> names;  // parameter names, in order
  Py_ssize_t required;                     // how many of them are required
  // How many of the last names may be given by keyword only; the positional
  // count in messages leaves them out ("takes at most 11 positional ...").
  Py_ssize_t keyword_only = 0;

  Py_ssize_t MaxPositional() const {
    return static_cast<Py_ssize_t>(names.size()) - keyword_only;
  }
};

// 0, or -1 with the exception set.
int ParseArgs(const Signature &sig, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
              PyObject **out);

// The same for the tuple-and-dict convention (tp_init, tp_new).
int ParseArgsTuple(const Signature &sig, PyObject *args, PyObject *kwargs, PyObject **out);

// Raises the argument-count TypeError: "<f>() takes <exactly|at least|at most>
// <n> positional argument[s] (<given> given)".
void RaiseArgCount(const char *func_name, Py_ssize_t min, Py_ssize_t max, Py_ssize_t given);

}  // namespace roraruva::completionsbuilder
