// Interpreter forms of the symbol-info and scope helpers: the seven module
// functions, and the four methods published on sibling classes.  Each parses
// and converts its arguments, runs the native form and converts the result.
#include <algorithm>
#include <climits>

#include "frame/args.hpp"
#include "frame/classes.hpp"
#include "frame/method_tables.hpp"
#include "roraruva/contract/pyref.hpp"
#include "roraruva/inferencectx.hpp"
#include "roraruva/pgeninspect.hpp"
#include "roraruva/scopeinfo.hpp"
#include "roraruva/strutils.hpp"
#include "roraruva/symbolinfo.hpp"
#include "runtime/errors.hpp"

namespace roraruva::completionsbuilder {

namespace {

// ---- argument conversions ---------------------------------------------------

// A kind character: an integer from -128 to 127 (a signed byte, whatever
// the signedness of the platform's char).
int ArgAsChar(PyObject *value, char *out) {
  const long v = PyLong_AsLong(value);
  if (v == -1 && PyErr_Occurred()) return -1;
  if (v < SCHAR_MIN || v > SCHAR_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
    return -1;
  }
  *out = static_cast<char>(static_cast<signed char>(v));
  return 0;
}

// An index-sized integer.
int ArgAsSsize(PyObject *value, Py_ssize_t *out) {
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) return -1;
  const Py_ssize_t v = PyLong_AsSsize_t(index.get());
  if (v == -1 && PyErr_Occurred()) return -1;
  *out = v;
  return 0;
}

// A truth result of a native form: 1 / 0, or -2 with the exception set.
PyObject *TruthResult(int r) {
  if (r == -2) return nullptr;
  return PyBool_FromLong(r);
}

// ---- module functions -----------------------------------------------------

PyObject *IsDefKind_fn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"IsDefKind", {"kind"}, 1};
  PyObject *a[1];
  char kind = 0;
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0 || ArgAsChar(a[0], &kind) < 0) return nullptr;
  return PyBool_FromLong(IsDefKind(kind));
}

PyObject *GetInfoBytesKind_fn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
  static const Signature sig{"GetInfoBytesKind", {"ibytes_ptr"}, 1};
  PyObject *a[1];
  const char *data = nullptr;
  Py_ssize_t size = 0;
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0 || strutils::AsBuffer(a[0], &data, &size) < 0)
    return nullptr;
  const char kind = GetInfoBytesKind(data);
  if (kind == 0 && PyErr_Occurred()) return nullptr;
  return PyLong_FromLong(static_cast<signed char>(kind));
}

PyObject *IsTopLevelModuleScope_fn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames) {
  static const Signature sig{"IsTopLevelModuleScope", {"scope"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  return TruthResult(IsTopLevelModuleScope(a[0]));
}

PyObject *IsDefLineScope_fn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                            PyObject *kwnames) {
  static const Signature sig{"IsDefLineScope", {"scope"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0 ||
      ExpectArgument(a[0], &PyUnicode_Type, "scope", /*exact=*/true) < 0)
    return nullptr;
  return TruthResult(IsDefLineScope(a[0]));
}

PyObject *IsParentOfDefLineScope_fn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                    PyObject *kwnames) {
  static const Signature sig{"IsParentOfDefLineScope", {"maybe_parent", "def_line_scope"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0 ||
      ExpectArgument(a[0], &PyUnicode_Type, "maybe_parent", /*exact=*/true) < 0 ||
      ExpectArgument(a[1], &PyUnicode_Type, "def_line_scope", /*exact=*/true) < 0)
    return nullptr;
  return TruthResult(IsParentOfDefLineScope(a[0], a[1]));
}

// The native form trusts its positions; here they come from the caller, so
// an end beyond the buffer is taken as the buffer's end, as the text helpers
// take it: the bytes past it are not part of the text, and nothing is read
// there.  The arguments are converted in order, but the buffer is read again
// after the positions: their __index__ may resize a bytearray buffer.
PyObject *NextNonNestedUtf8PtrIndex_fn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                       PyObject *kwnames) {
  static const Signature sig{"NextNonNestedUtf8PtrIndex", {"utf8_ptr", "pos", "end_pos"}, 3};
  PyObject *a[3];
  const char *data = nullptr;
  Py_ssize_t size = 0, pos = 0, end_pos = 0;
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0 || strutils::AsBuffer(a[0], &data, &size) < 0 ||
      ArgAsSsize(a[1], &pos) < 0 || ArgAsSsize(a[2], &end_pos) < 0 ||
      strutils::AsBuffer(a[0], &data, &size) < 0)
    return nullptr;
  const Py_ssize_t next = NextNonNestedUtf8PtrIndex(data, pos, std::min(end_pos, size));
  if (next == -1 && PyErr_Occurred()) return nullptr;
  return PyLong_FromSsize_t(next);
}

