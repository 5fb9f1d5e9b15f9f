// Stepping over one bracketed group or string literal in UTF-8 source text.
#include <Python.h>

#include "roraruva/contract/capi.hpp"
#include "sibling_support.hpp"
#include "string_literal_end.hpp"
#include "module.hpp"

namespace siblings::symbolinfo {
namespace {

namespace capi = roraruva::capi;

bool IsOpener(char c) { return c == '(' || c == '[' || c == '{'; }
bool IsCloser(char c) { return c == ')' || c == ']' || c == '}'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

// Offset one past the group opened at `pos`: brackets of any kind nest, and
// string literals inside it are skipped whole.  Unclosed: `end`.
Py_ssize_t GroupEnd(const char *text, Py_ssize_t pos, Py_ssize_t end) {
  int depth = 0;
  Py_ssize_t i = pos;
  while (i < end) {
    const char c = text[i];
    if (IsQuote(c)) {
      i = StringLiteralEnd(text, i, end);
      continue;
    }
    if (IsOpener(c)) {
      ++depth;
    } else if (IsCloser(c) && --depth == 0) {
      return i + 1;
    }
    ++i;
  }
  return end;
}

// Index one past the bracket group or string literal that starts at `pos`;
// any other byte is an item of its own.  -1 with an exception set.
Py_ssize_t NonInlineNextNonNestedUtf8PtrIndex(const char *text, Py_ssize_t pos,
                                              Py_ssize_t end_pos) {
  if (FaultPoint("symbolinfo._NonInlineNextNonNestedUtf8PtrIndex") < 0) return -1;
  if (text == nullptr || pos < 0 || end_pos < pos) {
    PyErr_Format(PyExc_ValueError,
                 "_NonInlineNextNonNestedUtf8PtrIndex(): position %zd outside 0 to %zd", pos,
                 end_pos);
    return -1;
  }
  if (pos == end_pos) return end_pos;
  const char c = text[pos];
  if (IsQuote(c)) return StringLiteralEnd(text, pos, end_pos);
  if (IsOpener(c)) return GroupEnd(text, pos, end_pos);
  return pos + 1;
}

PyObject *CallNext(PyObject *, PyObject *args) {
  Py_buffer buffer;
  Py_ssize_t pos = 0;
  Py_ssize_t end_pos = 0;
  if (!PyArg_ParseTuple(args, "y*nn:_NonInlineNextNonNestedUtf8PtrIndex", &buffer, &pos,
                        &end_pos)) {
    return nullptr;
  }
  Py_ssize_t result = -1;
  if (end_pos > buffer.len) {
    PyErr_Format(PyExc_ValueError,
                 "_NonInlineNextNonNestedUtf8PtrIndex(): end_pos %zd beyond the buffer (%zd bytes)",
                 end_pos, buffer.len);
  } else {
    result = NonInlineNextNonNestedUtf8PtrIndex(static_cast<const char *>(buffer.buf), pos, end_pos);
  }
  PyBuffer_Release(&buffer);
  return result < 0 ? nullptr : PyLong_FromSsize_t(result);
}

PyMethodDef kFunctions[] = {
    {"_NonInlineNextNonNestedUtf8PtrIndex", CallNext, METH_VARARGS,
     "_NonInlineNextNonNestedUtf8PtrIndex(utf8_ptr, pos, end_pos)\n--\n\n"
     "Index one past the bracket group or string literal that starts at pos."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int AddNestedTextFunctions(PyObject *module) {
  if (capi::ExportFunction<ct::_NonInlineNextNonNestedUtf8PtrIndex_capi>(
          module, NonInlineNextNonNestedUtf8PtrIndex) < 0) {
    return -1;
  }
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::symbolinfo
