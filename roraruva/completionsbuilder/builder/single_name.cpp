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

// Finishes a resolution sub-context exactly once, on every way out.  The
// success path calls Finish() and checks it; otherwise the destructor runs
// Done and keeps the exception that was already pending (if Done raises as
// well, Done's exception wins with the pending one as its context).
class ResolveContext {
 public:
  // Takes over a CInferContext or None.
  explicit ResolveContext(Ref<CInferContextObject> ctx) : ctx_(std::move(ctx)) {}
  ResolveContext(const ResolveContext &) = delete;
  ResolveContext &operator=(const ResolveContext &) = delete;
  ~ResolveContext() {
    if (ctx_) (void)Finish();
  }
  CInferContextObject *get() const { return ctx_.get(); }
  PyObject *object() const { return ctx_.object(); }
  bool IsNone() const { return ctx_.IsNone(); }

  int Finish() {
    const Ref<CInferContextObject> ctx = std::move(ctx_);
    if (!ctx || ctx.IsNone()) return 0;
    return CallAsFinally([&ctx] { return Ops(ctx)->Done(ctx.get()); });
  }

 private:
  Ref<CInferContextObject> ctx_;
};

// One candidate name of one scope record, from its first check to its
// filing.  The call's arguments are borrowed (the caller holds them); what
// the decision reads from the builder and the record is held for its whole
// length, since the calls it makes may run interpreter code.  The phases
// below run in the order MaybeAddSingleName calls them.
struct SingleName {
  // The call's arguments.
  CCompletionsBuilderObject *self;
  CScopeInfoIterObject *info_iter;  // not None once Begin succeeded
  CScopeInfoObject *info;
  PyObject *name;
  PyObject *ctx;  // a CInferContext or None

  // Read by Begin.
  Ref<CIsDefinedSupportObject> is_def;
  Ref<ct::CScopeInfoKeyObject> key;
  PyRef engine;
  PyRef for_loc;    // the key's location and scope
  PyRef for_scope;

  // Found by Scan.
  tIsDefinedLoopData loop_data{};
  PyRef resolved;          // records of the name's definitions; unset: None
  PyRef fully_scoped;      // first definition match in the location's own source
  PyRef pyi_fully_scoped;  // first definition match found only in a stub
  PyRef other_loc;         // that stub match's location
  bool resolve_needed = false;
  bool is_property = false;
  bool hint_or_property_seen = false;

  // Made by the later phases.
  PyRef domains;
  PyRef incomplete_reason;

  // ---- the phases ---------------------------------------------------------------

  // Reads the builder's is-defined support, the kind filter of the scan and
  // the record's key.  The filter comes before the key, so that a failure to
  // get it is reported first.  The filter, or empty with the exception set.
  PyRef Begin() {
    PyRef support = HeldField(self->_fIsDefinedSupport);
    if (ExpectInstance(support.get(), &CIsDefinedSupportType) < 0) return {};
    if (IsNone(info_iter)) {
      RaiseNoneAttribute("fCurrIncludeNames");
      return {};
    }
    if (support.IsNone()) {
      RaiseNoneAttribute("_GetInfoFilter");
      return {};
    }
    is_def = std::move(support).As<CIsDefinedSupportObject>();
    // The filter for completions that matches the iterator's include-names
    // setting and the builder's options.
    tIsDefinedOptions options{};
    options.include_names = info_iter->fCurrIncludeNames.include_names;
    options.include_type_params = info_iter->fCurrIncludeNames.include_type_params;
    options.include_used = self->_fIncludeUsed;
    PyRef filter = PyRef::steal(Ops(is_def)->_GetInfoFilter(is_def.get(), &options, Py_True));
    if (!filter) return {};
    key = KeyOf(info, "for_loc");
    if (!key) return {};
    engine = HeldField(self->_fEngine);
    for_loc = HeldField(key->for_loc);
    for_scope = HeldField(key->for_scope);
    return filter;
  }

  // One pass over the name's entries in `scope`, through `filter`.  1 when
  // the entries ran out, 0 when a global or nonlocal declaration ended the
  // scan (the name is not offered), -1 with the exception set.  The
  // iterator is finished on every way out.
  int Scan(PyObject *compound_ibytes, PyObject *scope, PyObject *filter) {
    const ct::InfoBytesIterOptArgs opt{1, filter};
    auto iter = OpenInfoBytesIter(compound_ibytes, for_loc.get(), scope, engine.get(), ctx, &opt);
    if (!iter) return -1;
    InfoIterScan entries(std::move(iter));
    const int ran = ScanEntries(entries);
    if (ran < 0) return -1;  // the guard finishes the iterator first
    return entries.Finish() < 0 ? -1 : ran;
  }