PyObject *FinishedWithNode_fn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
  static const Signature sig{"FinishedWithNode", {"node"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0 ||
      ExpectArgument(a[0], contract.CNode, "node") < 0 || FinishedWithNode(a[0]) < 0)
    return nullptr;
  Py_RETURN_NONE;
}

PyMethodDef kModuleFunctions[] = {
    {"IsDefKind", AsCFunction(IsDefKind_fn), kFastCall, nullptr},
    {"GetInfoBytesKind", AsCFunction(GetInfoBytesKind_fn), kFastCall, nullptr},
    {"IsTopLevelModuleScope", AsCFunction(IsTopLevelModuleScope_fn), kFastCall, nullptr},
    {"IsDefLineScope", AsCFunction(IsDefLineScope_fn), kFastCall, nullptr},
    {"IsParentOfDefLineScope", AsCFunction(IsParentOfDefLineScope_fn), kFastCall, nullptr},
    {"NextNonNestedUtf8PtrIndex", AsCFunction(NextNonNestedUtf8PtrIndex_fn), kFastCall, nullptr},
    {"FinishedWithNode", AsCFunction(FinishedWithNode_fn), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---- methods of sibling classes --------------------------------------------
// Method descriptors check that `self` is an instance of the class, so the
// casts below are safe.

PyObject *GetBuiltinLoc_fn(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
  static const Signature sig{"GetBuiltinLoc", {}, 0};
  if (ParseArgs(sig, args, nargs, kwnames, nullptr) < 0) return nullptr;
  return GetBuiltinLoc(AsLayout<ct::CLocationCacheObject>(self));
}

PyObject *KindMatches_fn(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const Signature sig{"KindMatches", {"kind"}, 1};
  PyObject *a[1];
  char kind = 0;
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0 || ArgAsChar(a[0], &kind) < 0) return nullptr;
  return PyBool_FromLong(KindMatches(AsLayout<ct::CKindFilterObject>(self), kind));
}

PyObject *GetInfoBytes_fn(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kwnames) {
  static const Signature sig{"GetInfoBytes", {"name", "default", "inst"}, 1};
  PyObject *a[3];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  PyObject *default_ = a[1] != nullptr ? a[1] : Py_None;
  int inst = 0;
  if (a[2] != nullptr && (inst = PyObject_IsTrue(a[2])) < 0) return nullptr;
  return GetInfoBytes(AsLayout<ct::CScopeInfoObject>(self), a[0], default_, inst != 0);
}

PyObject *Isolated_fn(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"_CInferContext__Isolated", {"reason"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  auto *ctx = AsLayout<ct::CInferContextObject>(self);
  return TruthResult(_CInferContext__Isolated(ctx, a[0]));
}

PyMethodDef kGetBuiltinLoc = {"GetBuiltinLoc", AsCFunction(GetBuiltinLoc_fn), kFastCall, nullptr};
PyMethodDef kKindMatches = {"KindMatches", AsCFunction(KindMatches_fn), kFastCall, nullptr};
PyMethodDef kGetInfoBytes = {"GetInfoBytes", AsCFunction(GetInfoBytes_fn), kFastCall, nullptr};
PyMethodDef kIsolated = {"_CInferContext__Isolated", AsCFunction(Isolated_fn), kFastCall, nullptr};

}  // namespace

int PublishSymbolHelpers(PyObject *module) {
  if (AddModuleFunctions(module, kModuleFunctions) < 0 ||
      SetMethod(contract.CLocationCache, &kGetBuiltinLoc) < 0 ||
      SetMethod(contract.CKindFilter, &kKindMatches) < 0 ||
      SetMethod(contract.CScopeInfo, &kGetInfoBytes) < 0 ||
      SetMethod(contract.CInferContext, &kIsolated) < 0)
    return -1;
  return 0;
}

}  // namespace roraruva::completionsbuilder
