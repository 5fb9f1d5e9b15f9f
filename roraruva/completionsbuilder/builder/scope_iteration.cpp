// CCompletionsBuilder: from a resolved symbol to the scopes whose names are
// candidates, and the walk over those scopes.
#include "builder/completions_builder.hpp"
#include "frame/args.hpp"
#include "frame/module_globals.hpp"
#include "roraruva/symbolinfo.hpp"

namespace roraruva::completionsbuilder::builder {

namespace {

// Keyword names of the engine's ScopeInfoIter call, made once.
PyObject *ScopeInfoIterKeywords() {
  static PyObject *names = nullptr;
  if (names == nullptr) {
    PyObject *include_builtins = RORARUVA_NAME("include_builtins");
    PyObject *leaf_only = RORARUVA_NAME("leaf_only");
    PyObject *ctx = RORARUVA_NAME("ctx");
    if (include_builtins == nullptr || leaf_only == nullptr || ctx == nullptr) return nullptr;
    names = PyTuple_Pack(3, include_builtins, leaf_only, ctx);
  }
  return names;
}

// The scope that a record that defines one names: a class, a def line, or a
// function or method.  1 with *scope filled, 0 when the record is not one of
// those, -1 on error.
int DefinedScopeOf(PyObject *single_r, PyRef *scope) {
  PyRef kind_obj = PyRef::steal(GetAttr(single_r, RORARUVA_NAME("kind")));
  if (!kind_obj) return -1;
  long kind;
  if (KindCodeOf(kind_obj.get(), &kind) < 0) return -1;
  bool defines_scope = kind == CodeOf(contract.kClassKind) ||
                       kind == CodeOf(contract.kDefLineScopeKind);
  if (!defines_scope) {
    char kind_char;
    if (KindCharOf(kind, &kind_char) < 0) return -1;
    defines_scope = IsDefKind(kind_char);
  }
  if (!defines_scope) return 0;
  *scope = PyRef::steal(CallMethod(single_r, RORARUVA_NAME("GetDefinedScopeName")));
  return *scope ? 1 : -1;
}

// A literal is completed as an instance of its type, in the builtins.
int LiteralScope(CCompletionsBuilderObject *self, PyObject *single_r, PyRef *loc, PyRef *scope) {
  PyRef ibytes = PyRef::steal(GetAttr(single_r, RORARUVA_NAME("ibytes")));
  if (!ibytes || ExpectBytes(ibytes.get()) < 0) return -1;
  PyRef lit_info = PyRef::steal(contract.UnpackLiteralInfo(ibytes.get()));
  if (!lit_info) return -1;
  // Held: computing the builtins location may run code that replaces the
  // engine's cache.
  const auto cache = EngineLocCacheFor(HeldField(self->_fEngine).get(), "GetBuiltinLoc");
  if (!cache) return -1;
  *loc = PyRef::steal(GetBuiltinLoc(cache.get()));
  if (!*loc) return -1;
  PyRef zero = PyRef::steal(PyLong_FromLong(0));
  if (!zero) return -1;
  PyRef class_name = PyRef::steal(PyObject_GetItem(lit_info.get(), zero.get()));
  if (!class_name) return -1;
  *scope = PyRef::steal(contract.GetInstanceNameForClass(class_name.get()));
  return *scope ? 0 : -1;
}

// A type hint that is a single name is completed as an instance of it.
int TypeHintScope(PyObject *single_r, PyRef *scope) {
  PyRef hint = PyRef::steal(CallMethod(single_r, RORARUVA_NAME("GetTypeHintBytes")));
  if (!hint) return -1;
  // The module global `symbolinfo`, looked up at each use.
  const PyRef symbolinfo = ModuleGlobal(RORARUVA_NAME("symbolinfo"));
  if (!symbolinfo) return -1;
  const int single_name =
      CallMethodTruth(symbolinfo.get(), RORARUVA_NAME("IsSingleNameToken"), hint.get());
  if (single_name <= 0) return single_name;
  *scope = PyRef::steal(contract.GetInstanceNameForClass(hint.get()));
  return *scope ? 0 : -1;
}

// Chooses the location and scope to iterate for a resolved record; *scope
// stays unset when there is none.  0, or -1 on error.
int ScopeToIterate(CCompletionsBuilderObject *self, PyObject *single_r, PyRef *loc,
                   PyRef *scope) {
  *loc = PyRef::steal(GetAttr(single_r, RORARUVA_NAME("loc")));
  if (!*loc) return -1;
  int test = CallMethodTruth(single_r, RORARUVA_NAME("IsModule"));
  if (test != 0) {
    if (test < 0) return -1;
    *scope = PyRef::borrow(*contract.kModuleScopeName);
    return 0;
  }
  test = DefinedScopeOf(single_r, scope);
  if (test != 0) return test < 0 ? -1 : 0;
  test = CallMethodTruth(single_r, RORARUVA_NAME("IsLiteral"));
  if (test != 0) return test < 0 ? -1 : LiteralScope(self, single_r, loc, scope);
  test = CallMethodTruth(single_r, RORARUVA_NAME("IsInstance"));
  if (test != 0) {
    if (test < 0) return -1;
    PyRef class_name = PyRef::steal(CallMethod(single_r, RORARUVA_NAME("GetClassNameOfInstance")));
    if (!class_name) return -1;
    *scope = PyRef::steal(contract.GetInstanceNameForClass(class_name.get()));
    return *scope ? 0 : -1;
  }
  test = CallMethodTruth(single_r, RORARUVA_NAME("IsTypeHint"));
  if (test != 0) return test < 0 ? -1 : TypeHintScope(single_r, scope);
  return 0;
}

PyObject *GetScopeIter(CCompletionsBuilderObject *self, PyObject *single_r, PyObject *ctx) {
  PyRef loc, scope;
  if (ScopeToIterate(self, single_r, &loc, &scope) < 0) return nullptr;
  if (!scope || scope.IsNone()) Py_RETURN_NONE;
  PyObject *kwnames = ScopeInfoIterKeywords();
  PyObject *method = RORARUVA_NAME("ScopeInfoIter");
  if (kwnames == nullptr || method == nullptr) return nullptr;
  PyRef engine = HeldField(self->_fEngine);
  PyObject *args[] = {engine.get(),
                      loc.get(),
                      scope.get(),
                      self->_fForAttrib ? Py_True : Py_False,
                      self->_fIncludeBuiltins ? Py_True : Py_False,
                      self->_fLeafOnly ? Py_True : Py_False,
                      ctx};
  return PyObject_VectorcallMethod(method, args, 4, kwnames);
}

// The scope from which private names are visible: walking up from the
// visible-from name's own scope, the first one that is not a definition
// (so function scopes around the name are left).  *key stays unset when the
// builder has no visible-from name.  0, or -1 on error.
int FindVisibleFromKey(CCompletionsBuilderObject *self, PyObject *ctx, PyRef *key) {
  // A CFullyScopedName or None (the field's store checks it).
  const auto visible_from = HeldField<ct::CFullyScopedNameObject>(self->_fVisibleFrom);
  if (visible_from.IsNone()) return 0;
  // Held: the walk below calls the engine, and AsStr may call str().
  const PyRef loc = HeldField(visible_from->loc);
  const PyRef raw_name = HeldField(visible_from->name);
  const PyRef from_scope = HeldField(visible_from->scope);
  PyRef name = PyRef::steal(contract.AsStr(raw_name.get()));
  if (!name) return -1;
  PyRef vis_scope = PyRef::steal(contract.JoinTwoScopeNames(from_scope.get(), name.get()));
  if (!vis_scope || ExpectUnicode(vis_scope.get()) < 0) return -1;

  for (;;) {
    // The top of the chain: no scope qualifies.  A None scope is the top as
    // well, so the walk cannot go on without a scope to ask about.
    if (vis_scope.IsNone() || PyUnicode_GET_LENGTH(vis_scope.get()) == 0) {
      PyObject *invalid = globals.kInvalidVisibleFromKey;
      *key = invalid != nullptr ? PyRef::borrow(invalid)
                                : PyRef::steal(Py_BuildValue("(Os)", Py_None, "invalid"));
      return *key ? 0 : -1;
    }
    PyRef engine = HeldField(self->_fEngine);
    const int is_def =
        CallMethodTruth(engine.get(), RORARUVA_NAME("GetIsDef"), loc.get(), vis_scope.get(), ctx);
    if (is_def < 0) return -1;
    if (!is_def) {
      *key = PyRef::steal(PyTuple_Pack(2, loc.get(), vis_scope.get()));
      return *key ? 0 : -1;
    }
    PyRef parent = PyRef::steal(contract.ParentScopeName(vis_scope.get()));
    if (!parent || ExpectUnicode(parent.get()) < 0) return -1;
    // A parent that is the scope itself would never reach the top.
    if (!parent.IsNone()) {
      const int same = PyUnicode_Compare(parent.get(), vis_scope.get());
      if (same == -1 && PyErr_Occurred()) return -1;
      if (same == 0) parent = PyRef::none();
    }
    vis_scope = std::move(parent);
  }
}

// Whether private names of `info` are visible from the visible-from scope.
// Each field is held for its comparison: an __eq__ may re-initialise the
// record and still hand the reflected comparison the value it read.
int IncludePrivate(PyObject *visible_from_key, CScopeInfoObject *info,
                   ct::CScopeInfoKeyObject *key) {
  if (visible_from_key == nullptr) return 1;
  PyObject *key_loc = PyTuple_GET_ITEM(visible_from_key, 0);    // the tuple is held
  PyObject *key_scope = PyTuple_GET_ITEM(visible_from_key, 1);  // by the caller
  const int same_loc = Equals(HeldField(info->loc).get(), key_loc);
  if (same_loc <= 0) return same_loc;
  const int inst_scope =
      TruthOfTriState(contract.IsInstanceScope(HeldField(key->for_scope).get()));
  if (inst_scope < 0) return -1;
  PyRef scope = PyRef::borrow(key_scope);
  if (inst_scope) {
    scope = PyRef::steal(contract.GetInstanceNameForClass(key_scope));
    if (!scope) return -1;
  }
  return Equals(HeldField(info->for_scope).get(), scope.get());
}

// Whether the record's names were reached through an import: a "<dir>" scan
// or a star import.
int IsImported(CScopeInfoObject *info, ct::CScopeInfoKeyObject *key) {
  PyObject *dir_scan = RORARUVA_NAME("<dir>");
  if (dir_scan == nullptr) return -1;
  const int scanned = Equals(HeldField(key->scanned_scope).get(), dir_scan);
  if (scanned != 0) return scanned;
  return info->from_import_star != 0;
}

// The names of one record: the class or module names, and for an instance
// leaf the names bound on instances, all with one sub-context.
int AddNamesOfRecord(CCompletionsBuilderObject *self, PyObject *info_iter, CScopeInfoObject *info,
                     PyObject *visible_from_key, PyObject *ctx) {
  const auto c = ContextFor(ctx, "SubContext");
  if (!c) return -1;
  PyRef scope_ctx = PyRef::steal(Ops(c)->SubContext(c.get(), nullptr));
  if (!scope_ctx || ExpectInstance(scope_ctx.get(), contract.CInferContext) < 0) return -1;
  const auto sc = ContextFor(scope_ctx.get(), "SetWholeExpr");
  if (!sc) return -1;
  const auto key = KeyOf(info, "for_loc");
  if (!key) return -1;
  PyObject *module_level = RORARUVA_NAME("");
  if (module_level == nullptr) return -1;
  PyRef whole_expr = PyRef::steal(contract.FullyScopedName(
      HeldField(key->for_loc).get(), HeldField(key->for_scope).get(), module_level));
  if (!whole_expr) return -1;
  PyRef ignored = PyRef::steal(Ops(sc)->SetWholeExpr(sc.get(), whole_expr.get()));
  if (!ignored) return -1;

  const int include_private = IncludePrivate(visible_from_key, info, key.get());
  if (include_private < 0) return -1;
  const int imported = IsImported(info, key.get());
  if (imported < 0) return -1;

  if (ExpectInstance(info_iter, contract.CScopeInfoIter) < 0) return -1;
  auto *iter = AsLayout<CScopeInfoIterObject>(info_iter);
  ignored.reset(Ops(self)->_AddNamesFromInfoBytesDict(self, iter, info, 0, include_private,
                                                      imported ? Py_True : Py_False,
                                                      scope_ctx.get(), 1));
  if (!ignored) return -1;

  const int leaf_is_instance =
      TruthOf(PyRef::steal(GetAttr(info_iter, RORARUVA_NAME("fLeafIsInstance"))));
  if (leaf_is_instance < 0) return -1;
  if (leaf_is_instance && !imported) {
    ignored.reset(Ops(self)->_AddNamesFromInfoBytesDict(self, iter, info, 1, include_private,
                                                        Py_False, scope_ctx.get(), 1));
    if (!ignored) return -1;
  }
  return 0;
}

}  // namespace

PyObject *AddToCompletionNames(CCompletionsBuilderObject *self, PyObject *info_iter,
                               PyObject *ctx, int) {
  if (ExpectInstance(ctx, contract.CInferContext) < 0) return nullptr;
  PyRef visible_from_key;
  if (FindVisibleFromKey(self, ctx, &visible_from_key) < 0) return nullptr;

  PyRef records = PyRef::steal(PyObject_GetIter(info_iter));
  if (!records) return nullptr;
  while (PyRef item = PyRef::steal(PyIter_Next(records.get()))) {
    if (ExpectInstance(item.get(), contract.CScopeInfo) < 0) return nullptr;
    if (item.IsNone()) continue;
    if (AddNamesOfRecord(self, info_iter, item.as<CScopeInfoObject>(), visible_from_key.get(),
                         ctx) < 0) {
      return nullptr;
    }
  }
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

PyObject *GetScopeIterMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
  static const Signature sig{"_GetScopeIter", {"single_r", "ctx"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  return GetScopeIter(AsBuilder(self), a[0], a[1]);
}

PyObject *AddToCompletionNamesMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames) {
  static const Signature sig{"_AddToCompletionNames", {"info_iter", "ctx"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  if (ExpectArgument(a[1], contract.CInferContext, "ctx") < 0) return nullptr;
  return AddToCompletionNames(AsBuilder(self), a[0], a[1], 1);
}

}  // namespace roraruva::completionsbuilder::builder
