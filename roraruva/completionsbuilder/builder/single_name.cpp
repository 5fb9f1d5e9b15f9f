// CCompletionsBuilder: the final decision on one candidate name.
//
// One pass over the name's info bytes decides whether the name is defined
// in the scope (preferring the location's own source over a stub), picks the
// fully scoped record it is filed under, and collects resolved records for
// definition entries straight from the entries.  The engine resolves the
// name only when some entry needs it and the context still has time.
#include "builder/completions_builder.hpp"
#include "frame/args.hpp"
#include "isdefined/is_defined_support.hpp"
#include "roraruva/symbolinfo.hpp"

namespace roraruva::completionsbuilder::builder {

namespace {

// Entries that are themselves a definition: a resolved record is made from
// the entry without inference.
bool IsDefinitionKind(char kind) {
  return IsDefKind(kind) || kind == *contract.kClassKind || kind == *contract.kTypedLiteralKind;
}

PyObject *OrNone(const PyRef &ref) { return ref ? ref.get() : Py_None; }

// Finishes a resolution sub-context exactly once, on every way out.  The
// success path calls Finish() and checks it; otherwise the destructor runs
// Done and keeps the exception that was already pending (if Done raises as
// well, Done's exception wins with the pending one as its context).
class ResolveContext {
 public:
  explicit ResolveContext(PyRef ctx) : ctx_(std::move(ctx)) {}
  ResolveContext(const ResolveContext &) = delete;
  ResolveContext &operator=(const ResolveContext &) = delete;
  ~ResolveContext() {
    if (ctx_) (void)Finish();
  }
  PyObject *get() const { return ctx_.get(); }

  int Finish() {
    PyRef ctx = std::move(ctx_);
    if (!ctx || ctx.IsNone()) return 0;
    auto *c = ctx.as<CInferContextObject>();
    return CallAsFinally([c] { return Ops(c)->Done(c); });
  }

 private:
  PyRef ctx_;
};

// One call's scan over a name's entries and what it found.
struct NameScan {
  CCompletionsBuilderObject *self;
  PyObject *engine;                 // the builder's engine (held by the caller)
  CScopeInfoIterObject *info_iter;  // never None here
  CIsDefinedSupportObject *is_def;  // never None here (held by the caller)
  PyObject *name;
  PyObject *ctx;
  // The record key's location and scope, held for the whole scan: the
  // calls it makes may run interpreter code.
  PyRef for_loc;
  PyRef for_scope;

  tIsDefinedLoopData loop_data{};
  PyRef resolved;          // unset: None
  PyRef fully_scoped;      // first definition match in the location's own source
  PyRef pyi_fully_scoped;  // first definition match found only in a stub
  PyRef other_loc;         // that stub match's location
  bool resolve_needed = false;
  bool is_property = false;
  bool hint_or_property_seen = false;

  // A definition match: remember where the name is bound.
  int OnDefinitionMatch(char kind, PyObject *match_loc) {
    PyObject *scope = for_scope.get();
    if (loop_data.last_was_set_in_pyi) {
      if (!other_loc) other_loc = PyRef::borrow(match_loc);
      if (!pyi_fully_scoped) {
        pyi_fully_scoped = PyRef::steal(contract.FullyScopedName(match_loc, scope, name));
        if (!pyi_fully_scoped) return -1;
      }
    } else if (!fully_scoped) {
      fully_scoped = PyRef::steal(contract.FullyScopedName(match_loc, scope, name));
      if (!fully_scoped) return -1;
    }
    if (kind == *contract.kSetTypeHintKind) hint_or_property_seen = true;
    return 0;
  }

