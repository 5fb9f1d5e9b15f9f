// _FindStringEndNonNested: where the string literal at a search position ends.
#include <Python.h>

#include "module.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/fastaccess.hpp"
#include "sibling_support.hpp"
#include "siblings/native/roraruva.symbolinfo/string_literal_end.hpp"

namespace siblings::fastaccess {
namespace {

namespace ct = roraruva::contract;

// Offset just after the literal (single or triple quoted, backslash escapes)
// whose opening quote is at `pos`; an unterminated literal runs to s->end.
// A byte that is not a quote is skipped alone.  -2 with an exception set.
Py_ssize_t FindStringEndNonNested(ct::tNonNestedStruct *s, Py_ssize_t pos) {
  if (FaultPoint("_fastaccess._FindStringEndNonNested") < 0) return -2;
  if (s == nullptr || s->text == nullptr) {
    PyErr_SetString(PyExc_ValueError, "_FindStringEndNonNested(): no text to search");
    return -2;
  }
  if (pos < 0 || pos >= s->end) {
    PyErr_Format(PyExc_ValueError, "_FindStringEndNonNested(): position %zd outside 0 to %zd", pos,
                 s->end);
    return -2;
  }
  const char c = s->text[pos];
  if (c != '"' && c != '\'') return pos + 1;
  return StringLiteralEnd(s->text, pos, s->end);
}

}  // namespace

int AddStringLiteralEnd(PyObject *module) {
  return roraruva::capi::ExportFunction<ct::_FindStringEndNonNested_capi>(module,
                                                                          FindStringEndNonNested);
}

}  // namespace siblings::fastaccess
