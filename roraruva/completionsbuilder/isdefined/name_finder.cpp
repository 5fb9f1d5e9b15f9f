// CSingleScopeNameFinder: the names one scope defines and uses.
//
// Find walks the scope's name table and hands every name that passes the
// options to _MaybeAddSingleName, which runs one unfiltered scan over the
// name's entries: uses go to fNamesUsed, from-future imports to
// fFromFutureNames (and fNamesUsed), every other kind to its per-kind set,
// and the is-defined verdict decides fDefinedNames.  The per-entry work is
// byte comparisons of kind characters and set insertions.
#include "isdefined/name_finder.hpp"

#include <cstring>
#include <utility>

#include "frame/args.hpp"
#include "frame/destroyable.hpp"
#include "frame/sibling_records.hpp"
#include "isdefined/is_defined_support.hpp"
#include "isdefined/name_finder_fields.hpp"
#include "runtime/calls.hpp"
#include "runtime/containers.hpp"
#include "runtime/errors.hpp"
#include "runtime/interned.hpp"

namespace roraruva::completionsbuilder::name_finder {

namespace {

constexpr Py_ssize_t kInitialKindSlots = 256;

// The module name a from-import entry's text must begin with, and the space
// after it, so that a module merely starting with "__future__" is not taken.
constexpr char kFutureModuleText[] = "__future__ ";
constexpr Py_ssize_t kFutureModuleTextLen = sizeof(kFutureModuleText) - 1;

// Adds `name` to one of the finder's result sets (a field holding a set or
// None).  The set is held for the add: hashing and comparing a str subclass
// name runs interpreter code, which may replace the finder's field and free
// the set.
int AddName(PyObject *names_field, PyObject *name) {
  return AddTo(HeldField(names_field).get(), name);
}

// Adds `name` to the per-kind set of `code`, growing the list and creating
// the set on first use.  Anything else stored there is filled through its
// own `add`.
int AddToKindSet(CSingleScopeNameFinderObject *self, unsigned char code, PyObject *name) {
  const PyRef kinds = HeldField(self->_fNamesForKind);
  if (kinds.IsNone()) {
    RaiseNoneHasNoLen();
    return -1;
  }
  while (PyList_GET_SIZE(kinds.get()) <= code) {
    if (PyList_Append(kinds.get(), Py_None) < 0) return -1;
  }
  PyRef names = PyRef::borrow(PyList_GET_ITEM(kinds.get(), code));
  if (names.IsNone()) {
    names = PyRef::steal(PySet_New(nullptr));
    if (!names || PyList_SetItem(kinds.get(), code, Py_NewRef(names.get())) < 0) return -1;
  }
  return AddTo(names.get(), name);
}

// Whether `ibytes` starts with the from-import prefix (bytes, or a tuple of
// them as bytes.startswith takes): compared in place for bytes, asked of
// the value's own startswith otherwise.  1, 0, or -1 with an exception set.
int StartsWithFromImportPrefix(PyObject *ibytes) {
  const auto prefix = Borrowed<>::Of(*contract.kFromImportPrefix);  // the sibling's constant
  if (PyBytes_Check(ibytes) && PyBytes_Check(prefix.get())) {
    const Py_ssize_t len = PyBytes_GET_SIZE(prefix.get());
    return PyBytes_GET_SIZE(ibytes) >= len &&
           std::memcmp(PyBytes_AS_STRING(ibytes), PyBytes_AS_STRING(prefix.get()), len) == 0;
  }
  return CallMethodTruth(ibytes, RORARUVA_NAME("startswith"), prefix.get());
}

// Whether `ibytes[start:]` starts with "__future__ ".  1, 0, or -1.
int NamesFutureModuleFrom(PyObject *ibytes, Py_ssize_t start) {
  if (PyBytes_Check(ibytes)) {
    const Py_ssize_t size = PyBytes_GET_SIZE(ibytes);
    // Slice semantics: a negative start counts from the end, clamped to 0.
    if (start < 0) start = start + size < 0 ? 0 : start + size;
    return start <= size && size - start >= kFutureModuleTextLen &&
           std::memcmp(PyBytes_AS_STRING(ibytes) + start, kFutureModuleText,
                       kFutureModuleTextLen) == 0;
  }
  PyRef text = PyRef::steal(PySequence_GetSlice(ibytes, start, PY_SSIZE_T_MAX));
  if (!text) return -1;
  PyRef future = PyRef::steal(PyBytes_FromStringAndSize(kFutureModuleText, kFutureModuleTextLen));
  if (!future) return -1;
  return CallMethodTruth(text.get(), RORARUVA_NAME("startswith"), future.get());
}

// Find's tests, in order; the first that holds leaves the name out.  1 to
// skip, 0 to examine, -1 with an exception set.
int IsLeftOut(CSingleScopeNameFinderObject *self, CScopeInfoObject *info, PyObject *name,
              PyObject *compound_ibytes) {
  if (!self->_fIncludeDotted) {
    PyObject *dot = RORARUVA_NAME(".");
    const int r = dot != nullptr ? PySequence_Contains(name, dot) : -1;
    if (r != 0) return r;
  }
  if (!self->_fIncludeSubscripted) {
    PyObject *bracket = RORARUVA_NAME("[");
    const int r = bracket != nullptr ? PySequence_Contains(name, bracket) : -1;
    if (r != 0) return r;
  }
  // The pseudo-name of a function's result.
  PyObject *return_text = RORARUVA_NAME("return");
  if (return_text == nullptr) return -1;
  int r = Equals(name, return_text);
  if (r != 0) return r;
  if (compound_ibytes == Py_None) return 1;
  // Held for the test, which may run the name's own hash and comparison.
  const PyRef to_skip = HeldField(self->_fNamesToSkip);
  if (to_skip.IsNone()) {
    RaiseNoneNotIterable();
    return -1;
  }
  r = PySet_Contains(to_skip.get(), name);
  if (r != 0) return r;
  if (!self->_fIncludePrivate) {
    r = TruthOfTriState(contract.IsPrivateName(name));
    if (r != 0) return r;
  }
  return TruthOfTriState(Ops(info)->_IsNameFilteredOut(info, name));
}

}  // namespace

// ---- Find ------------------------------------------------------------------

PyObject *Find(CSingleScopeNameFinderObject *self, CScopeInfoObject *info, PyObject *inst_names,
               PyObject *ctx, int skip_dispatch) {
  if (!skip_dispatch) {
    PyObject *method = RORARUVA_NAME("Find");
    const int redefined = IsRedefined(self, method);
    if (redefined < 0) return nullptr;
    if (redefined) return CallMethod(AsObject(self), method, AsObject(info), inst_names, ctx);
  }

  const int inst = PyObject_IsTrue(inst_names);
  if (inst < 0) return nullptr;
  PyRef equivs;
  if (NameTableOf(info, inst, &equivs) < 0) return nullptr;
  if (equivs.IsNone()) return PyRef::none().release();

  const auto key = KeyOf(info, "for_scope");
  if (!key) return nullptr;
  // Names of the class's own table are scanned in the class's scope.
  PyRef for_scope;
  if (NameScopeOf(key, inst, &for_scope) < 0) return nullptr;

  DictWalk names(std::move(equivs));
  // Held across the calls below, which may run interpreter code.
  PyRef name, compound_ibytes;
  for (int more; (more = names.Next(&name, &compound_ibytes)) != 0;) {
    if (more < 0) return nullptr;
    // Start loading where the next name goes in the two sets that take
    // almost every name, while this name is being scanned.
    if (const auto next_name = names.PeekNextKey()) {
      PrefetchSetSlot(self->fNamesUsed, next_name.get());
      PrefetchSetSlot(self->fDefinedNames, next_name.get());
    }
    const int left_out = IsLeftOut(self, info, name.get(), compound_ibytes.get());
    if (left_out < 0) return nullptr;
    if (left_out) continue;
    if (ExpectInstance(ctx, contract.CInferContext) < 0) return nullptr;
    PyRef ignored = PyRef::steal(Ops(self)->_MaybeAddSingleName(
        self, info, name.get(), compound_ibytes.get(), for_scope.get(), ctx, 0));
    if (!ignored) return nullptr;
  }
  return PyRef::none().release();
}

// ---- _MaybeAddSingleName -----------------------------------------------------

PyObject *MaybeAddSingleName(CSingleScopeNameFinderObject *self, CScopeInfoObject *info,
                             PyObject *name, PyObject *compound_ibytes, PyObject *scope,
                             PyObject *ctx, int skip_dispatch) {
  if (!skip_dispatch) {
    PyObject *method = RORARUVA_NAME("_MaybeAddSingleName");
    const int redefined = IsRedefined(self, method);
    if (redefined < 0) return nullptr;
    if (redefined) {
      return CallMethod(AsObject(self), method, AsObject(info), name, compound_ibytes, scope,
                        ctx);
    }
  }

  // A _CIsDefinedSupport or None (the field's store checks it).
  const auto support = HeldField<CIsDefinedSupportObject>(self->_fIsDefinedSupport);
  const bool has_support = !support.IsNone();
  PyRef str_name = PyRef::steal(contract.AsStr(name));
  if (!str_name) return nullptr;
  tIsDefinedLoopData loop_data{};
  PyRef other_loc = PyRef::none();

  const auto key = KeyOf(info, "for_loc");
  if (!key) return nullptr;
  const PyRef for_loc = HeldField(key->for_loc);
  const PyRef engine = HeldField(self->_fEngine);

  // No kind filter: every entry is visited.
  auto iter = OpenInfoBytesIter(compound_ibytes, for_loc.get(), scope, engine.get(), ctx, nullptr);
  if (!iter) return nullptr;

  const char get_kind = *contract.kGetKind;
  const char set_kind = *contract.kSetKind;
  const char set_type_hint_kind = *contract.kSetTypeHintKind;
  const char from_import_kind = *contract.kFromImportKind;

  InfoIterScan scan(std::move(iter));
  for (;;) {
    const int more = TruthOfTriState(scan.ops()->AdvanceToNext(scan.get()));
    if (more < 0) return nullptr;
    if (!more) break;
    const char kind = scan.ops()->GetCurrentKind(scan.get());
    if (kind == 0 && PyErr_Occurred()) return nullptr;

    if (kind == from_import_kind) {
      PyRef ibytes = PyRef::steal(scan.ops()->GetCurrentInfoBytes(scan.get()));
      if (!ibytes || ExpectBytes(ibytes.get()) < 0) return nullptr;
      const int future =
          TruthOfTriState(Ops(self)->_IsFromFutureImportName(self, ibytes.get(), 0));
      if (future < 0) return nullptr;
      if (future && (AddName(self->fNamesUsed, str_name.get()) < 0 ||
                     AddName(self->fFromFutureNames, str_name.get()) < 0)) {
        return nullptr;
      }
    }

    if (kind == get_kind) {
      // A use never reaches the definition check.
      if (AddName(self->fNamesUsed, str_name.get()) < 0) return nullptr;
    } else {
      if (!has_support) {
        RaiseNoneAttribute("_IsDefinedProcessCurrentMatch");
        return nullptr;
      }
      PyRef loc = PyRef::steal(Ops(support)->_IsDefinedProcessCurrentMatch(
          support.get(), scan.get(), for_loc.get(), &loop_data));
      if (!loc) return nullptr;
      if (!loc.IsNone() && other_loc.IsNone() && loc.get() != for_loc.get()) {
        other_loc = std::move(loc);
      }
    }

    if (kind != set_kind && kind != set_type_hint_kind && kind != get_kind &&
        AddToKindSet(self, static_cast<unsigned char>(kind), str_name.get()) < 0) {
      return nullptr;
    }
  }
  if (scan.Finish() < 0) return nullptr;

  if (ExpectUnicode(name) < 0) return nullptr;
  if (!has_support) {
    RaiseNoneAttribute("_IsDefinedFromCompleteLoopData");
    return nullptr;
  }
  PyRef verdict = PyRef::steal(Ops(support)->_IsDefinedFromCompleteLoopData(
      support.get(), name, key.get(), other_loc.get(), &loop_data));
  if (!verdict) return nullptr;
  if (verdict.get() == for_loc.get() && AddName(self->fDefinedNames, str_name.get()) < 0) {
    return nullptr;
  }
  return PyRef::none().release();
}

// ---- _IsFromFutureImportName -------------------------------------------------

int IsFromFutureImportName(CSingleScopeNameFinderObject *self, PyObject *ibytes,
                           int skip_dispatch) {
  if (!skip_dispatch) {
    PyObject *method = RORARUVA_NAME("_IsFromFutureImportName");
    const int redefined = IsRedefined(self, method);
    if (redefined < 0) return -2;
    if (redefined) {
      const int truth = CallMethodTruth(AsObject(self), method, ibytes);
      return truth < 0 ? -2 : truth;
    }
  }
  if (ibytes == Py_None) {
    RaiseNoneAttribute("startswith");
    return -2;
  }
  int r = StartsWithFromImportPrefix(ibytes);
  if (r > 0) r = NamesFutureModuleFrom(ibytes, *contract.kPrefixLen);
  return r < 0 ? -2 : r;
}

// ---- the constructor -----------------------------------------------------------

int Init(PyObject *py_self, PyObject *args, PyObject *kwargs) {
  static const Signature kSignature{"__init__", {"engine", "is_defined_support"}, 0,
                                    /*keyword_only=*/1};
  PyObject *argv[2];
  if (ParseArgsTuple(kSignature, args, kwargs, argv) < 0) return -1;
  PyObject *engine = argv[0] != nullptr ? argv[0] : Py_None;
  constexpr const auto &kFields = kNameFinderFields;

  if (InitAsDestroyable(py_self) < 0) return -1;

  for (const Field &names_field :
       {kFields["fNamesUsed"], kFields["fDefinedNames"], kFields["fFromFutureNames"]}) {
    PyRef names = PyRef::steal(PySet_New(nullptr));
    if (!names || StoreField(py_self, names_field, names.get()) < 0) return -1;
  }
  PyRef to_skip = PyRef::steal(PySet_New(nullptr));
  if (!to_skip) return -1;
  if (StoreFields(py_self, {{kFields["_fEngine"], engine},
                            {kFields["_fIncludeDotted"], Py_True},
                            {kFields["_fIncludeSubscripted"], Py_True},
                            {kFields["_fIncludePrivate"], Py_True},
                            {kFields["_fNamesToSkip"], to_skip.get()}}) < 0) {
    return -1;
  }

  PyRef kinds = PyRef::steal(PyList_New(kInitialKindSlots));
  if (!kinds) return -1;
  for (Py_ssize_t i = 0; i < kInitialKindSlots; ++i) {
    PyList_SET_ITEM(kinds.get(), i, Py_NewRef(Py_None));
  }
  if (StoreField(py_self, kFields["_fNamesForKind"], kinds.get()) < 0) return -1;

  PyRef support = PyRef::steal(SharedOrNewIsDefinedSupport(engine, argv[1]));
  if (!support) return -1;
  return StoreField(py_self, kFields["_fIsDefinedSupport"], support.get());
}

}  // namespace roraruva::completionsbuilder::name_finder

namespace roraruva::completionsbuilder {

int SetUpNameFinderOps(PyTypeObject *type, ct::CSingleScopeNameFinderVTable *vtable) {
  vtable->Find = name_finder::Find;
  vtable->_MaybeAddSingleName = name_finder::MaybeAddSingleName;
  vtable->_IsFromFutureImportName = name_finder::IsFromFutureImportName;
  type->tp_init = name_finder::Init;
  return 0;
}

}  // namespace roraruva::completionsbuilder