  // Whether the name is offered, and the record it is filed under.  1 with
  // `fully_scoped` set, 0 when the name is not offered, -1 with the
  // exception set.
  int ChooseRecord() {
    if (ExpectUnicode(name) < 0) return -1;
    const PyRef defined_loc = PyRef::steal(Ops(is_def)->_IsDefinedFromCompleteLoopData(
        is_def.get(), name, key.get(), other_loc.ObjectOrNone(), &loop_data));
    if (!defined_loc) return -1;
    if (defined_loc.IsNone()) return 0;
    // Defined only inside a stub: not something the location offers, except
    // as a keyword argument of a call (parameters declared only in a stub).
    if (defined_loc.get() != for_loc.get() && !self->_fInvocationKeywordArgsOnly) return 0;
    if (!fully_scoped) fully_scoped = std::move(pyi_fully_scoped);
    if (!fully_scoped) {
      // Every way to a defined location records a definition match.
      if (Py_OptimizeFlag == 0) {
        PyErr_SetNone(PyExc_AssertionError);
        return -1;
      }
      return 0;
    }
    if (self->_fRewriteScopesIfInstanceScope) {
      const int inst = TruthOfTriState(contract.IsInstanceScope(for_scope.get()));
      if (inst < 0) return -1;
      if (inst) {
        fully_scoped.reset(
            contract.FullyScopedName(for_loc.get(), HeldField(info->for_scope).get(), name));
        if (!fully_scoped) return -1;
      }
    }
    return 1;
  }

  // The domain set the name starts from: the record's own words for it
  // (none for a property).  0, or -1 with the exception set.
  int StartDomains(bool inst_names) {
    if (is_property) {
      domains = PyRef::steal(PySet_New(nullptr));
      return domains ? 0 : -1;
    }
    const PyRef words = PyRef::steal(inst_names ? Ops(info)->GetInstDomainSeq(info, name)
                                                : Ops(info)->GetDomainSeq(info, name));
    if (!words) return -1;
    domains = PyRef::steal(PySet_New(words.get()));
    return domains ? 0 : -1;
  }

  // The engine's resolution of the name, when an entry needs it and the
  // context has time left; its records join those the scan made.  0, or -1
  // with the exception set.
  int ResolveIfNeeded() {
    if (!resolve_needed) return 0;
    const auto context = ContextFor(ctx, "OutOfTime");
    if (!context) return -1;
    const int out_of_time = TruthOfTriState(Ops(context)->OutOfTime(context.get()));
    if (out_of_time != 0) return out_of_time < 0 ? -1 : 0;
    PyRef records;
    if (ResolveName(context, &records) < 0) return -1;
    if (resolved) {
      const PyRef ignored =
          PyRef::steal(CallMethod(resolved.get(), RORARUVA_NAME("update"), records.get()));
      return ignored ? 0 : -1;
    }
    if (ExpectSet(records.get()) < 0) return -1;
    if (!records.IsNone()) resolved = std::move(records);
    return 0;
  }

  // The words that the resolved records, the import, the base class and the
  // leaf add.  0, or -1 with the exception set.
  int AddDomainWords(PyObject *imported, PyObject *from_base_cls, bool inst_names) {
    if (resolved) {
      const PyRef ignored = PyRef::steal(Ops(self)->_AddToDomainsFromSingleNameResolved(
          self, domains.get(), resolved.get(), 1));
      if (!ignored) return -1;
    }
    const int is_imported = PyObject_IsTrue(imported);
    if (is_imported < 0 || (is_imported && AddTo(domains.get(), RORARUVA_NAME("imported")) < 0)) {
      return -1;
    }
    const int is_inherited = PyObject_IsTrue(from_base_cls);
    if (is_inherited < 0) return -1;
    if (is_inherited) {
      // "inherited" only while no earlier record has filed the name.
      const PyRef str_name = PyRef::steal(contract.AsStr(name));
      if (!str_name) return -1;
      const PyRef completions = HeldField(self->_fCompletionsDict);
      if (completions.IsNone()) {
        RaiseNoneNotIterable();
        return -1;
      }
      const int known = PyDict_Contains(completions.get(), str_name.get());
      if (known < 0 || (!known && AddTo(domains.get(), RORARUVA_NAME("inherited")) < 0)) {
        return -1;
      }
    }
    if (info_iter->fLeafIsInstance || info_iter->fLeafIsClass) {
      if (AddTo(domains.get(), RORARUVA_NAME("attrib")) < 0) return -1;
      if (!inst_names && !hint_or_property_seen &&
          AddTo(domains.get(), RORARUVA_NAME("class")) < 0) {
        return -1;
      }
    }
    return 0;
  }

  // Files the name into the builder's dictionaries.  The direct operation's
  // result.
  PyObject *File() {
    return Ops(self)->_AddFullyScopedToDicts(self, fully_scoped.get(), domains.get(),
                                             resolved.ObjectOrNone(),
                                             incomplete_reason.ObjectOrNone(), 1);
  }

