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
#include "runtime/container_walks.hpp"
#include "frame/destroyable_fields.hpp"
#include "runtime/errors.hpp"
#include "runtime/interned.hpp"
#include "isdefined/is_defined_support.hpp"
#include "isdefined/name_finder_fields.hpp"
#include "runtime/named_calls.hpp"
#include "runtime/set_prefetch.hpp"
#include "frame/sibling_records.hpp"

namespace roraruva::completionsbuilder::name_finder {

namespace {

using roraruva::PyRef;

constexpr Py_ssize_t kInitialKindSlots = 256;

// The module name a from-import entry's text must begin with, and the space
// after it, so that a module merely starting with "__future__" is not taken.
constexpr char kFutureModuleText[] = "__future__ ";
constexpr Py_ssize_t kFutureModuleTextLen = sizeof(kFutureModuleText) - 1;

// Adds `name` to one of the finder's result sets (a set or None).  The set
// is held for the add: hashing and comparing a str subclass name runs
// interpreter code, which may replace the finder's field and free the set.
int AddName(PyObject *names, PyObject *name) {
  if (names == nullptr || names == Py_None) {
    RaiseNoneAttribute("add");
    return -1;
  }
  const PyRef held = PyRef::borrow(names);
  return PySet_Add(held.get(), name);
}

// Adds `name` to the per-kind set of `code`, growing the list and creating
// the set on first use.  Anything else stored there is filled through its
// own `add`.
int AddToKindSet(CSingleScopeNameFinderObject *self, unsigned char code, PyObject *name) {
  PyRef kinds = PyRef::borrow(FieldOrNone(self->_fNamesForKind));
  if (kinds.get() == Py_None) {
    RaiseNoneHasNoLen();
    return -1;
  }
  while (PyList_GET_SIZE(kinds.get()) <= code) {
    if (PyList_Append(kinds.get(), Py_None) < 0) return -1;
  }
  PyRef names = PyRef::borrow(PyList_GET_ITEM(kinds.get(), code));
  if (names.get() == Py_None) {
    names = PyRef::steal(PySet_New(nullptr));
    if (!names || PyList_SetItem(kinds.get(), code, Py_NewRef(names.get())) < 0) return -1;
  }
  if (PySet_CheckExact(names.get())) return PySet_Add(names.get(), name);
  PyRef ignored = PyRef::steal(CallMethod(names.get(), RORARUVA_NAME("add"), name));
  return ignored ? 0 : -1;
}

// Truth of `o.startswith(prefix)`, for the rare values that are not bytes.
int StartsWithByMethod(PyObject *o, PyObject *prefix) {
  PyRef r = PyRef::steal(CallMethod(o, RORARUVA_NAME("startswith"), prefix));
  return r ? PyObject_IsTrue(r.get()) : -1;
}

// Whether `ibytes` starts with the from-import prefix (bytes, or a tuple of
// them as bytes.startswith takes).  1, 0, or -1 with an exception set.
int StartsWithFromImportPrefix(PyObject *ibytes) {
  PyObject *prefix = *contract.kFromImportPrefix;  // borrowed: the sibling's constant
  if (PyBytes_Check(ibytes) && PyBytes_Check(prefix)) {
    const Py_ssize_t len = PyBytes_GET_SIZE(prefix);
    return PyBytes_GET_SIZE(ibytes) >= len &&
           std::memcmp(PyBytes_AS_STRING(ibytes), PyBytes_AS_STRING(prefix), len) == 0;
  }
  return StartsWithByMethod(ibytes, prefix);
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
  return StartsWithByMethod(text.get(), future.get());
}

// `name == "return"`: the pseudo-name of a function's result.
int IsReturnPseudoName(PyObject *name, PyObject *return_text) {
  if (PyUnicode_CheckExact(name)) {
    return PyUnicode_GET_LENGTH(name) == PyUnicode_GET_LENGTH(return_text) &&
           PyUnicode_Compare(name, return_text) == 0;
  }
  PyRef equal = PyRef::steal(PyObject_RichCompare(name, return_text, Py_EQ));
  return equal ? PyObject_IsTrue(equal.get()) : -1;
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
  PyObject *return_text = RORARUVA_NAME("return");
  if (return_text == nullptr) return -1;
  int r = IsReturnPseudoName(name, return_text);
  if (r != 0) return r;
  if (compound_ibytes == Py_None) return 1;
  // Held for the test, which may run the name's own hash and comparison.
  const PyRef to_skip = PyRef::borrow(FieldOrNone(self->_fNamesToSkip));
  if (to_skip.get() == Py_None) {
    RaiseNoneNotIterable();
    return -1;
  }
  r = PySet_Contains(to_skip.get(), name);
  if (r != 0) return r;
  if (!self->_fIncludePrivate) {
    r = TruthOfTriState(contract.IsPrivateName(name));
    if (r != 0) return r;
  }
  return TruthOfTriState(VTableOf(info)->_IsNameFilteredOut(info, name));
}

}  // namespace

// ---- Find ------------------------------------------------------------------

PyObject *Find(CSingleScopeNameFinderObject *self, CScopeInfoObject *info, PyObject *inst_names,
               PyObject *ctx, int skip_dispatch) {
  if (!skip_dispatch) {
    PyObject *method = RORARUVA_NAME("Find");
    const int redefined = IsRedefined(self, method);
    if (redefined < 0) return nullptr;
    if (redefined) {
      return CallRedefinition(self, method, reinterpret_cast<PyObject *>(info), inst_names, ctx);
    }
  }

  const int inst = PyObject_IsTrue(inst_names);
  if (inst < 0) return nullptr;
  PyRef equivs;
  if (NameTableOf(info, inst, &equivs) < 0) return nullptr;
  if (equivs.get() == Py_None) return PyRef::none().release();

  const PyRef key = KeyOf(info, "for_scope");
  if (!key) return nullptr;
  // Names of the class's own table are scanned in the class's scope.
  PyRef for_scope;
  if (NameScopeOf(AsKey(key), inst, &for_scope) < 0) return nullptr;

  DictWalk names(std::move(equivs));
  // Held across the calls below, which may run interpreter code.
  PyRef name, compound_ibytes;
  for (int more; (more = names.Next(&name, &compound_ibytes)) != 0;) {
    if (more < 0) return nullptr;
    // Start loading where the next name goes in the two sets that take
    // almost every name, while this name is being scanned.
    if (PyObject *next_name = names.PeekNextKey()) {
      PrefetchSetSlot(self->fNamesUsed, next_name);
      PrefetchSetSlot(self->fDefinedNames, next_name);
    }
    const int left_out = IsLeftOut(self, info, name.get(), compound_ibytes.get());
    if (left_out < 0) return nullptr;
    if (left_out) continue;
    if (ExpectInstance(ctx, contract.CInferContext) < 0) return nullptr;
    PyRef ignored = PyRef::steal(OpsOf(self)->_MaybeAddSingleName(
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
      return CallRedefinition(self, method, reinterpret_cast<PyObject *>(info), name,
                              compound_ibytes, scope, ctx);
    }
  }

  PyRef support_ref = PyRef::borrow(FieldOrNone(self->_fIsDefinedSupport));
  auto *support = support_ref.as<CIsDefinedSupportObject>();
  const bool has_support = support_ref.get() != Py_None;
  PyRef str_name = PyRef::steal(contract.AsStr(name));
  if (!str_name) return nullptr;
  tIsDefinedLoopData loop_data{};
  PyRef other_loc = PyRef::none();

  const PyRef key = KeyOf(info, "for_loc");
  if (!key) return nullptr;
  const PyRef for_loc = HeldField(AsKey(key)->for_loc);
  const PyRef engine = HeldField(self->_fEngine);

  // No kind filter: every entry is visited.
  PyRef iter =
      OpenInfoBytesIter(compound_ibytes, for_loc.get(), scope, engine.get(), ctx, nullptr);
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
          TruthOfTriState(OpsOf(self)->_IsFromFutureImportName(self, ibytes.get(), 0));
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
      PyRef loc = PyRef::steal(support->__pyx_vtab->_IsDefinedProcessCurrentMatch(
          support, scan.get(), for_loc.get(), &loop_data));
      if (!loc) return nullptr;
      if (loc.get() != Py_None && other_loc.get() == Py_None && loc.get() != for_loc.get()) {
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
  PyRef verdict = PyRef::steal(support->__pyx_vtab->_IsDefinedFromCompleteLoopData(
      support, name, AsKey(key), other_loc.get(), &loop_data));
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
      PyRef result = PyRef::steal(CallRedefinition(self, method, ibytes));
      const int truth = result ? PyObject_IsTrue(result.get()) : -1;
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
  static const Signature kSignature{"__init__", {"engine"}, 0};
  PyObject *argv[1];
  if (ParseArgsTuple(kSignature, args, kwargs, argv) < 0) return -1;
  PyObject *engine = argv[0] != nullptr ? argv[0] : Py_None;
  auto *self = reinterpret_cast<CSingleScopeNameFinderObject *>(py_self);

  if (InitAsDestroyable(py_self) < 0) return -1;

  for (auto setter : {SetNamesUsed, SetDefinedNames, SetFromFutureNames}) {
    PyRef names = PyRef::steal(PySet_New(nullptr));
    if (!names || setter(self, names.get()) < 0) return -1;
  }
  if (SetEngine(self, engine) < 0) return -1;
  self->_fIncludeDotted = 1;
  self->_fIncludeSubscripted = 1;
  self->_fIncludePrivate = 1;
  PyRef to_skip = PyRef::steal(PySet_New(nullptr));
  if (!to_skip || SetNamesToSkip(self, to_skip.get()) < 0) return -1;

  PyRef kinds = PyRef::steal(PyList_New(kInitialKindSlots));
  if (!kinds) return -1;
  for (Py_ssize_t i = 0; i < kInitialKindSlots; ++i) {
    PyList_SET_ITEM(kinds.get(), i, Py_NewRef(Py_None));
  }
  if (SetNamesForKind(self, kinds.get()) < 0) return -1;

  PyRef support = PyRef::steal(NewIsDefinedSupport(engine));
  if (!support || SetIsDefinedSupport(self, support.get()) < 0) return -1;
  return 0;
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
