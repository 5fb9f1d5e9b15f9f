// Interpreter forms of the fast-access helpers: nine module functions, the
// three forwarding logging methods of CLogger and the non-nested search
// methods of CNonNestedSearch.  The methods are stored in the sibling
// classes' dicts, replacing the entries of the same names.
#include "frame/args.hpp"
#include "frame/classes.hpp"
#include "frame/method_tables.hpp"
#include "roraruva/_fastaccess.hpp"
#include "roraruva/strutils.hpp"
#include "runtime/errors.hpp"
#include "runtime/truth.hpp"

namespace roraruva::completionsbuilder {

namespace {

using ct::CLoggerObject;
using ct::CNonNestedSearchObject;
using strutils::AsByte;
using strutils::AsSsize;

// ---- module functions ------------------------------------------------------

PyObject *StrInStrFn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  // Both arguments are required, by position or keyword.
  static const Signature sig{"StrInStr", {"sub", "whole"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  // Only exact bytes objects pass; str and bytes subclasses are refused with this message.
  if (!PyBytes_CheckExact(a[0]) || !PyBytes_CheckExact(a[1])) {
    PyErr_SetString(PyExc_TypeError, "Both sub and whole must be strings");
    return nullptr;
  }
  // Only the two buffers' start pointers are passed, with no lengths.
  return PyBool_FromLong(fastaccess::StrInStr(PyBytes_AS_STRING(a[0]), PyBytes_AS_STRING(a[1])));
}

// Shared body of the one-byte tests: the test is fixed at compile time, so each wrapper only
// supplies its own signature for the argument messages.
template <bool (*kTest)(char)>
PyObject *ByteTestFn(const Signature &sig, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames) {
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  char c = 0;
  // When AsByte fails, an exception is already set and the test is never run.
  if (AsByte(a[0], &c) < 0) return nullptr;
  return PyBool_FromLong(kTest(c));
}

PyObject *IsAlnumFn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"IsAlnum", {"c"}, 1};
  return ByteTestFn<fastaccess::IsAlnum>(sig, args, nargs, kwnames);
}

PyObject *IsDigitFn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"IsDigit", {"c"}, 1};
  return ByteTestFn<fastaccess::IsDigit>(sig, args, nargs, kwnames);
}

PyObject *ULongLongValueForDoubleBitsFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                        PyObject *kwnames) {
  static const Signature sig{"ULongLongValueForDoubleBits", {"f"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  // A result of -1.0 may be a real value, so only a set exception marks failure.
  const double f = PyFloat_AsDouble(a[0]);
  if (f == -1.0 && PyErr_Occurred()) return nullptr;
  return PyLong_FromUnsignedLongLong(fastaccess::ULongLongValueForDoubleBits(f));
}

// An integer from 0 to 2**64 - 1, with messages that say which end it missed.
int AsULongLong(PyObject *o, unsigned long long *out) {
  const PyRef index = PyRef::steal(PyNumber_Index(o));
  if (!index) return -1;
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // Here -1 without an exception is the value -1, which the next test rejects as negative.
  if (small == -1 && PyErr_Occurred()) return -1;
  // Negative either way: below the signed range (overflow -1) or inside it and below zero.
  if (overflow < 0 || (overflow == 0 && small < 0)) {
    PyErr_SetString(PyExc_OverflowError, "can't convert negative value to unsigned PY_LONG_LONG");
    return -1;
  }
  if (overflow == 0) {
    *out = static_cast<unsigned long long>(small);
    return 0;
  }
  const unsigned long long big = PyLong_AsUnsignedLongLong(index.get());
  // 2**64 - 1 also comes back as all ones, so only a set exception means failure.
  if (big == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    // Any error other than OverflowError is passed up unchanged.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
    PyErr_Clear();
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to unsigned PY_LONG_LONG");
    return -1;
  }
  *out = big;
  return 0;
}

PyObject *DoubleValueForULongLongBitsFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                        PyObject *kwnames) {
  static const Signature sig{"DoubleValueForULongLongBits", {"l"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  unsigned long long bits = 0;
  // A negative integer fails here with OverflowError.
  if (AsULongLong(a[0], &bits) < 0) return nullptr;
  return PyFloat_FromDouble(fastaccess::DoubleValueForULongLongBits(bits));
}

PyObject *DoubleValueForPyIntBitsFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                    PyObject *kwnames) {
  static const Signature sig{"DoubleValueForPyIntBits", {"l"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  // The argument is passed as it is; the helper reports failure as -1.0 with an exception set.
  const double d = fastaccess::DoubleValueForPyIntBits(a[0]);
  if (d == -1.0 && PyErr_Occurred()) return nullptr;
  return PyFloat_FromDouble(d);
}

PyObject *GetNowTimeFn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"GetNowTime", {}, 0};
  // The signature takes no arguments, but the array still needs one slot because C++ has no
  // zero-length arrays.
  PyObject *none_expected[1];
  if (ParseArgs(sig, args, nargs, kwnames, none_expected) < 0) return nullptr;
  const double now = fastaccess::GetNowTime();
  if (now == -1.0 && PyErr_Occurred()) return nullptr;
  return PyFloat_FromDouble(now);
}

PyObject *OutOfTimeFn(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"OutOfTime", {"end_time"}, 1};
  PyObject *a[1];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  const double end_time = PyFloat_AsDouble(a[0]);
  if (end_time == -1.0 && PyErr_Occurred()) return nullptr;
  const int r = TruthOfTriState(fastaccess::OutOfTime(end_time));
  // A negative result means an exception is set.
  if (r < 0) return nullptr;
  return PyBool_FromLong(r);
}

PyObject *LocationsEqualFn(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
  static const Signature sig{"LocationsEqual", {"loc1", "loc2"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  // Both objects are passed unconverted, and the result is used with no error check.
  return PyBool_FromLong(fastaccess::LocationsEqual(a[0], a[1]));
}

// ---- CLogger ---------------------------------------------------------------

// Log1/Log2/Log3(s, args=()): hands `s` and `args` to the logger's own
// operation, marked as coming from the interpreter so that an interpreter
// override is not dispatched to again.
template <int kWhich>
PyObject *LogFn(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  // The name is chosen per instantiation; only `s` is required, and `args` may be left out.
  static const Signature sig{kWhich == 1 ? "Log1" : kWhich == 2 ? "Log2" : "Log3", {"s", "args"},
                             1};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  if (ExpectArgument(a[0], &PyUnicode_Type, "s", /*exact=*/true) < 0) return nullptr;
  // A missing `args` becomes a new empty tuple. A given one is borrowed, and it must then be an
  // exact tuple, so a tuple subclass is refused.
  PyRef log_args = a[1] != nullptr ? PyRef::borrow(a[1]) : PyRef::steal(PyTuple_New(0));
  if (!log_args) return nullptr;
  if (ExpectArgument(log_args.get(), &PyTuple_Type, "args", /*exact=*/true) < 0) return nullptr;
  auto *logger = AsLayout<CLoggerObject>(self);
  ct::CLoggerVTable *ops = Ops(logger);
  // Exactly one of these branches is compiled for each of the three instantiations in the method
  // table.
  if constexpr (kWhich == 1) return ops->Log1(logger, a[0], log_args.get(), 1);
  if constexpr (kWhich == 2) return ops->Log2(logger, a[0], log_args.get(), 1);
  if constexpr (kWhich == 3) return ops->Log3(logger, a[0], log_args.get(), 1);
}

// ---- CNonNestedSearch ------------------------------------------------------

bool Holds(PyObject *field) { return field != nullptr && field != Py_None; }

// Points the search at `to_search` (bytes, str, or anything else for an empty
// search) and the pattern `to_find`, holding both for the life of the search.
// The held texts are replaced before the record is filled, so they stay
// replaced when filling it fails; the record is then an empty search.  0, or
// -1 with an exception set.
int SetUpSearch(CNonNestedSearchObject *self, PyObject *to_search, PyObject *to_find,
                Py_ssize_t start, Py_ssize_t end) {
  const char *text = nullptr;
  if (PyBytes_Check(to_search)) {
    // Any check failure returns before the held texts are touched, so a rejected text leaves the
    // search as it was.
    if (ExpectBytes(to_search) < 0) return -1;
    text = PyBytes_AS_STRING(to_search);
    SetField(self->fBytesText, to_search);
    SetField(self->fStrText, Py_None);
  } else if (PyUnicode_Check(to_search)) {
    if (ExpectUnicode(to_search) < 0) return -1;
    text = strutils::GetUtf8Ptr(to_search);
    // A null pointer from the UTF-8 lookup means an exception is set; the held texts are still the
    // old ones at this point.
    if (text == nullptr) return -1;
    SetField(self->fBytesText, Py_None);
    SetField(self->fStrText, to_search);
  } else {
    // Any other object leaves `text` null and holds neither text.
    SetField(self->fBytesText, Py_None);
    SetField(self->fStrText, Py_None);
  }
  const int r = fastaccess::InitNonNestedStruct(&self->fSearch, text, to_find, start, end);
  // The pattern is held only when filling succeeded; on failure it is released along with the old
  // one.
  SetField(self->fToFind, r == 0 ? to_find : Py_None);
  return r;
}

// An empty search that holds no text.  0, or -1 with an exception set.
int ClearSearch(CNonNestedSearchObject *self) {
  // Empty bytes give a pattern with nothing to find, which together with the None text makes a
  // search that holds nothing.
  const PyRef nothing = PyRef::steal(PyBytes_FromStringAndSize(nullptr, 0));
  if (!nothing) return -1;
  return SetUpSearch(self, Py_None, nothing.get(), 0, 0);
}

PyObject *InitWithFn(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"InitWith", {"to_search", "to_find_bytes", "start", "end"}, 4};
  PyObject *a[4];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  // Only the pattern's type is checked here; SetUpSearch accepts any object as the text.
  if (ExpectArgument(a[1], &PyBytes_Type, "to_find_bytes", /*exact=*/true) < 0) return nullptr;
  Py_ssize_t start = 0, end = 0;
  // Both offsets are converted before SetUpSearch runs, so a bad offset leaves the current search
  // untouched.
  if (AsSsize(a[2], &start) < 0 || AsSsize(a[3], &end) < 0) return nullptr;
  if (SetUpSearch(AsLayout<CNonNestedSearchObject>(self), a[0], a[1], start, end) < 0) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

// The next match's byte offset, or -1; an exhausted search lets go of its
// text.
PyObject *FindNextFn(PyObject *self_obj, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames) {
  static const Signature sig{"FindNext", {}, 0};
  PyObject *none_expected[1];
  if (ParseArgs(sig, args, nargs, kwnames, none_expected) < 0) return nullptr;
  auto *self = AsLayout<CNonNestedSearchObject>(self_obj);
  // With no text held (after Clear, after exhaustion, or when a non-text object was given) the
  // helper is not called, and the answer is always -1.
  if (!Holds(self->fBytesText) && !Holds(self->fStrText)) return PyLong_FromLong(-1);
  const Py_ssize_t r = fastaccess::FindNextNonNestedStruct(&self->fSearch);
  // -2 from the helper means an exception is set.
  if (r == -2) return nullptr;
  // When the search is exhausted it is cleared, so the text is released and later calls return at
  // the test above.
  if (r == -1 && ClearSearch(self) < 0) return nullptr;
  return PyLong_FromSsize_t(r);
}

PyObject *ClearFn(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"Clear", {}, 0};
  PyObject *none_expected[1];
  if (ParseArgs(sig, args, nargs, kwnames, none_expected) < 0) return nullptr;
  // The clearing step can fail only when allocating the empty pattern fails.
  if (ClearSearch(AsLayout<CNonNestedSearchObject>(self)) < 0) return nullptr;
  Py_RETURN_NONE;
}

// ---- tables ----------------------------------------------------------------

PyMethodDef kFastAccessFunctions[] = {
    {"StrInStr", AsCFunction(StrInStrFn), kFastCall, nullptr},
    {"IsAlnum", AsCFunction(IsAlnumFn), kFastCall, nullptr},
    {"IsDigit", AsCFunction(IsDigitFn), kFastCall, nullptr},
    {"ULongLongValueForDoubleBits", AsCFunction(ULongLongValueForDoubleBitsFn), kFastCall,
     " Returns the long long value with the same bit values as double"},
    {"DoubleValueForULongLongBits", AsCFunction(DoubleValueForULongLongBitsFn), kFastCall,
     " Returns double with the bit value of given unsigned long long"},
    {"DoubleValueForPyIntBits", AsCFunction(DoubleValueForPyIntBitsFn), kFastCall,
     " Returns double with the bit value of given PyInt.  Needed because\n"
     "  passing a negative number to DoubleValueForULongLongBits raises an\n"
     "  exception"},
    {"GetNowTime", AsCFunction(GetNowTimeFn), kFastCall,
     " Get the time value of now; equivalent to time.time()"},
    {"OutOfTime", AsCFunction(OutOfTimeFn), kFastCall, nullptr},
    {"LocationsEqual", AsCFunction(LocationsEqualFn), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef kLoggerMethods[] = {
    {"Log1", AsCFunction(LogFn<1>), kFastCall, nullptr},
    {"Log2", AsCFunction(LogFn<2>), kFastCall, nullptr},
    {"Log3", AsCFunction(LogFn<3>), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef kNonNestedSearchMethods[] = {
    {"InitWith", AsCFunction(InitWithFn), kFastCall,
     " Initialize with to_search object. The start & end arguments are utf8\n"
     "    offsets even if to_search is a str / unicode"},
    {"FindNext", AsCFunction(FindNextFn), kFastCall, nullptr},
    {"Clear", AsCFunction(ClearFn), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The steps run in order and there is no undo: when a later step fails, the functions and methods
// already installed stay in place.
int PublishFastAccessHelpers(PyObject *module) {
  if (PyModule_AddFunctions(module, kFastAccessFunctions) < 0) return -1;
  // Each class gets its methods only after the module functions have been added.
  if (SetMethods(contract.CLogger, kLoggerMethods) < 0) return -1;
  return SetMethods(contract.CNonNestedSearch, kNonNestedSearchMethods);
}

}  // namespace roraruva::completionsbuilder