  // A definition entry: its resolved record, made straight from the entry.
  // A method of an instance that the engine takes as a property contributes
  // the property's value instead, and a typed literal its literal's value.
  int OnDefinitionEntry(char kind, InfoIterScan &iter) {
    if (!resolved) {
      resolved = PyRef::steal(PySet_New(nullptr));
      if (!resolved) return -1;
    }
    ct::CInfoBytesIterVTable *ops = iter.ops();
    PyRef ibytes = PyRef::steal(ops->GetCurrentInfoBytes(iter.get()));
    if (!ibytes || ExpectBytes(ibytes.get()) < 0) return -1;
    PyRef loc = PyRef::steal(ops->GetCurrentLocation(iter.get()));
    if (!loc) return -1;
    PyRef scope = PyRef::steal(ops->GetCurrentScope(iter.get()));
    if (!scope) return -1;
    const auto eng = EngineFor(self, "_SingleResolvedInfo");
    if (!eng) return -1;
    const ct::SingleResolvedInfoOptArgs opt{1, Py_None};
    PyRef single_r = PyRef::steal(
        Ops(eng)->_SingleResolvedInfo(eng.get(), ibytes.get(), loc.get(), scope.get(), &opt));
    if (!single_r) return -1;

    if (info_iter->fLeafIsInstance && IsDefKind(kind)) {
      const int is_prop = TruthOf(PyRef::steal(CallMethod(
          engine, RORARUVA_NAME("_AddResolvedsForProperty"), resolved.get(), single_r.get(), ctx)));
      if (is_prop < 0) return -1;
      if (is_prop) {
        is_property = true;
        hint_or_property_seen = true;
        return 0;
      }
    }
    if (kind == *contract.kTypedLiteralKind) {
      PyRef literals = PyRef::steal(GetAttr(engine, RORARUVA_NAME("_fLiteralSupport")));
      if (!literals) return -1;
      PyRef ignored = PyRef::steal(CallMethod(literals.get(),
                                              RORARUVA_NAME("_AddResolvedsForLiteralSingle"),
                                              resolved.get(), single_r.get(), ctx));
      return ignored ? 0 : -1;
    }
    return PySet_Add(resolved.get(), single_r.get());
  }

