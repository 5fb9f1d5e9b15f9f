// Interpreter forms of the UTF-8 text helpers, published in the module
// namespace.  Each converts its arguments, calls the native form and
// converts the result.
//
// A buffer argument's own length bounds every read: an `end_pos` (or
// `length`) beyond the buffer is taken as the buffer's end, since the bytes
// past it are not part of the text.  The integer arguments are converted
// before the buffer is read, because converting one may run interpreter code
// that resizes a bytearray and moves its bytes.
#include <algorithm>

#include "frame/args.hpp"
#include "frame/classes.hpp"
#include "frame/method_tables.hpp"
#include "roraruva/strutils.hpp"
#include "runtime/errors.hpp"
#include "runtime/truth.hpp"

namespace roraruva::completionsbuilder {

namespace {

using strutils::AsBuffer;
using strutils::AsByte;
using strutils::AsSsize;

// A buffer with an end position, as the position helpers take them.
struct BufferSpan {
  const char *ptr;
  Py_ssize_t end_pos;
};

// Converts a buffer argument with its already converted end position,
// bounding the end by the buffer's length.  0, or -1 with an exception set.
int AsBufferSpan(PyObject *buffer, Py_ssize_t end_pos, BufferSpan *out) {
  Py_ssize_t len = 0;
  if (AsBuffer(buffer, &out->ptr, &len) < 0) return -1;
  out->end_pos = std::min(end_pos, len);
  return 0;
}

// The arguments (utf8_ptr, pos, end_pos) that the position helpers with
// three of them take: the integers first, then the buffer.  0, or -1 with an
// exception set.
int ParseSpanAndPos(const Signature &sig, PyObject *const *args, Py_ssize_t nargs,
                    PyObject *kwnames, BufferSpan *span, Py_ssize_t *pos) {
  PyObject *a[3];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return -1;
  Py_ssize_t end_pos = 0;
  if (AsSsize(a[1], pos) < 0 || AsSsize(a[2], &end_pos) < 0) return -1;
  return AsBufferSpan(a[0], end_pos, span);
}

PyObject *OrdAtFn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"OrdAt", {"s", "i"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  Py_ssize_t i = 0;
  if (AsSsize(a[1], &i) < 0) return nullptr;
  const long code = strutils::OrdAt(a[0], i);
  if (code == -1) return nullptr;
  return PyLong_FromLong(code);
}

PyObject *Utf8Concat2Fn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"Utf8Concat2", {"s0", "s1"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  return strutils::Utf8Concat2(a[0], a[1]);
}

PyObject *Utf8Concat3Fn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"Utf8Concat3", {"s0", "s1", "s2"}, 3};
  PyObject *a[3];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  return strutils::Utf8Concat3(a[0], a[1], a[2]);
}

PyObject *Utf8Concat4Fn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"Utf8Concat4", {"s0", "s1", "s2", "s3"}, 4};
  PyObject *a[4];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  return strutils::Utf8Concat4(a[0], a[1], a[2], a[3]);
}

// A new bytes object of the UTF-8 bytes up to the first NUL.
PyObject *GetUtf8PtrFn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"GetUtf8Ptr", {"u"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  const char *utf8 = strutils::GetUtf8Ptr(a[0]);
  if (utf8 == nullptr) return nullptr;
  return PyBytes_FromString(utf8);
}

PyObject *AdjustUtf8PosFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kwnames) {
  static const Signature sig{"AdjustUtf8Pos", {"utf8_ptr", "pos", "diff", "end_pos"}, 4};
  PyObject *a[4];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  BufferSpan span;
  Py_ssize_t pos = 0, diff = 0, end_pos = 0;
  if (AsSsize(a[1], &pos) < 0 || AsSsize(a[2], &diff) < 0 || AsSsize(a[3], &end_pos) < 0 ||
      AsBufferSpan(a[0], end_pos, &span) < 0) {
    return nullptr;
  }
  const Py_ssize_t r = strutils::AdjustUtf8Pos(span.ptr, pos, diff, span.end_pos);
  if (r == -1 && PyErr_Occurred()) return nullptr;
  return PyLong_FromSsize_t(r);
}

// The one-character string of the code at `pos` (the NUL character for 0).
PyObject *Ucs4CharAtUtf8PosFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
  static const Signature sig{"Ucs4CharAtUtf8Pos", {"utf8_ptr", "pos", "end_pos"}, 3};
  BufferSpan span;
  Py_ssize_t pos = 0;
  if (ParseSpanAndPos(sig, args, nargs, kwnames, &span, &pos) < 0) return nullptr;
  const Py_UCS4 code = strutils::Ucs4CharAtUtf8Pos(span.ptr, pos, span.end_pos);
  if (code == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return nullptr;
  return PyUnicode_FromOrdinal(static_cast<int>(code));
}

