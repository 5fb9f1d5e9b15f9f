// _CIsDefinedSupport: the table of 32 info filters and the definition scan.
//
// A scan walks one name's info bytes and answers where the name counts as
// defined: the searched location, the first stub location that binds it
// (when the binding lives only in that stub), or None.  The scan state is a
// plain record on the owner's stack, so one instance serves any number of
// scans, nested or not.
#include "isdefined/is_defined_support.hpp"

#include <initializer_list>
#include <utility>

#include "frame/args.hpp"
#include "frame/classes.hpp"
#include "frame/sibling_records.hpp"
#include "isdefined/is_defined_support_fields.hpp"
#include "roraruva/symbolinfo.hpp"
#include "runtime/calls.hpp"
#include "runtime/errors.hpp"
#include "runtime/interned.hpp"
#include "runtime/truth.hpp"

namespace roraruva::completionsbuilder {

namespace {

// One filter for each combination of the five flags that GetInfoFilterIndex packs into bits, 2 to
// the 5th.
constexpr Py_ssize_t kInfoFilterCount = 32;

// Appends the objects behind `prefixes` (pointers to the bound constants) to
// `list`.  0, or -1 with an exception set.
int AppendPrefixes(PyObject *list, std::initializer_list<PyObject **> prefixes) {
  // Appends in the order given; if an append fails, the earlier prefixes stay in the list, which
  // the caller then drops.
  for (PyObject **prefix : prefixes) {
    if (PyList_Append(list, *prefix) < 0) return -1;
  }
  return 0;
}

// ---- the operations of the table -------------------------------------------

int GetInfoFilterIndex(CIsDefinedSupportObject *, const tIsDefinedOptions *options,
                       int for_completions) {
  // Packs each flag into its own bit, so the index runs from 0 to 31; for example include_names,
  // include_used and for_completions give 1+4+16 = 21. pyi_only plays no part.
  return (options->include_names ? 1 : 0) + (options->include_type_params ? 2 : 0) +
         (options->include_used ? 4 : 0) + (options->local_only ? 8 : 0) +
         (for_completions ? 16 : 0);
}

PyObject *GetInfoFilter(CIsDefinedSupportObject *self, const tIsDefinedOptions *options,
                        PyObject *for_completions) {
  // The truth of for_completions is taken first, since it may run interpreter code and raise.
  const int completions = PyObject_IsTrue(for_completions);
  if (completions < 0) return nullptr;
  const int index = Ops(self)->_GetInfoFilterIndex(self, options, completions);
  // -2 with an exception pending is how the index operation reports failure; -2 without one falls
  // through to the range check.
  if (index == -2 && PyErr_Occurred()) return nullptr;
  // A list or None; nothing runs between reading it and taking the item.
  const auto filters = Borrowed<>::Of(self->_fInfoFilterList);
  // None until __init__ has stored the list; subscripting it raises the same TypeError that Python
  // raises for None.
  if (filters.IsNone()) {
    RaiseNoneNotSubscriptable();
    return nullptr;
  }
  // Keeps list indexing's rule for negative or too-large indices, which can come from an
  // overridden index operation or from a list shorter than 32.
  if (index < 0 || index >= PyList_GET_SIZE(filters.get())) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  return Py_NewRef(PyList_GET_ITEM(filters.get(), index));
}

PyObject *BuildInfoFilter(CIsDefinedSupportObject *self, const tIsDefinedOptions *options,
                          PyObject *for_completions) {
  // Prefixes are gathered in a fixed order: the name-binding group, type parameters, uses, the
  // global/nonlocal group, then the completion prefixes.
  PyRef prefixes = PyRef::steal(PyList_New(0));
  if (!prefixes) return nullptr;
  if (options->include_names &&
      AppendPrefixes(prefixes.get(), {contract.kSetPrefix, contract.kSetTypeHintPrefix,
                                      contract.kImportPrefix, contract.kFromImportPrefix,
                                      contract.kImportAsNamePrefix, contract.kArgPrefix}) < 0) {
    return nullptr;
  }
  if (options->include_type_params &&
      AppendPrefixes(prefixes.get(), {contract.kTypeParameterPrefix}) < 0) {
    return nullptr;
  }
  if (options->include_used && AppendPrefixes(prefixes.get(), {contract.kGetPrefix}) < 0) {
    return nullptr;
  }
  if (options->local_only &&
      AppendPrefixes(prefixes.get(), {contract.kGlobalPrefix, contract.kNonlocalPrefix}) < 0) {
    return nullptr;
  }
  const int completions = PyObject_IsTrue(for_completions);
  if (completions < 0) return nullptr;
  if (completions) {
    // Read through the instance every time, so a changed class attribute is
    // seen by the next filter built.
    PyRef extra = PyRef::steal(GetAttr(AsObject(self), RORARUVA_NAME("_kCompletionPrefixes")));
    if (!extra) return nullptr;
    // For a list, in-place concatenation extends `prefixes` itself with any iterable and returns
    // the same list; `extended` is held only to release that extra reference.
    PyRef extended = PyRef::steal(PySequence_InPlaceConcat(prefixes.get(), extra.get()));
    if (!extended) return nullptr;
  }
  // The prefixes become the positional arguments of CKindFilter; include_used alone, for example,
  // gives CKindFilter(kGetPrefix).
  PyRef args = PyRef::steal(PyList_AsTuple(prefixes.get()));
  if (!args) return nullptr;
  return PyObject_Call(AsObject(contract.CKindFilter), args.get(), nullptr);
}

PyObject *IsDefinedProcessCurrentMatch(CIsDefinedSupportObject *self,
                                       ct::CInfoBytesIterObject *info_iter, PyObject *for_loc,
                                       tIsDefinedLoopData *loop_data) {
  // A None iterator raises what reading the attribute on None would raise.
  if (IsNone(info_iter)) {
    RaiseNoneAttribute("GetCurrentKind");
    return nullptr;
  }
  ct::CInfoBytesIterVTable *iter_ops = Ops(info_iter);
  const char kind = iter_ops->GetCurrentKind(info_iter);
  // A kind of 0 counts as failure only when an exception is pending.
  if (kind == 0 && PyErr_Occurred()) return nullptr;
  // Cleared on every match, so the flag describes only the latest match.
  loop_data->last_was_set_in_pyi = 0;

  // A binding-like match is sorted by its location: outside a stub it marks set_seen, or in
  // pyi-only mode it yields None and marks nothing; a stub location other than the searched one
  // marks the stub flags; the searched location itself marks set_seen.
  if (IsBindingLikeKind(kind)) {
    PyRef loc = PyRef::steal(iter_ops->GetCurrentLocation(info_iter));
    if (!loc) return nullptr;
    // Held: the call may run code that replaces the field (the support's
    // __init__ or __setstate__ run again).
    const auto cache = LocCacheFor(self->_fLocCache, "IsPyiLocation");
    if (!cache) return nullptr;
    const int is_pyi = IsPyiLocation(cache, loc.get());
    if (is_pyi < 0) return nullptr;
    if (!is_pyi) {
      if (loop_data->pyi_file_only) return PyRef::none().release();
      loop_data->set_seen = 1;
    } else if (loc.get() != for_loc) {
      loop_data->last_was_set_in_pyi = 1;
      loop_data->set_seen_in_pyi = 1;
    } else {
      loop_data->set_seen = 1;
    }
    return loc.release();
  }

  // Other kinds only set their flag and yield None as the location.
  if (kind == *contract.kGlobalKind || kind == *contract.kNonlocalKind) {
    loop_data->nonlocal_seen = 1;
  } else if (kind == *contract.kImportKind || kind == *contract.kFromImportKind) {
    loop_data->import_seen = 1;
  } else if (kind == *contract.kImportAsNameKind) {
    loop_data->import_as_seen = 1;
  } else if (kind == *contract.kArgKind) {
    loop_data->arg_seen = 1;
  }
  return PyRef::none().release();
}

// The verdict for a name bound only in a stub: the stub-only cases answer
// `other_loc`, anything else the searched location.
PyObject *IsDefinedFromCompleteLoopData(CIsDefinedSupportObject *self, PyObject *name,
                                        ct::CScopeInfoKeyObject *key, PyObject *other_loc,
                                        const tIsDefinedLoopData *loop_data) {
  // A None key raises only in a branch that needs one of its fields, so flags that settle the
  // verdict earlier still give an answer.
  const bool key_is_none = IsNone(key);
  auto for_loc = [&]() -> PyObject * {
    if (key_is_none) {
      RaiseNoneAttribute("for_loc");
      return nullptr;
    }
    return Py_NewRef(FieldOrNone(key->for_loc));
  };

  // The checks run in priority order: a plain binding first, then no stub binding at all, then
  // imports, then arguments.
  if (loop_data->set_seen) return for_loc();
  if (!loop_data->set_seen_in_pyi) return PyRef::none().release();
  if (loop_data->import_seen) {
    // A stub import marked import_as_seen answers the searched location; a plain stub import
    // answers the stub location.
    return loop_data->import_as_seen ? for_loc() : Py_NewRef(other_loc);
  }
  if (loop_data->arg_seen) return Py_NewRef(other_loc);

  if (key_is_none) {
    RaiseNoneAttribute("for_scope");
    return nullptr;
  }
  // -2 is the failure answer; any other nonzero value means the key's scope is a top-level module
  // scope.
  const int top_level = IsTopLevelModuleScope(HeldField(key->for_scope).get());
  if (top_level == -2) return nullptr;
  if (top_level) {
    const int semi_private = TruthOfTriState(contract.IsSemiPrivateName(name));
    if (semi_private < 0) return nullptr;
    // At top level, a semi-private name bound only in a stub answers the stub location.
    if (semi_private) return Py_NewRef(other_loc);

    const auto cache = LocCacheFor(self->_fLocCache, "IsBuiltinLoc");
    if (!cache) return nullptr;
    const PyRef key_loc = HeldField(key->for_loc);
    const int builtin = IsBuiltinLoc(cache, key_loc.get());
    if (builtin < 0) return nullptr;
    // The names "function" and "ellipsis" at a builtin location also answer the stub location; the
    // name must be a str for this check.
    if (builtin && PyUnicode_Check(name) &&
        (PyUnicode_CompareWithASCIIString(name, "function") == 0 ||
         PyUnicode_CompareWithASCIIString(name, "ellipsis") == 0)) {
      return Py_NewRef(other_loc);
    }
  }
  // Every remaining case answers the searched location, held anew.
  return for_loc();
}

// The whole scan in one call, for native callers outside this module.
PyObject *IsDefinedInBytes(CIsDefinedSupportObject *self, PyObject *fully_scoped, PyObject *ibytes,
                           ct::CScopeInfoObject *info, const tIsDefinedOptions *options,
                           PyObject *ctx) {
  // A None ibytes raises what len(None) would raise.
  if (ibytes == Py_None) {
    RaiseNoneHasNoLen();
    return nullptr;
  }
  const Py_ssize_t size = PyBytes_Check(ibytes) ? PyBytes_GET_SIZE(ibytes) : PyObject_Size(ibytes);
  if (size < 0) return nullptr;
  // Empty info bytes answer None before any filter is fetched or any iterator is opened.
  if (size == 0) return PyRef::none().release();

  // The scan always uses the non-completion filter for its options.
  PyRef info_filter = PyRef::steal(Ops(self)->_GetInfoFilter(self, options, Py_False));
  if (!info_filter) return nullptr;

  // All flags start at zero; only pyi_only is taken from the options.
  tIsDefinedLoopData loop_data{};
  loop_data.pyi_file_only = options->pyi_only;
  PyRef other_loc = PyRef::none();

  const auto key = KeyOf(info, "for_loc");
  if (!key) return nullptr;
  // These fields are held because the loop runs interpreter code that may replace them.
  const PyRef for_loc = HeldField(key->for_loc);
  const PyRef for_scope = HeldField(key->for_scope);
  const PyRef engine = HeldField(self->_fEngine);

  // Passes one optional argument, the filter.
  const ct::InfoBytesIterOptArgs filter_arg{1, info_filter.get()};
  auto iter =
      OpenInfoBytesIter(ibytes, for_loc.get(), for_scope.get(), engine.get(), ctx, &filter_arg);
  if (!iter) return nullptr;

  // From here on, every return still runs the iterator's Done through the guard.
  InfoIterScan scan(std::move(iter));
  // Borrows either for_loc or None, and both outlive Finish, so no extra reference is needed until
  // the return.
  Borrowed<> early_answer;  // for_loc or None, both held here
  for (;;) {
    const int more = TruthOfTriState(scan.ops()->AdvanceToNext(scan.get()));
    if (more < 0) return nullptr;
    if (!more) break;
    PyRef loc = PyRef::steal(
        Ops(self)->_IsDefinedProcessCurrentMatch(self, scan.get(), for_loc.get(), &loop_data));
    if (!loc) return nullptr;
    // Unless the scan is local-only, the first binding outside a stub settles the answer as the
    // searched location.
    if (loop_data.set_seen && !options->local_only) {
      early_answer = for_loc;
      break;
    }
    // A local-only scan that meets a global or nonlocal declaration answers None.
    if (options->local_only && loop_data.nonlocal_seen) {
      early_answer = Borrowed<>::Of(Py_None);
      break;
    }
    // Keeps the first non-None location that differs from the searched one; later ones are
    // dropped.
    if (!loc.IsNone() && other_loc.IsNone() && loc.get() != for_loc.get()) {
      other_loc = std::move(loc);
    }
  }
  // Done runs before the answer is returned, and a failure in Done turns the whole scan into a
  // failure.
  if (scan.Finish() < 0) return nullptr;
  if (early_answer) return Py_NewRef(early_answer.object());

  PyRef name;
  // Objects with the CFullyScopedName layout are read directly; any other object goes through its
  // `name` attribute.
  if (PyObject_TypeCheck(fully_scoped, contract.CFullyScopedName)) {
    name = HeldField(AsLayout<ct::CFullyScopedNameObject>(fully_scoped)->name);
  } else {
    name = PyRef::steal(GetAttr(fully_scoped, RORARUVA_NAME("name")));
  }
  // The name must be a str before the verdict is taken.
  if (!name || ExpectUnicode(name.get()) < 0) return nullptr;
  return Ops(self)->_IsDefinedFromCompleteLoopData(self, name.get(), key.get(), other_loc.get(),
                                                    &loop_data);
}

// ---- the constructor -----------------------------------------------------------

// _CIsDefinedSupport(engine, loc_cache): stores both and builds the 32 info
// filters, every flag taken True then False, nested from outer to inner as
// include_names, include_type_params, include_used, local_only,
// for_completions.
int IsDefinedSupportInit(PyObject *py_self, PyObject *args, PyObject *kwargs) {
  // Both arguments are required and may be given by position or by keyword.
  static const Signature kSignature{"__init__", {"engine", "loc_cache"}, 2};
  PyObject *argv[2];
  if (ParseArgsTuple(kSignature, args, kwargs, argv) < 0) return -1;
  auto *self = AsLayout<CIsDefinedSupportObject>(py_self);
  constexpr const auto &kFields = kIsDefinedSupportFields;

  // The field list checks the types: the engine must be a CInferenceEngine and the cache a
  // CLocationCache.
  if (StoreFields(py_self, {{kFields["_fEngine"], argv[0]}, {kFields["_fLocCache"], argv[1]}}) < 0)
    return -1;

  // The list is filled with None first, so every slot holds an object before the list is stored
  // and while the filters are being built.
  PyRef filters = PyRef::steal(PyList_New(kInfoFilterCount));
  if (!filters) return -1;
  for (Py_ssize_t i = 0; i < kInfoFilterCount; ++i) {
    PyList_SET_ITEM(filters.get(), i, Py_NewRef(Py_None));
  }
  // The list is stored before the filters are built, so if building fails, the field keeps a
  // partly filled list with None in the slots not yet reached.
  if (StoreField(py_self, kFields["_fInfoFilterList"], filters.get()) < 0) return -1;

  // The index depends only on the flags, so the loop order decides only which filter is built
  // first (index 31 first, 0 last).
  static constexpr int kTrueThenFalse[] = {1, 0};
  for (int include_names : kTrueThenFalse) {
    for (int include_type_params : kTrueThenFalse) {
      for (int include_used : kTrueThenFalse) {
        for (int local_only : kTrueThenFalse) {
          for (int for_completions : kTrueThenFalse) {
            tIsDefinedOptions options{};
            options.include_used = include_used;
            options.local_only = local_only;
            // pyi_only stays 0 because it does not change the index or the filter.
            options.pyi_only = 0;
            options.include_names = include_names;
            options.include_type_params = include_type_params;
            const int index = Ops(self)->_GetInfoFilterIndex(self, &options, for_completions);
            if (index == -2 && PyErr_Occurred()) return -1;
            PyObject *flag = for_completions ? Py_True : Py_False;
            PyObject *filter = Ops(self)->_BuildInfoFilter(self, &options, flag);
            if (filter == nullptr) return -1;
            // Stored into the list made above, whatever the field holds now.
            if (PyList_SetItem(filters.get(), index, filter) < 0) return -1;
          }
        }
      }
    }
  }
  return 0;
}

}  // namespace

// Installs the six operations that callers reach through Ops(self), and the constructor; it does
// not fail.
int SetUpIsDefinedSupportOps(PyTypeObject *type, ct::CIsDefinedSupportVTable *vtable) {
  vtable->_GetInfoFilterIndex = GetInfoFilterIndex;
  vtable->_GetInfoFilter = GetInfoFilter;
  vtable->_BuildInfoFilter = BuildInfoFilter;
  vtable->_IsDefinedInBytes = IsDefinedInBytes;
  vtable->_IsDefinedFromCompleteLoopData = IsDefinedFromCompleteLoopData;
  vtable->_IsDefinedProcessCurrentMatch = IsDefinedProcessCurrentMatch;
  type->tp_init = IsDefinedSupportInit;
  return 0;
}

}  // namespace roraruva::completionsbuilder