  // Walks every entry.  1 when the entries ran out, 0 when a global or
  // nonlocal declaration ended the scan, -1 with the exception set.
  int Run(InfoIterScan &iter) {
    ct::CInfoBytesIterVTable *ops = iter.ops();
    ct::CIsDefinedSupportVTable *is_def_ops = Ops(is_def);
    for (;;) {
      const int advanced = TruthOfTriState(ops->AdvanceToNext(iter.get()));
      if (advanced <= 0) return advanced < 0 ? -1 : 1;
      const char kind = ops->GetCurrentKind(iter.get());
      if (kind == 0 && PyErr_Occurred()) return -1;

      // A use counts only when uses were asked for.
      if (!self->_fIncludeUsed && kind == *contract.kGetKind) continue;
      // For a class leaf, an annotated binding defines the name only in an
      // instance scope.
      if (info_iter->fLeafIsClass && kind == *contract.kSetTypeHintKind) {
        const int inst = TruthOfTriState(contract.IsInstanceScope(for_scope.get()));
        if (inst < 0) return -1;
        if (!inst) continue;
      }

      PyRef match_loc = PyRef::steal(is_def_ops->_IsDefinedProcessCurrentMatch(
          is_def, iter.get(), for_loc.get(), &loop_data));
      if (!match_loc) return -1;
      if (loop_data.nonlocal_seen) return 0;

      if (!match_loc.IsNone() && IsBindingLikeKind(kind)) {
        if (OnDefinitionMatch(kind, match_loc.get()) < 0) return -1;
      } else if (IsDefinitionKind(kind)) {
        if (OnDefinitionEntry(kind, iter) < 0) return -1;
      } else {
        resolve_needed = true;
      }
    }
  }
};

// The kind filter of the scan: the one for completions that matches the
// iterator's include-names setting and the builder's options.  Empty with
// the exception set on failure.
PyRef CompletionsFilter(CCompletionsBuilderObject *self, CScopeInfoIterObject *info_iter,
                        CIsDefinedSupportObject *is_def) {
  tIsDefinedOptions options{};
  options.include_names = info_iter->fCurrIncludeNames.include_names;
  options.include_type_params = info_iter->fCurrIncludeNames.include_type_params;
  options.include_used = self->_fIncludeUsed;
  return PyRef::steal(Ops(is_def)->_GetInfoFilter(is_def, &options, Py_True));
}

// Opens the info-bytes iterator of the scan with `info_filter`.  Empty with
// the exception set on failure.
Ref<ct::CInfoBytesIterObject> OpenEntries(NameScan &scan, PyObject *compound_ibytes, PyObject *scope,
                  PyObject *info_filter) {
  const ct::InfoBytesIterOptArgs opt{1, info_filter};
  return OpenInfoBytesIter(compound_ibytes, scan.for_loc.get(), scope, scan.engine, scan.ctx,
                           &opt);
}

// Runs the engine's resolution of the name in a resolution sub-context.
// Fills *res and *incomplete_reason (new references).  0, or -1 with the
// exception set; the sub-context is finished on every way out.
int ResolveName(NameScan &scan, CInferContextObject *ctx, PyObject *fully_scoped, PyRef *res,
                PyRef *incomplete_reason) {
  const ct::SubContextOptArgs sub_opt{1, 1};
  PyRef made = PyRef::steal(Ops(ctx)->SubContext(ctx, &sub_opt));
  if (!made) return -1;
  if (ExpectInstance(made.get(), contract.CInferContext) < 0) return -1;
  ResolveContext resolve_ctx(std::move(made));

  if (ExpectInstance(fully_scoped, contract.CFullyScopedName) < 0) return -1;
  const auto eng = EngineFor(scan.self, "Resolve");
  if (!eng) return -1;
  const ct::ResolveOptArgs opt{1, resolve_ctx.get()};
  *res = PyRef::steal(Ops(eng)->Resolve(eng.get(), fully_scoped, &opt));
  if (!*res) return -1;
  if (resolve_ctx.get() == Py_None) {
    RaiseNoneAttribute("fReasonIncomplete");
    return -1;
  }
  *incomplete_reason =
      HeldField(AsLayout<CInferContextObject>(resolve_ctx.get())->fReasonIncomplete);
  return resolve_ctx.Finish();
}

// The domain set a name starts from: the record's own words for it.
PyObject *InitialDomains(CScopeInfoObject *info, PyObject *name, bool is_property,
                         bool inst_names) {
  if (is_property) return PySet_New(nullptr);
  ct::CScopeInfoVTable *ops = Ops(info);
  PyRef seq = PyRef::steal(inst_names ? ops->GetInstDomainSeq(info, name)
                                      : ops->GetDomainSeq(info, name));
  return seq ? PySet_New(seq.get()) : nullptr;
}

}  // namespace

PyObject *MaybeAddSingleName(CCompletionsBuilderObject *self, CScopeInfoIterObject *info_iter,
                             CScopeInfoObject *info, PyObject *name, PyObject *compound_ibytes,
                             PyObject *inst_names, PyObject *scope, PyObject *imported,
                             PyObject *from_base_cls, CInferContextObject *ctx, int) {
  PyRef is_def_ref = HeldField(self->_fIsDefinedSupport);
  if (ExpectInstance(is_def_ref.get(), &CIsDefinedSupportType) < 0) return nullptr;
  if (IsNone(info_iter)) {
    RaiseNoneAttribute("fCurrIncludeNames");
    return nullptr;
  }
  if (is_def_ref.IsNone()) {
    RaiseNoneAttribute("_GetInfoFilter");
    return nullptr;
  }
  auto *is_def = is_def_ref.as<CIsDefinedSupportObject>();
  // The filter comes before the record's key is read, so that a failure to
  // get it is reported first.
  const PyRef info_filter = CompletionsFilter(self, info_iter, is_def);
  if (!info_filter) return nullptr;
  const auto key = KeyOf(info, "for_loc");
  if (!key) return nullptr;
  PyRef engine = HeldField(self->_fEngine);
  PyObject *py_ctx = AsObject(ctx);

  NameScan scan{self, engine.get(), info_iter, is_def, name, py_ctx, HeldField(key->for_loc),
                HeldField(key->for_scope)};
  {
    auto iter = OpenEntries(scan, compound_ibytes, scope, info_filter.get());
    if (!iter) return nullptr;
    InfoIterScan entries(std::move(iter));
    const int ran = scan.Run(entries);
    if (ran < 0) return nullptr;  // the guard finishes the iterator first
    if (entries.Finish() < 0) return nullptr;
    if (ran == 0) Py_RETURN_FALSE;  // declared global or nonlocal here
  }

  if (ExpectUnicode(name) < 0) return nullptr;
  PyRef defined_loc = PyRef::steal(Ops(scan.is_def)->_IsDefinedFromCompleteLoopData(
      scan.is_def, name, key.get(), OrNone(scan.other_loc), &scan.loop_data));
  if (!defined_loc) return nullptr;
  if (defined_loc.IsNone()) Py_RETURN_FALSE;
  // Defined only inside a stub: not something the location offers, except
  // as a keyword argument of a call (parameters declared only in a stub).
  if (defined_loc.get() != scan.for_loc.get() && !self->_fInvocationKeywordArgsOnly) {
    Py_RETURN_FALSE;
  }
  PyRef fully_scoped = scan.fully_scoped ? std::move(scan.fully_scoped)
                                         : std::move(scan.pyi_fully_scoped);
  if (!fully_scoped) {
    // Every way to a defined location records a definition match.
    if (Py_OptimizeFlag == 0) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    Py_RETURN_FALSE;
  }
  if (self->_fRewriteScopesIfInstanceScope) {
    const int inst = TruthOfTriState(contract.IsInstanceScope(scan.for_scope.get()));
    if (inst < 0) return nullptr;
    if (inst) {
      fully_scoped.reset(contract.FullyScopedName(scan.for_loc.get(),
                                                  HeldField(info->for_scope).get(), name));
      if (!fully_scoped) return nullptr;
    }
  }

  const int inst_names_true = PyObject_IsTrue(inst_names);
  if (inst_names_true < 0) return nullptr;
  PyRef domains =
      PyRef::steal(InitialDomains(info, name, scan.is_property, inst_names_true != 0));
  if (!domains) return nullptr;

  PyRef incomplete_reason;
  if (scan.resolve_needed) {
    const auto c = ContextFor(py_ctx, "OutOfTime");
    if (!c) return nullptr;
    const int out_of_time = TruthOfTriState(Ops(c)->OutOfTime(c.get()));
    if (out_of_time < 0) return nullptr;
    if (!out_of_time) {
      PyRef res;
      if (ResolveName(scan, c.get(), fully_scoped.get(), &res, &incomplete_reason) < 0) return nullptr;
      if (scan.resolved) {
        PyRef r = PyRef::steal(CallMethod(scan.resolved.get(), RORARUVA_NAME("update"), res.get()));
        if (!r) return nullptr;
      } else {
        if (ExpectSet(res.get()) < 0) return nullptr;
        if (!res.IsNone()) scan.resolved = std::move(res);
      }
    }
  }

  if (scan.resolved) {
    PyRef r = PyRef::steal(
        Ops(self)->_AddToDomainsFromSingleNameResolved(self, domains.get(), scan.resolved.get(), 1));
    if (!r) return nullptr;
  }
  const int is_imported = PyObject_IsTrue(imported);
  if (is_imported < 0 || (is_imported && AddTo(domains.get(), RORARUVA_NAME("imported")) < 0)) {
    return nullptr;
  }
  const int is_inherited = PyObject_IsTrue(from_base_cls);
  if (is_inherited < 0) return nullptr;
  if (is_inherited) {
    // "inherited" only while no earlier record has filed the name.
    PyRef str_name = PyRef::steal(contract.AsStr(name));
    if (!str_name) return nullptr;
    PyRef completions = HeldField(self->_fCompletionsDict);
    if (completions.IsNone()) {
      RaiseNoneNotIterable();
      return nullptr;
    }
    const int known = PyDict_Contains(completions.get(), str_name.get());
    if (known < 0 || (!known && AddTo(domains.get(), RORARUVA_NAME("inherited")) < 0)) {
      return nullptr;
    }
  }
  if (info_iter->fLeafIsInstance || info_iter->fLeafIsClass) {
    if (AddTo(domains.get(), RORARUVA_NAME("attrib")) < 0) return nullptr;
    if (!inst_names_true && !scan.hint_or_property_seen &&
        AddTo(domains.get(), RORARUVA_NAME("class")) < 0) {
      return nullptr;
    }
  }
  return Ops(self)->_AddFullyScopedToDicts(self, fully_scoped.get(), domains.get(),
                                           OrNone(scan.resolved), OrNone(incomplete_reason), 1);
}

PyObject *MaybeAddSingleNameMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames) {
  static const Signature sig{"_MaybeAddSingleName",
                             {"info_iter", "info", "name", "compound_ibytes", "inst_names", "scope",
                              "imported", "from_base_cls", "ctx"},
                             9};
  PyObject *a[9];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  if (ExpectArgument(a[0], contract.CScopeInfoIter, "info_iter") < 0 ||
      ExpectArgument(a[1], contract.CScopeInfo, "info") < 0 ||
      ExpectArgument(a[8], contract.CInferContext, "ctx") < 0) {
    return nullptr;
  }
  return MaybeAddSingleName(AsBuilder(self), AsLayout<CScopeInfoIterObject>(a[0]),
                            AsLayout<CScopeInfoObject>(a[1]), a[2], a[3], a[4], a[5],
                            a[6], a[7], AsLayout<CInferContextObject>(a[8]), 1);
}

}  // namespace roraruva::completionsbuilder::builder
