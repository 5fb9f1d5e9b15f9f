"""The tests' shared vocabulary: engine scenes that fill a CInferenceEngine's
registry by hand, the sibling layer's counters and fault switch, and the two
forms (interpreter method, direct operation) of the module's operations.

    scene = Scene()
    m = scene.module("/p/m.py", {"f": ib(":s", ":ff(a,b=)"), "x": ib(":s1")},
                     stub_names={"y": ib(":hint")})
    scene.cls("/p/m.py", "C", {"meth": ib(":s", ":mmeth(self,x)")},
              inst_names={"attr": ib(":s1")}, bases=["B"])
    scene.builtins({"len": ib(":s", ":flen(obj)")})
    f = scene.record(m, ":ff(a,b=)")                # a CSingleResolvedInfo
    scene.resolve(m, "", "x", [scene.instance_record("<builtins>/builtins.py", "int")])
    ctx = scene.ctx()

Info bytes follow the engine vocabulary: entries ":" + kind + payload (or
"=" + expression) joined by b"\n"; `at(path, ...)` marks entries that live
in another file.  Name tables may give info bytes as str or bytes; the scene
registers new dicts (read them back from a record's type_equivs to change
them later).  Paths are made canonical through the engine's location cache,
so `scene.loc(path)` is the very object the iterators report.

The counters and the fault switch of `roraruva._siblingcontrol`:

    fault = run_with_fault(lambda: builder.Build(resolved, None), 3)  # InjectedFault or None
    check_protocol_finished()          # every iterator and resolution context finished
    fail_at(1, KeyError)               # the next sibling call, counted from now, raises

Tables of cases that hold for an interpreter method and for its direct
operation take the `form` fixture (conftest.py): `form.find(finder, info,
False, ctx)` runs once through each form in FORMS.
"""

import _isdefinedprobe as probe

from roraruva import _siblingcontrol, inferencectx, inferenceengine, symbolinfo


def _bytes(text):
    return text.encode() if isinstance(text, str) else bytes(text)


def _table(names):
    """A new name table; str info bytes become bytes, other values stay as
    given (None included, for tests of hostile tables)."""
    return {name: _bytes(v) if isinstance(v, str) else v for name, v in names.items()}


def ib(*entries):
    """Compound info bytes: the entries (str or bytes) joined by b"\\n"."""
    return b"\n".join(_bytes(e) for e in entries)


def at(path, *entries):
    """Entries that live at `path` (typically a stub), as one compound piece."""
    marker = b"@" + _bytes(path) + b"\t"
    return b"\n".join(marker + _bytes(e) for e in entries)


def stub_path(path):
    """The stub file beside a source file: "/p/m.py" -> "/p/m.pyi"."""
    return path + "i" if path.endswith(".py") else path + ".pyi"


def record_of(engine, path, entry, scope=""):
    """The CSingleResolvedInfo of one entry found at `path`, made directly: its
    location is `path`'s even for a module entry (the engine's
    _SingleResolvedInfo, `Scene.record`, gives a module entry the module's own
    location)."""
    kind = entry[1] if entry.startswith(":") else "="
    loc = engine._fLocCache.GetLocation(path)
    return symbolinfo.CSingleResolvedInfo(loc, ord(kind), _bytes(entry), scope)


def type_name(cls):
    """A class's dotted name, as the module's type errors print it."""
    return f"{cls.__module__}.{cls.__qualname__}"