 private:
  // Walks every entry.  1 when the entries ran out, 0 when a global or
  // nonlocal declaration ended the scan, -1 with the exception set.
  int ScanEntries(InfoIterScan &iter) {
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

      const PyRef match_loc = PyRef::steal(is_def_ops->_IsDefinedProcessCurrentMatch(
          is_def.get(), iter.get(), for_loc.get(), &loop_data));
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

  // A definition match: remember where the name is bound.
  int OnDefinitionMatch(char kind, PyObject *match_loc) {
    if (loop_data.last_was_set_in_pyi) {
      if (!other_loc) other_loc = PyRef::borrow(match_loc);
      if (!pyi_fully_scoped) {
        pyi_fully_scoped = PyRef::steal(contract.FullyScopedName(match_loc, for_scope.get(), name));
        if (!pyi_fully_scoped) return -1;
      }
    } else if (!fully_scoped) {
      fully_scoped = PyRef::steal(contract.FullyScopedName(match_loc, for_scope.get(), name));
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
    const PyRef ibytes = PyRef::steal(ops->GetCurrentInfoBytes(iter.get()));
    if (!ibytes || ExpectBytes(ibytes.get()) < 0) return -1;
    const PyRef loc = PyRef::steal(ops->GetCurrentLocation(iter.get()));
    if (!loc) return -1;
    const PyRef scope = PyRef::steal(ops->GetCurrentScope(iter.get()));
    if (!scope) return -1;
    const auto eng = EngineFor(self, "_SingleResolvedInfo");
    if (!eng) return -1;
    const ct::SingleResolvedInfoOptArgs opt{1, Py_None};
    const PyRef single_r = PyRef::steal(
        Ops(eng)->_SingleResolvedInfo(eng.get(), ibytes.get(), loc.get(), scope.get(), &opt));
    if (!single_r) return -1;

    if (info_iter->fLeafIsInstance && IsDefKind(kind)) {
      const int is_prop = CallMethodTruth(engine.get(), RORARUVA_NAME("_AddResolvedsForProperty"),
                                          resolved.get(), single_r.get(), ctx);
      if (is_prop < 0) return -1;
      if (is_prop) {
        is_property = true;
        hint_or_property_seen = true;
        return 0;
      }
    }
    if (kind == *contract.kTypedLiteralKind) {
      const PyRef literals = PyRef::steal(GetAttr(engine.get(), RORARUVA_NAME("_fLiteralSupport")));
      if (!literals) return -1;
      const PyRef ignored = PyRef::steal(CallMethod(
          literals.get(), RORARUVA_NAME("_AddResolvedsForLiteralSingle"), resolved.get(),
          single_r.get(), ctx));
      return ignored ? 0 : -1;
    }
    return PySet_Add(resolved.get(), single_r.get());
  }

  // Runs the engine's resolution of the name in a resolution sub-context of
  // `context`; fills *records and `incomplete_reason`.  0, or -1 with the
  // exception set; the sub-context is finished on every way out.
  int ResolveName(Borrowed<CInferContextObject> context, PyRef *records) {
    const ct::SubContextOptArgs sub_opt{1, 1};
    PyRef made = PyRef::steal(Ops(context)->SubContext(context.get(), &sub_opt));
    if (!made) return -1;
    if (ExpectInstance(made.get(), contract.CInferContext) < 0) return -1;
    ResolveContext resolve_ctx(std::move(made).As<CInferContextObject>());

    if (ExpectInstance(fully_scoped.get(), contract.CFullyScopedName) < 0) return -1;
    const auto eng = EngineFor(self, "Resolve");
    if (!eng) return -1;
    const ct::ResolveOptArgs opt{1, resolve_ctx.object()};
    *records = PyRef::steal(Ops(eng)->Resolve(eng.get(), fully_scoped.get(), &opt));
    if (!*records) return -1;
    if (resolve_ctx.IsNone()) {
      RaiseNoneAttribute("fReasonIncomplete");
      return -1;
    }
    incomplete_reason = HeldField(resolve_ctx.get()->fReasonIncomplete);
    return resolve_ctx.Finish();
  }
};

}  // namespace

PyObject *MaybeAddSingleName(CCompletionsBuilderObject *self, CScopeInfoIterObject *info_iter,
                             CScopeInfoObject *info, PyObject *name, PyObject *compound_ibytes,
                             PyObject *inst_names, PyObject *scope, PyObject *imported,
                             PyObject *from_base_cls, CInferContextObject *ctx, int) {
  SingleName single{self, info_iter, info, name, AsObject(ctx)};
  const PyRef filter = single.Begin();
  if (!filter) return nullptr;
  const int ran = single.Scan(compound_ibytes, scope, filter.get());
  if (ran <= 0) {
    if (ran < 0) return nullptr;
    Py_RETURN_FALSE;  // declared global or nonlocal here
  }
  const int offered = single.ChooseRecord();
  if (offered <= 0) {
    if (offered < 0) return nullptr;
    Py_RETURN_FALSE;
  }
  const int inst = PyObject_IsTrue(inst_names);
  if (inst < 0 || single.StartDomains(inst != 0) < 0 || single.ResolveIfNeeded() < 0 ||
      single.AddDomainWords(imported, from_base_cls, inst != 0) < 0) {
    return nullptr;
  }
  return single.File();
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