// The three classifiers differ only in name and native form.
template <int (*kClassify)(const char *, Py_ssize_t, Py_ssize_t)>
PyObject *ClassifyFn(const Signature &sig, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames) {
  BufferSpan span;
  Py_ssize_t pos = 0;
  if (ParseSpanAndPos(sig, args, nargs, kwnames, &span, &pos) < 0) return nullptr;
  const int r = TruthOfTriState(kClassify(span.ptr, pos, span.end_pos));
  if (r < 0) return nullptr;
  return PyBool_FromLong(r);
}

PyObject *IsSpaceAtUtf8PosFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
  static const Signature sig{"IsSpaceAtUtf8Pos", {"utf8_ptr", "pos", "end_pos"}, 3};
  return ClassifyFn<strutils::IsSpaceAtUtf8Pos>(sig, args, nargs, kwnames);
}

PyObject *IsDigitAtUtf8PosFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
  static const Signature sig{"IsDigitAtUtf8Pos", {"utf8_ptr", "pos", "end_pos"}, 3};
  return ClassifyFn<strutils::IsDigitAtUtf8Pos>(sig, args, nargs, kwnames);
}

PyObject *IsAlnumAtUtf8PosFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
  static const Signature sig{"IsAlnumAtUtf8Pos", {"utf8_ptr", "pos", "end_pos"}, 3};
  return ClassifyFn<strutils::IsAlnumAtUtf8Pos>(sig, args, nargs, kwnames);
}

PyObject *PtrFindByteFn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"PtrFindByte", {"ptr", "length", "c", "start"}, 4};
  PyObject *a[4];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  BufferSpan span;
  char c = 0;
  Py_ssize_t length = 0, start = 0;
  if (AsSsize(a[1], &length) < 0 || AsByte(a[2], &c) < 0 || AsSsize(a[3], &start) < 0 ||
      AsBufferSpan(a[0], length, &span) < 0) {
    return nullptr;
  }
  const Py_ssize_t r = strutils::PtrFindByte(span.ptr, span.end_pos, c, start);
  if (r == -2) return nullptr;
  return PyLong_FromSsize_t(r);
}

PyObject *BytesFindByteFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kwnames) {
  static const Signature sig{"BytesFindByte", {"b", "c", "start"}, 2};
  PyObject *a[3];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  // None passes the argument test and fails as the bytes conversion does.
  if (ExpectArgument(a[0], &PyBytes_Type, "b", /*exact=*/true) < 0) return nullptr;
  char c = 0;
  Py_ssize_t start = 0;
  if (AsByte(a[1], &c) < 0) return nullptr;
  if (a[2] != nullptr && AsSsize(a[2], &start) < 0) return nullptr;
  const Py_ssize_t r = strutils::BytesFindByte(a[0], c, start);
  if (r == -2) return nullptr;
  return PyLong_FromSsize_t(r);
}

PyMethodDef kUtf8Helpers[] = {
    {"OrdAt", AsCFunction(OrdAtFn), kFastCall, nullptr},
    {"Utf8Concat2", AsCFunction(Utf8Concat2Fn), kFastCall, nullptr},
    {"Utf8Concat3", AsCFunction(Utf8Concat3Fn), kFastCall, nullptr},
    {"Utf8Concat4", AsCFunction(Utf8Concat4Fn), kFastCall, nullptr},
    {"GetUtf8Ptr", AsCFunction(GetUtf8PtrFn), kFastCall, nullptr},
    {"AdjustUtf8Pos", AsCFunction(AdjustUtf8PosFn), kFastCall,
     " Return utf8 position for the lead byte that's diff chars after (before\n"
     "  if diff < 0) the char that the initial pos is part of. Will return -1 or\n"
     "  end_pos if char isn't in the buffer"},
    {"Ucs4CharAtUtf8Pos", AsCFunction(Ucs4CharAtUtf8PosFn), kFastCall, nullptr},
    {"IsSpaceAtUtf8Pos", AsCFunction(IsSpaceAtUtf8PosFn), kFastCall, nullptr},
    {"IsDigitAtUtf8Pos", AsCFunction(IsDigitAtUtf8PosFn), kFastCall, nullptr},
    {"IsAlnumAtUtf8Pos", AsCFunction(IsAlnumAtUtf8PosFn), kFastCall, nullptr},
    {"PtrFindByte", AsCFunction(PtrFindByteFn), kFastCall, nullptr},
    {"BytesFindByte", AsCFunction(BytesFindByteFn), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int PublishUtf8Helpers(PyObject *module) { return PyModule_AddFunctions(module, kUtf8Helpers); }

}  // namespace roraruva::completionsbuilder