class Scene:
    """An engine and the few calls that fill its registry."""

    def __init__(self, engine=None):
        self.engine = engine if engine is not None else inferenceengine.CInferenceEngine()
        self.cache = self.engine._fLocCache

    # ---- locations and small records -----------------------------------------

    def loc(self, path):
        """The canonical location object for a path."""
        return self.cache.GetLocation(path)

    @property
    def builtin_loc(self):
        if self.cache.fBuiltinLoc is None:
            self.cache._ComputeBuiltinLoc()
        return self.cache.fBuiltinLoc

    def fs(self, path, scope, name):
        """A CFullyScopedName at the canonical location of `path`."""
        return symbolinfo.FullyScopedName(self.loc(path), scope, name)

    def ctx(self, **options):
        """A CInferContext of this engine (options: out_of_time, isolated, ...)."""
        return inferencectx.CInferContext(self.engine, **options)

    # ---- scopes -----------------------------------------------------------

    def module(self, path, names=None, *, stub_names=None, **options):
        """A module scope ("") at `path`; `stub_names` are entries that live in
        the module's stub and are appended (with markers) to the names' info
        bytes.  Other options as AddScope.  Returns the canonical location."""
        return self._scope(path, "", names, stub_names, options)

    def cls(self, path, scope, names=None, *, inst_names=None, bases=(), stub_names=None, **options):
        """A class scope.  `inst_names` are the names bound on instances; each
        base is a scope name at the same path or a (path, scope) pair."""
        bases = [(path, b) if isinstance(b, str) else b for b in bases]
        inst_type_equivs = None if inst_names is None else _table(inst_names)
        return self._scope(path, scope, names, stub_names,
                           dict(options, is_class=True, bases=bases, inst_type_equivs=inst_type_equivs))

    def func(self, path, scope, names=None, *, stub_names=None, **options):
        """A function scope (GetIsDef answers True for it)."""
        return self._scope(path, scope, names, stub_names, dict(options, is_def=True))

    def builtins(self, names=None, **options):
        """The builtins module record, at the location cache's builtin location."""
        return self._scope(self.builtin_loc, "", names, None, options)

    def _scope(self, path, scope, names, stub_names, options):
        type_equivs = _table(names or {})
        for name, entries in (stub_names or {}).items():
            stubbed = at(stub_path(path), *_bytes(entries).split(b"\n"))
            type_equivs[name] = type_equivs[name] + b"\n" + stubbed if name in type_equivs else stubbed
        return self.engine.AddScope(path, scope, type_equivs=type_equivs, **options)

    # ---- resolved records and engine answers --------------------------------

    def record(self, path, entry, scope=""):
        """The CSingleResolvedInfo the engine makes from one entry at `path`
        (a module entry gets the module's own location)."""
        return self.engine._SingleResolvedInfo(_bytes(entry), self.loc(path), scope)

    def module_record(self, path):
        return self.record(path, ":M" + path)

    def class_record(self, path, name, bases="", scope=""):
        return self.record(path, f":c{name}({bases})", scope)

    def instance_record(self, path, class_scope, scope=""):
        return self.record(path, ":I" + class_scope, scope)

    def resolve(self, path, scope, name, records, incomplete_reason=None):
        """What Resolve answers for (path, scope, name)."""
        self.engine.AddResolve(path, scope, name, records, incomplete_reason)

    def prop(self, method_record, value_records):
        """Makes a method record a property whose values are `value_records`."""
        self.engine.AddProperty(method_record, value_records)

    def definition(self, path, entry, scope="", also=()):
        """A function, method or class record at `path`, registered as its own
        definition for keyword-argument completion, together with `also`:
        (path, entry) pairs of further definitions (overloads, stub twins).
        Returns the record."""
        single = self.record(path, entry, scope)
        others = [self.record(p, e, scope) for p, e in also]
        self.engine.AddDefinitions(path, single.GetDefinedScopeName(), [single] + others)
        return single

    def special(self, record, fully_scoped, domains):
        """A completion the special-cased types support files for `record`."""
        self.engine._fSpecialCasedTypesSupport.AddEntry(record, fully_scoped, domains)


# ---- the sibling layer's counters and fault switch --------------------------------


class InjectedFault(Exception):
    """What a fault sweep makes the chosen sibling call raise."""


def counters():
    """The sibling layer's counters since the last reset (calls, info-bytes
    iterators, contexts)."""
    return _siblingcontrol.counters()


