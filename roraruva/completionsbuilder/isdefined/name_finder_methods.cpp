// CSingleScopeNameFinder: the interpreter methods.
//
// The three that mirror a direct operation parse and check their arguments
// and run the operation with skip_dispatch 1, so a subclass that calls up to
// them is not dispatched back to itself.  GetNamesForKind and
// GetNamesForKinds exist only here.
#include <utility>

#include "frame/args.hpp"
#include "frame/method_tables.hpp"
#include "frame/sibling_records.hpp"
#include "isdefined/name_finder.hpp"
#include "runtime/calls.hpp"
#include "runtime/errors.hpp"
#include "runtime/interned.hpp"

namespace roraruva::completionsbuilder::name_finder {

namespace {

// The method descriptors check that `self` is a finder.
CSingleScopeNameFinderObject *AsFinder(PyObject *self) {
  return AsLayout<CSingleScopeNameFinderObject>(self);
}

PyObject *FindMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature kSignature{"Find", {"info", "inst_names", "ctx"}, 3};
  PyObject *argv[3];
  if (ParseArgs(kSignature, args, nargs, kwnames, argv) < 0) return nullptr;
  if (ExpectArgument(argv[0], contract.CScopeInfo, "info") < 0) return nullptr;
  return Find(AsFinder(self), AsLayout<CScopeInfoObject>(argv[0]), argv[1], argv[2], 1);
}

PyObject *MaybeAddSingleNameMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames) {
  static const Signature kSignature{
      "_MaybeAddSingleName", {"info", "name", "compound_ibytes", "scope", "ctx"}, 5};
  PyObject *argv[5];
  if (ParseArgs(kSignature, args, nargs, kwnames, argv) < 0) return nullptr;
  if (ExpectArgument(argv[0], contract.CScopeInfo, "info") < 0 ||
      ExpectArgument(argv[4], contract.CInferContext, "ctx") < 0) {
    return nullptr;
  }
  return MaybeAddSingleName(AsFinder(self), AsLayout<CScopeInfoObject>(argv[0]), argv[1], argv[2],
                            argv[3], argv[4], 1);
}

PyObject *IsFromFutureImportNameMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                       PyObject *kwnames) {
  static const Signature kSignature{"_IsFromFutureImportName", {"ibytes"}, 1};
  PyObject *argv[1];
  if (ParseArgs(kSignature, args, nargs, kwnames, argv) < 0) return nullptr;
  if (ExpectArgument(argv[0], &PyBytes_Type, "ibytes", /*exact=*/true) < 0) return nullptr;
  const int r = TruthOfTriState(IsFromFutureImportName(AsFinder(self), argv[0], 1));
  return r < 0 ? nullptr : PyBool_FromLong(r);
}

// The stored set for `kind` (or whatever the list holds there), None when
// `kind` is not below the list's length.  A negative kind counts from the
// end, as list indexing does.
PyObject *GetNamesForKindMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                PyObject *kwnames) {
  static const Signature kSignature{"GetNamesForKind", {"kind"}, 1};
  PyObject *argv[1];
  if (ParseArgs(kSignature, args, nargs, kwnames, argv) < 0) return nullptr;
  PyObject *kind = argv[0];
  const PyRef kinds = HeldField(AsFinder(self)->_fNamesForKind);
  if (kinds.IsNone()) {
    RaiseNoneHasNoLen();
    return nullptr;
  }
  PyRef length = PyRef::steal(PyLong_FromSsize_t(PyList_GET_SIZE(kinds.get())));
  if (!length) return nullptr;
  PyRef below = PyRef::steal(PyObject_RichCompare(kind, length.get(), Py_LT));
  if (!below) return nullptr;
  const int in_range = PyObject_IsTrue(below.get());
  if (in_range < 0) return nullptr;
  if (!in_range) return PyRef::none().release();
  return PyObject_GetItem(kinds.get(), kind);
}

// GetNamesForKinds(kind, *other_kinds): the names of all the kinds.  A
// stored set is returned as it is while only one kind has names; the first
// combination makes a new set, and only that set is updated, so the stored
// sets never change.
PyObject *GetNamesForKindsMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                 PyObject *kwnames) {
  static const char *const kFuncName = "GetNamesForKinds";
  PyObject *kind = nargs > 0 ? args[0] : nullptr;
  const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject *keyword = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(keyword)) {
      PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", kFuncName);
      return nullptr;
    }
    if (PyUnicode_CompareWithASCIIString(keyword, "kind") != 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", kFuncName,
                   keyword);
      return nullptr;
    }
    if (kind != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                   kFuncName, keyword);
      return nullptr;
    }
    kind = args[nargs + k];
  }
  if (kind == nullptr) {
    RaiseArgCount(kFuncName, 1, PY_SSIZE_T_MAX, nargs);
    return nullptr;
  }

  PyObject *get_names = RORARUVA_NAME("GetNamesForKind");
  PyRef all_names = PyRef::steal(CallMethod(self, get_names, kind));
  if (!all_names) return nullptr;
  bool set_copied = false;
  for (Py_ssize_t i = 1; i < nargs; ++i) {
    PyRef other_names = PyRef::steal(CallMethod(self, get_names, args[i]));
    if (!other_names) return nullptr;
    if (other_names.IsNone()) continue;
    if (all_names.IsNone()) {
      all_names = std::move(other_names);
    } else if (!set_copied) {
      all_names =
          PyRef::steal(CallMethod(all_names.get(), RORARUVA_NAME("union"), other_names.get()));
      if (!all_names) return nullptr;
      set_copied = true;
    } else {
      PyRef ignored = PyRef::steal(
          CallMethod(all_names.get(), RORARUVA_NAME("update"), other_names.get()));
      if (!ignored) return nullptr;
    }
  }
  return all_names.release();
}

}  // namespace

}  // namespace roraruva::completionsbuilder::name_finder

namespace roraruva::completionsbuilder {

// In the order the module body binds them.
PyMethodDef kNameFinderMethods[] = {
    {"Find", AsCFunction(name_finder::FindMethod), kFastCall, nullptr},
    {"GetNamesForKind", AsCFunction(name_finder::GetNamesForKindMethod), kFastCall,
     " Returns set of names for kind or None if there aren't any names"},
    {"GetNamesForKinds", AsCFunction(name_finder::GetNamesForKindsMethod), kFastCall, nullptr},
    {"_MaybeAddSingleName", AsCFunction(name_finder::MaybeAddSingleNameMethod), kFastCall, nullptr},
    {"_IsFromFutureImportName", AsCFunction(name_finder::IsFromFutureImportNameMethod), kFastCall,
     " Returns whether name is defined via from __future__ import name"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace roraruva::completionsbuilder
