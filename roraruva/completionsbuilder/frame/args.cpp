/*
 * The parser shared by every callable. ParseArgsTuple lays a tuple and dict out the way a vector
 * call passes them, then hands them to ParseArgs. ParseArgs puts positional values into out by
 * index and keyword values by matching name, and only then checks the required slots.
 * RaiseArgCount writes the count message for both the too-many and the missing case.
 */
#include "frame/args.hpp"

#include <cstring>
#include <vector>

#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

void RaiseArgCount(const char *func_name, Py_ssize_t min, Py_ssize_t max, Py_ssize_t given) {
  const char *more_or_less;
  Py_ssize_t expected;
  // When min equals max only one count is valid. Otherwise the wording follows the bound that was
  // broken: for min 1, max 3, given 0 the message reads "takes at least 1 positional arguments (0
  // given)".
  if (min == max) {
    more_or_less = "exactly";
    expected = min;
  } else if (given < min) {
    more_or_less = "at least";
    expected = min;
  } else {
    more_or_less = "at most";
    expected = max;
  }
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
               func_name, more_or_less, expected, expected == 1 ? "" : "s", given);
}

int ParseArgs(const Signature &sig, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
              PyObject **out) {
  const Py_ssize_t total = static_cast<Py_ssize_t>(sig.names.size());
  const Py_ssize_t max_positional = sig.MaxPositional();
  // Only overflow is checked up front, because a keyword may still supply a required parameter
  // that is missing positionally.
  if (nargs > max_positional) {
    RaiseArgCount(sig.func_name, sig.required, max_positional, nargs);
    return -1;
  }
  // Every slot past nargs is nulled, so the duplicate check and the required check can tell a
  // given parameter from an absent one. out must hold names.size() entries.
  for (Py_ssize_t i = 0; i < total; ++i) out[i] = i < nargs ? args[i] : nullptr;

  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject *key = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", sig.func_name);
      return -1;
    }
    Py_ssize_t index = 0;
    bool found = false;
    // A linear search by name. On a match, index is the position of that name in sig.names.
    for (const char *name : sig.names) {
      if (PyUnicode_CompareWithASCIIString(key, name) == 0) {
        found = true;
        break;
      }
      ++index;
    }
    if (!found) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.func_name,
                   key);
      return -1;
    }
    // A non-null slot was filled by position or by an earlier keyword. This also catches a name
    // given both positionally and by keyword.
    if (out[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                   sig.func_name, key);
      return -1;
    }
    // Keyword values follow the nargs positional values in the same array, in kwnames order.
    out[index] = args[nargs + k];
  }

  // A required parameter that is still missing: the count reported is the
  // number of parameters before it, which were all given.
  for (Py_ssize_t i = 0; i < sig.required; ++i) {
    // Worked case: with required 2, if out[1] is null the message reports "1 given".
    if (out[i] == nullptr) {
      RaiseArgCount(sig.func_name, sig.required, max_positional, i);
      return -1;
    }
  }
  return 0;
}

int ParseArgsTuple(const Signature &sig, PyObject *args, PyObject *kwargs, PyObject **out) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) {
    // With no keywords, the tuple's own item storage already serves as the contiguous positional
    // array.
    return ParseArgs(sig, &PyTuple_GET_ITEM(args, 0), nargs, nullptr, out);
  }
  // Lay the arguments out as a vector call would: positional values, then
  // keyword values, with the keyword names in a tuple.
  const Py_ssize_t nkw = PyDict_GET_SIZE(kwargs);
  // kwnames holds new references to the keys. The values in stack stay borrowed from kwargs and
  // args.
  PyRef kwnames = PyRef::steal(PyTuple_New(nkw));
  if (!kwnames) return -1;
  std::vector<PyObject *> stack(static_cast<size_t>(nargs + nkw));
  for (Py_ssize_t i = 0; i < nargs; ++i) stack[i] = PyTuple_GET_ITEM(args, i);
  Py_ssize_t pos = 0, k = 0;
  PyObject *key, *value;
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    PyTuple_SET_ITEM(kwnames.get(), k, Py_NewRef(key));
    stack[nargs + k] = value;
    ++k;
  }
  return ParseArgs(sig, stack.data(), nargs, kwnames.get(), out);
}

}  // namespace roraruva::completionsbuilder