def check_iterators_finished():
    counts = counters()
    assert counts["iters_opened"] == counts["iters_finished"], counts


def check_protocol_finished():
    """Every info-bytes iterator and every resolution context opened since the
    last reset was finished."""
    counts = counters()
    assert counts["iters_opened"] == counts["iters_finished"], counts
    assert counts["resolve_contexts_made"] == counts["resolve_contexts_finished"], counts


def fail_at(n, exc_type=RuntimeError):
    """Makes the n-th sibling call counted from now raise `exc_type` (the
    counters start again from zero).  The autouse `siblings` fixture switches
    the fault off after the test."""
    _siblingcontrol.reset()
    _siblingcontrol.fail_at(n, exc_type)


def fail_next_call(exc_type=RuntimeError):
    """Makes the next sibling call raise `exc_type`, the counters kept."""
    _siblingcontrol.fail_at(counters()["calls"] + 1, exc_type)


def run_with_fault(call, n, exc_type=InjectedFault):
    """Runs `call()` with the counters from zero and sibling call `n` raising
    `exc_type` (0: none); the fault is switched off afterwards.  Returns the
    fault raised, or None when the call completed."""
    _siblingcontrol.reset()
    if n:
        _siblingcontrol.fail_at(n, exc_type)
    try:
        call()
    except exc_type as exc:
        return exc
    finally:
        _siblingcontrol.clear_fault()
    return None


def calls_made(call):
    """The number of sibling calls `call()` makes, run once without a fault."""
    assert run_with_fault(call, 0) is None
    return counters()["calls"]


# ---- the two forms of an operation -------------------------------------------------
# The operations that are both an interpreter method and an entry of the class's
# table of direct operations (the form other engine modules call, reached here
# through _isdefinedprobe).  Truth results read as bool in both forms.


class InterpreterForm:
    name = "interpreter"

    def find(self, finder, info, inst_names, ctx):
        return finder.Find(info, inst_names, ctx)

    def finder_single_name(self, finder, info, name, compound_ibytes, scope, ctx):
        return finder._MaybeAddSingleName(info, name, compound_ibytes, scope, ctx)

    def is_from_future_import_name(self, finder, ibytes):
        return finder._IsFromFutureImportName(ibytes)

    def build(self, builder, resolved, ctx):
        return builder.Build(resolved, ctx)

    def find_invocation_keyword_args(self, builder, reduced, ctx):
        return builder._FindInvocationKeywordArgs(reduced, ctx)

    def add_fully_scoped_to_dicts(self, builder, fully_scoped, domains, resolved, reason):
        return builder._AddFullyScopedToDicts(fully_scoped, domains, resolved, reason)

    def add_to_domains(self, builder, domains, resolved):
        return builder._AddToDomainsFromSingleNameResolved(domains, resolved)


class DirectForm:
    name = "direct"

    def find(self, finder, info, inst_names, ctx):
        return probe.finder_find(finder, info, inst_names, ctx)

    def finder_single_name(self, finder, info, name, compound_ibytes, scope, ctx):
        return probe.finder_maybe_add_single_name(finder, info, name, compound_ibytes, scope, ctx)

    def is_from_future_import_name(self, finder, ibytes):
        return bool(probe.finder_is_from_future_import_name(finder, ibytes))

    def build(self, builder, resolved, ctx):
        return probe.builder_build(builder, resolved, ctx)

    def find_invocation_keyword_args(self, builder, reduced, ctx):
        return probe.builder_find_invocation_keyword_args(builder, reduced, ctx)

    def add_fully_scoped_to_dicts(self, builder, fully_scoped, domains, resolved, reason):
        return probe.builder_add_fully_scoped_to_dicts(builder, fully_scoped, domains, resolved,
                                                       reason)

    def add_to_domains(self, builder, domains, resolved):
        return probe.builder_add_to_domains(builder, domains, resolved)


FORMS = (InterpreterForm(), DirectForm())
