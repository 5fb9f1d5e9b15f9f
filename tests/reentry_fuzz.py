"""A derandomised re-entrancy fuzzer for the module and the sibling layer.

Each case builds a stage (an engine subclass with a filled registry, scope
records, iterators, contexts, a builder, a finder and hostile objects) from
a seeded generator, then makes one top-level call: Build, Find, the
is-defined scan, another builder or finder operation, a published helper,
the state protocol or a signal catcher.  Every interpreter-visible hook that
call reaches runs `hook(name)`:

* the engine subclass's methods, its typing and literal supports, the
  location cache's compute hook, the clock, the logger's sink;
* names, scopes and locations that are str subclasses with their own
  __hash__ and __eq__ / __ne__, hashing like the plain names they are looked
  up with, so that tables compare them;
* duck-typed resolved records and fully scoped names, domain sequences,
  resolved iterables, per-kind name collectors, integers, lengths and truth
  values of arguments, isolation reasons and signal names;
* the finder subclass's redefinitions and its `__dict__`.

At random the hook then does one mid-call action: re-running __init__ or
__setstate__ on an object involved in the call, mutating a dict, set or
list the call may be walking, deleting an attribute, collecting garbage,
raising, or calling into the module again.  Comparisons also answer
NotImplemented at random.  After each call the invariants are checked: the
call completed or raised an ordinary exception (never SystemError), and
every info-bytes iterator and resolution context it opened was finished.
A crash or a sanitizer report ends the process; the refleak gate repeats a
fixed set of cases and watches the reference counts."""

import copy
import gc
import random
import time
from collections import Counter

import _isdefinedprobe as probe

import roraruva.completionsbuilder as cb
from kernlib.destroyable import CDestroyable
from roraruva import _fastaccess, _siblingcontrol, pgeninspect
from roraruva._fastaccess import CLogger, CNonNestedSearch
from roraruva.inferencectx import CInferContext
from roraruva.inferenceengine import CInferenceEngine
from roraruva.inferenceiterators import CScopeInfoIter
from roraruva.pgeninspect import CNode
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey
from roraruva.symbolinfo import CKindFilter, CLocationCache, CSingleResolvedInfo, FullyScopedName
from scene import at, counters, ib

SRC = "/p/m.py"
STUB = "/p/m.pyi"
OTHER = "/p/other.py"

ACTIONS = ("reinit", "mutate", "delete", "collect", "raise", "reenter")


class Injected(Exception):
    """What a hook raises when the fuzzer picks the "raise" action."""


# The running fuzz case; hooks do nothing outside one.
_case = None


def hook(name, subject=None):
    """Runs the fuzzer at hook `name`; `subject` is the hostile object whose
    hook it is (its owner, if it has one, is a likely target)."""
    if _case is not None:
        _case.at(name, subject)


def answer(value):
    """A comparison's answer, or at random NotImplemented (the interpreter
    then tries the reflected comparison)."""
    return _case.answer(value) if _case is not None else value


# ---- hostile objects -------------------------------------------------------------


class Name(str):
    """A name, scope or location text whose hash and comparisons are hooks.
    It hashes like the plain text `like` (its own by default), so that a
    table holding it compares it with a lookup of that text.  `owner` is the
    object that alone holds it, if any: re-initialising the owner from one
    of its hooks releases it mid-call (the reference back to the owner does
    not keep the Name alive; the collector frees the pair otherwise)."""

    def __new__(cls, text, like=None, owner=None):
        self = super().__new__(cls, text)
        self.like = str(text) if like is None else like
        self.owner = owner
        return self

    def __hash__(self):
        hook("Name.__hash__", self)
        return hash(self.like)

    def __eq__(self, other):
        hook("Name.__eq__", self)
        return answer(str.__eq__(self, other))

    def __ne__(self, other):
        hook("Name.__ne__", self)
        return answer(str.__ne__(self, other))

    def __len__(self):
        hook("Name.__len__", self)
        return str.__len__(self)

    def __repr__(self):
        hook("Name.__repr__", self)
        return str.__repr__(self)


def owned(value, owner):
    """A copy of `value` that `owner` is to hold alone: a Name for a text,
    with its owner set; a table copied with its Name keys owned too."""
    if isinstance(value, str):
        return Name(str(value), getattr(value, "like", None), owner)
    if isinstance(value, dict):
        return {owned(k, owner) if isinstance(k, Name) else k: v for k, v in value.items()}
    if isinstance(value, (set, frozenset, tuple, list)):
        return [owned(k, owner) if isinstance(k, Name) else k for k in value]
    return value


class Index:
    """An integer argument whose conversion is a hook."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        hook("Index.__index__")
        return self.value


class Truth:
    """A truth value whose test is a hook."""

    def __init__(self, value):
        self.value = value

    def __bool__(self):
        hook("Truth.__bool__")
        return self.value


class Sized:
    """A scope name that only has a length."""

    def __init__(self, size):
        self.size = size

    def __len__(self):
        hook("Sized.__len__")
        return self.size


class Seconds:
    """What the hooked clock answers: converted to float by a hook."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        hook("Seconds.__float__")
        return self.value


class Items:
    """An iterable (domain words, resolved records) whose iteration is a hook."""

    def __init__(self, items):
        self.items = list(items)

    def __iter__(self):
        hook("Items.__iter__")
        for item in list(self.items):
            hook("Items.__next__")
            yield item


class Record:
    """A duck-typed resolved record: every attribute read and its hash and
    comparisons are hooks.  Its attributes can be deleted."""

    def __init__(self, kind, ibytes, loc=SRC, scope="", **answers):
        self.kind, self.ibytes, self.loc, self.scope = ord(kind), ibytes, loc, scope
        self.answers = answers

    def __getattribute__(self, name):
        if not name.startswith("__"):
            hook("Record.attribute")
        return object.__getattribute__(self, name)

    def __getattr__(self, name):
        # The tests and accessors a record answers: IsModule(), ..., from
        # `answers`, None when absent.
        answers = object.__getattribute__(self, "__dict__").get("answers", {})
        return lambda: answers.get(name)

    def __hash__(self):
        hook("Record.__hash__")
        return 1  # every record collides: sets compare them

    def __eq__(self, other):
        hook("Record.__eq__")
        return answer(self is other)


class FullyScopedLike:
    """A fully scoped name read through its `name` attribute (special-cased
    completions, direct calls): the read is a hook."""

    def __init__(self, name):
        self._name = name

    @property
    def name(self):
        hook("FullyScopedLike.name")
        return self._name


class Collector:
    """What a finder's per-kind list may hold instead of a set: its `add` is
    a hook."""

    def __init__(self):
        self.names = set()

    def add(self, name):
        hook("Collector.add")
        self.names.add(name)


class ResolvedSet(set):
    """A set subclass with its own iteration (walked through it)."""

    def __iter__(self):
        hook("ResolvedSet.__iter__")
        return iter(list(set.__iter__(self)))


class HookedEngine(CInferenceEngine):
    """The engine's methods reached by attribute lookup are hooks."""

    def ScopeInfoIter(self, *args, **kwargs):
        hook("engine.ScopeInfoIter")
        it = super().ScopeInfoIter(*args, **kwargs)
        if _case is not None and it is not None:
            _case.stage.involve_iterator(it)
        return it

    def GetIsDef(self, *args):
        hook("engine.GetIsDef")
        return super().GetIsDef(*args)

    def _AddResolvedsForProperty(self, *args):
        hook("engine._AddResolvedsForProperty")
        return super()._AddResolvedsForProperty(*args)


class HookedTyping:
    """The engine's typing support: every definition of a callee."""

    def __init__(self, definitions):
        self.definitions = definitions

    def _FindAllClsOrDefSingles(self, loc, scope_name, kind, ctx):
        hook("typing._FindAllClsOrDefSingles")
        return list(self.definitions.get(scope_name, ()))


class HookedLiterals:
    """The engine's literal support."""

    def __init__(self, engine=None):
        self.values = {}

    def _AddResolvedsForLiteralSingle(self, resolved, single_r, ctx):
        hook("literals._AddResolvedsForLiteralSingle")
        resolved.update(self.values.get(single_r, (single_r,)))


class HookedFinder(cb.CSingleScopeNameFinder):
    """Every redefinable operation of the finder is a hook, and so is the
    `__dict__` the state protocol reads."""

    def Find(self, info, inst_names, ctx):
        hook("finder.Find")
        return super().Find(info, inst_names, ctx)

    def _MaybeAddSingleName(self, *args):
        hook("finder._MaybeAddSingleName")
        return super()._MaybeAddSingleName(*args)

    def _IsFromFutureImportName(self, ibytes):
        hook("finder._IsFromFutureImportName")
        return super()._IsFromFutureImportName(ibytes)

    def GetNamesForKind(self, kind):
        hook("finder.GetNamesForKind")
        return super().GetNamesForKind(kind)

    @property
    def __dict__(self):
        hook("finder.__dict__")
        return {"extra": 1}


def compute_builtin_loc(cache):
    hook("cache.compute_hook")
    return cache.GetLocation(Name("<builtins>/builtins.py"))


def clock():
    hook("clock")
    return Seconds(time.time())


def log_sink(level, s, args):
    hook("logger.sink")
    return level


# ---- the stage ---------------------------------------------------------------------


class Stage:
    """The objects of one case, and what the actions may do to them."""

    def __init__(self, rng):
        self.rng = rng
        self.cache = CLocationCache(compute_builtin_loc)
        engine = self.engine = HookedEngine(loc_cache=self.cache)
        # Canonical locations, some of them Names (found again through them).
        self.src = self.cache.GetLocation(Name(SRC) if rng.random() < 0.5 else SRC)
        self.other = self.cache.GetLocation(Name(OTHER))
        self.builtins = compute_builtin_loc(self.cache)

        self.records = {}  # entry -> the CSingleResolvedInfo made from it
        for entry, scope in [(":frun(a,b=,*c,d,**e)", ""), (":mmeth(self,x)", "C"),
                             (":cC(B)", ""), (":cB()", ""), (":Lint 3", ""), (":ICls", ""),
                             (":M" + OTHER, ""), (":hC", "")]:
            self.records[entry] = CSingleResolvedInfo(self.src, ord(entry[1]), entry.encode(),
                                                      scope)
        self.duck = [Record("c", b":cC(B)", answers={"GetDefinedScopeName": Name("C")}),
                     Record("I", b":IC", answers={"IsInstance": True,
                                                  "GetClassNameOfInstance": "C"}),
                     Record("M", b":M" + OTHER.encode(), loc=self.other,
                            answers={"IsModule": True}),
                     Record("L", b":Lint 1", answers={"IsLiteral": True}),
                     Record("h", b":hC", answers={"IsTypeHint": True,
                                                  "GetTypeHintBytes": b"C"})]

        # The dicts, sets and lists a call may walk: the name tables given to
        # the registry and the dicts given to builders (their callers hold
        # them); the tables of the objects involved are reached through
        # their fields instead (see TABLE_FIELDS), so that the fuzzer keeps
        # no reference to them that would hide a missing one.
        self.tables = []
        module_names = self.table({
            "run": ib(":s", ":frun(a,b=,*c,d,**e)"),
            "C": ib(":s", ":cC(B)"),
            "B": ib(":s", ":cB()"),
            "value": ib(":s", ":Lint 3"),
            "other": ib(":s", ":iother"),
            "stubbed": ib(at(STUB, ":s"), at(STUB, ":Fx y")),
            "hinted": ib(at(STUB, ":hC"), ":s1"),
            "used": ib(":g"),
            "_private": ib(":s"),
            "__secret": ib(":s"),
            "gone": ib(":G"),
            "future": ib(":F__future__ annotations"),
        })
        engine.AddScope(self.src, "", type_equivs=module_names,
                        domains=self.table({Name("x", like="run"): Items(["function"]),
                                            "C": ("class",)}),
                        filtered_out=[Name("hidden", like="_private")])
        engine.AddScope(self.src, Name("B"), is_class=True,
                        type_equivs=self.table({"base_meth": ib(":s", ":mbase_meth(self)")}))
        engine.AddScope(self.src, "C", is_class=True, bases=[(self.src, "B")],
                        type_equivs=self.table({"meth": ib(":s", ":mmeth(self,x)"),
                                                "prop": ib(":s", ":mprop(self)"),
                                                "attr": ib(":hint")}),
                        inst_type_equivs=self.table({"field": ib(":s1"),
                                                     "_hidden": ib(":s", ":s")}),
                        inst_domains=self.table({Name("y", like="field"): Items(["attrib"])}))
        engine.AddScope(self.src, "run", is_def=True,
                        type_equivs=self.table({"a": ib(":A"), "local": ib(":s")}))
        engine.AddScope(self.other, "", type_equivs=self.table({"helper": ib(":fhelper()")}),
                        from_import_star=True)
        engine.AddScope(self.builtins, "", type_equivs=self.table({"len": ib(":s", ":flen(o)")}))
        engine.AddResolve(self.src, "", "other", [self.records[":M" + OTHER], self.duck[2]],
                          Name("incomplete"))
        engine.AddResolve(self.src, "C", "attr", [self.duck[1]])
        engine.AddProperty(engine._SingleResolvedInfo(b":mprop(self)", self.src, "C"),
                           [self.duck[1]])
        engine._fTypingSupportImpl = HookedTyping({"run": [self.records[":frun(a,b=,*c,d,**e)"]],
                                                   "C.meth": [self.records[":mmeth(self,x)"]]})
        engine._fLiteralSupport = HookedLiterals()
        engine._fSpecialCasedTypesSupport.AddEntry(
            self.duck[0], FullyScopedLike(Name("special")), Items(["special"]))

        self.ctx = CInferContext(engine, isolated=1,
                                 isolation_reasons=self.table({Name("r", like="why"): 1}))
        self.involved = []  # the objects whose __init__ or __setstate__ actions re-run
        self.builder = self.new_builder()
        self.finder = HookedFinder(engine)
        self.support = cb._CIsDefinedSupport(engine, self.cache)
        self.logger = CLogger(log_sink)
        self.search = CNonNestedSearch()
        self.node = CNode(Name("atom"), [CNode("leaf")])
        self.buffer = bytearray("a(\u00e9)'x'".encode())
        for obj in (self.finder, self.support, engine, self.cache, self.ctx, self.logger,
                    self.node, engine._fSpecialCasedTypesSupport, engine._fLiteralSupport):
            self.involve(obj)

    def table(self, container):
        self.tables.append(container)
        return container

    def new_builder(self, **options):
        options.setdefault("visible_from", FullyScopedName(self.src, Name(""), "run"))
        builder = cb.CCompletionsBuilder(self.engine, fully_scoped_dict=self.table({}),
                                         resolved_dict=self.table({}),
                                         incomplete_dict=self.table({}), **options)
        self.involve(builder)
        return builder

    # ---- what the actions reach ------------------------------------------------------

    def involve(self, obj):
        self.involved.append(obj)
        if isinstance(obj, (cb.CCompletionsBuilder, cb.CSingleScopeNameFinder)):
            self.involved.append(Via(obj, "_fIsDefinedSupport"))

    def target(self):
        """An involved object, chosen at random; None when it is gone."""
        entry = self.rng.choice(self.involved)
        return entry.get() if isinstance(entry, Via) else entry

    def involve_iterator(self, it):
        """Takes in an iterator the engine made: its leaf scope and each
        record's fields and tables become values that they alone hold."""
        CScopeInfoIter.__init__(it, it.fRecords, leaf_is_class=it.fLeafIsClass,
                                leaf_is_instance=it.fLeafIsInstance,
                                leaf_scope=owned(it.fLeafScope, it),
                                include_names=it.include_names)
        self.involve(it)
        for index, info in enumerate(it.fRecords):
            if info is None:
                continue
            CScopeInfo.__init__(info, info.key, loc=owned(info.loc, info),
                                for_scope=owned(info.for_scope, info),
                                type_equivs=owned(info.type_equivs, info),
                                inst_type_equivs=owned(info.inst_type_equivs, info),
                                from_import_star=info.from_import_star,
                                domains=owned(info.fDomains, info),
                                inst_domains=owned(info.fInstDomains, info),
                                filtered_out=owned(info.fFilteredOut, info))
            self.involve(Via(it, "fRecords", index))

    def records_iter(self, scope="C", **options):
        return self.engine.ScopeInfoIter(self.src, scope, True, **options)

    def any_record(self):
        it = self.records_iter(self.rng.choice(["", "C", "C()", "run"]))
        return it.fRecords[0] if it is not None else CScopeInfo(CScopeInfoKey(self.src, ""))

    def reinit(self, obj):
        """Re-runs __init__ (or __setstate__, or the base class's __init__)
        on `obj` with arguments drawn from the stage."""
        rng = self.rng
        if obj is None:
            return
        if isinstance(obj, CScopeInfo):
            key = CScopeInfoKey(self.src, rng.choice(["", "C", Name("C"), "C()"]))
            CScopeInfo.__init__(obj, key, loc=owned(rng.choice([self.src, SRC]), obj),
                                for_scope=owned(rng.choice(["", "B", "C"]), obj),
                                type_equivs={"meth": ib(":s", ":mmeth(self)")},
                                domains=rng.choice([None, {Name("z", "meth", obj): ("x",)}]),
                                filtered_out=[Name("q", "meth", obj)])
        elif isinstance(obj, CScopeInfoIter):
            CScopeInfoIter.__init__(obj, [self.any_record(), None],
                                    leaf_is_class=rng.random() < 0.5,
                                    leaf_is_instance=rng.random() < 0.5,
                                    leaf_scope=owned(rng.choice(["C", "B", ""]), obj))
        elif isinstance(obj, (cb.CCompletionsBuilder, cb.CSingleScopeNameFinder)):
            how = rng.randrange(3)
            if how == 0:
                CDestroyable.__init__(obj)
            elif how == 1:
                obj.__setstate__(type(obj)(self.engine).__reduce__()[2])
            elif isinstance(obj, cb.CCompletionsBuilder):
                obj.__init__(self.engine, invocation_keyword_args_only=rng.random() < 0.3)
            else:
                obj.__init__(self.engine)
        elif isinstance(obj, cb._CIsDefinedSupport):
            if rng.random() < 0.5:
                obj.__init__(self.engine, rng.choice([self.cache, CLocationCache()]))
            else:
                obj.__setstate__((self.engine, None, self.cache))
        elif isinstance(obj, CInferenceEngine):
            CInferenceEngine.__init__(obj, loc_cache=self.cache)
        elif isinstance(obj, CInferContext):
            obj.__init__(self.engine, out_of_time=rng.random() < 0.3, isolated=rng.randrange(2),
                         isolation_reasons={Name("s", "why", obj): 2})
        elif isinstance(obj, CNode):
            obj.__init__(Name("other"), [])
        elif isinstance(obj, CLocationCache):
            obj.SetComputeHook(rng.choice([None, compute_builtin_loc]))
        else:
            type(obj).__init__(obj, *([log_sink] if isinstance(obj, CLogger) else []))

    def mutate(self):
        rng = self.rng
        owner = self.target()
        if table_fields(owner) and rng.random() < 0.7:
            table = getattr(owner, rng.choice(table_fields(owner)))
        else:
            table = rng.choice(self.tables)
        if isinstance(table, dict):
            op = rng.randrange(3)
            if op == 0 and table:
                table.pop(rng.choice(list(table)), None)
            elif op == 1:
                table[rng.choice(["added", Name("n", like="run"), "run"])] = ib(":s")
            else:
                table.clear()
        elif isinstance(table, set):
            if rng.random() < 0.5:
                table.add(Name("m", like="field"))
            else:
                table.clear()
        elif isinstance(table, list):
            table.clear()

    def delete(self):
        rng = self.rng
        obj, attr = rng.choice([
            (cb, "symbolinfo"), (cb, "location"), (_fastaccess, "__TimeFunc"),
            (rng.choice(self.duck), rng.choice(["kind", "loc", "ibytes", "answers"])),
            (self.engine, rng.choice(["_fLocCache", "_fLiteralSupport"])),
            (self.engine._fTypingSupportImpl, "definitions"),
            (self.engine.fRegistry, rng.choice(["_properties", "_resolves", "_scopes"])),
            (self.finder, "fNamesUsed"),
        ])
        delattr(obj, attr)


class Via:
    """An involved object reached through a field of another (and an index
    into it) when an action runs, so that the fuzzer itself holds no
    reference to it that would hide a missing one."""

    def __init__(self, owner, field, index=None):
        self.owner, self.field, self.index = owner, field, index

    def get(self):
        value = getattr(self.owner, self.field)
        if self.index is None:
            return value
        return value[self.index] if self.index < len(value) else None


# The fields of the objects involved that hold tables a call may walk.
TABLE_FIELDS = {
    CScopeInfo: ("type_equivs", "inst_type_equivs", "fDomains", "fInstDomains", "fFilteredOut"),
    CScopeInfoIter: ("fRecords",),
    CInferContext: ("_CInferContext__fIsolationReasons",),
    cb.CCompletionsBuilder: ("_fCompletionsDict", "_fOnlyTheseNames", "_fFullyScopedDict",
                             "_fResolvedDict", "_fIncompleteDict",
                             "_CDestroyable__fSignalCatchers"),
    cb.CSingleScopeNameFinder: ("fNamesUsed", "fDefinedNames", "fFromFutureNames",
                                "_fNamesToSkip", "_fNamesForKind",
                                "_CDestroyable__fSignalCatchers"),
    cb._CIsDefinedSupport: ("_fInfoFilterList",),
}


def table_fields(obj):
    return next((fields for cls, fields in TABLE_FIELDS.items() if isinstance(obj, cls)), ())


# ---- the top-level calls --------------------------------------------------------------


def build(stage, rng):
    resolved = {stage.records[":M" + OTHER], stage.records[":cC(B)"], stage.records[":ICls"],
                rng.choice(stage.duck), None}
    builder = stage.builder if rng.random() < 0.5 else stage.new_builder(include_used=True)
    return builder.Build(resolved, rng.choice([stage.ctx, None]))


def build_keyword_args(stage, rng):
    builder = stage.new_builder(invocation_keyword_args_only=True)
    return builder.Build({stage.records[":frun(a,b=,*c,d,**e)"], stage.records[":mmeth(self,x)"]},
                         stage.ctx)


def add_to_completion_names(stage, rng):
    scope = rng.choice(["", "C", "C()", "run"])
    it = stage.records_iter(scope, include_builtins=True)
    return stage.builder._AddToCompletionNames(it if it is not None else [], stage.ctx)


def add_names(stage, rng):
    it = stage.records_iter(rng.choice(["C", "C()"]))
    info = it.fRecords[rng.randrange(len(it.fRecords))] if it is not None else None
    return stage.builder._AddNamesFromInfoBytesDict(it, info, Truth(rng.random() < 0.5),
                                                    Truth(True), rng.random() < 0.5, stage.ctx)


def maybe_add_single_name(stage, rng):
    it = stage.records_iter(rng.choice(["", "C()"]))
    info = it.fRecords[0] if it is not None else stage.any_record()
    name = rng.choice(["run", "value", "stubbed", "hinted", "prop", "field", "other"])
    return stage.builder._MaybeAddSingleName(
        it, info, name, info.GetInfoBytes(name, ib(":s", ":mprop(self)")), Truth(False),
        Name("C"), Truth(rng.random() < 0.5), Truth(rng.random() < 0.5), stage.ctx)


def add_fully_scoped(stage, rng):
    return stage.builder._AddFullyScopedToDicts(
        FullyScopedLike(Name("run")), Items(["function", "x"]),
        ResolvedSet([stage.records[":frun(a,b=,*c,d,**e)"]]), Name("reason"))


def domains_from_resolved(stage, rng):
    resolved = rng.choice([Items(stage.duck), ResolvedSet(stage.duck), frozenset(stage.duck)])
    domains = set()
    stage.builder._AddToDomainsFromSingleNameResolved(domains, resolved)
    return domains


def find_keyword_args(stage, rng):
    return stage.builder._FindInvocationKeywordArgs(
        {stage.records[":frun(a,b=,*c,d,**e)"], stage.records[":mmeth(self,x)"]}, stage.ctx)


def get_scope_iter(stage, rng):
    single_r = rng.choice(stage.duck + list(stage.records.values()))
    return stage.builder._GetScopeIter(single_r, stage.ctx)


def find(stage, rng):
    info = stage.any_record()
    finder = stage.finder
    if rng.random() < 0.3:
        finder.__setstate__((False, False, None, stage.engine, Truth(False), Truth(True),
                             Truth(False), stage.support, [None, Collector()] * 40,
                             stage.table({Name("k", like="run")}), set(), set(), set()))
    if rng.random() < 0.5:
        return probe.finder_find(finder, info, Truth(rng.random() < 0.5), stage.ctx)
    return finder.Find(info, Truth(rng.random() < 0.5), stage.ctx)


def finder_single_name(stage, rng):
    info = stage.any_record()
    name = rng.choice(["run", "future", "gone", "used", "stubbed"])
    return stage.finder._MaybeAddSingleName(info, name, info.GetInfoBytes(name, ib(":s")),
                                            Name("C"), stage.ctx)


def names_for_kinds(stage, rng):
    stage.finder.Find(stage.any_record(), False, stage.ctx)
    return stage.finder.GetNamesForKinds(ord("F"), ord("f"), 300, -1)


def is_defined_scan(stage, rng):
    info = stage.any_record()
    fully_scoped = rng.choice([FullyScopedLike("run"), FullyScopedName(stage.src, "", "run")])
    ibytes = info.GetInfoBytes(rng.choice(["run", "stubbed", "hinted", "gone"]), ib(":s"))
    options = {"include_names": Truth(True), "local_only": rng.random() < 0.5,
               "pyi_only": rng.random() < 0.3}
    return probe.is_defined_in_bytes(stage.support, fully_scoped, ibytes, info, options, stage.ctx)


def published_helper(stage, rng):
    buf = stage.buffer
    calls = [
        lambda: stage.any_record().GetInfoBytes(Name("n", like="run"), None, Truth(False)),
        lambda: stage.ctx._CInferContext__Isolated(Name("w", like="why")),
        lambda: stage.cache.GetBuiltinLoc(),
        lambda: CLocationCache(compute_builtin_loc).GetBuiltinLoc(),
        lambda: CKindFilter(b":s", b":f").KindMatches(Index(ord("s"))),
        lambda: cb.AdjustUtf8Pos(buf, Index(1), Index(rng.randrange(-9, 9)), Index(len(buf) + 2)),
        lambda: cb.Ucs4CharAtUtf8Pos(buf, Index(2), Index(99)),
        lambda: cb.IsAlnumAtUtf8Pos(buf, Index(0), Index(9)),
        lambda: cb.PtrFindByte(buf, Index(99), Index(ord("x")), Index(0)),
        lambda: cb.NextNonNestedUtf8PtrIndex(buf, Index(1), Index(len(buf))),
        lambda: cb.IsTopLevelModuleScope(rng.choice([Sized(0), Name("s")])),
        lambda: cb.OrdAt("abc", Index(1)),
        lambda: cb.DoubleValueForPyIntBits(Index(-1)),
        lambda: cb.OutOfTime(Seconds(0.0)),
        lambda: cb.GetNowTime(),
        lambda: stage.logger.Log1("message %s", (Name("arg"),)),
        lambda: (stage.search.InitWith("a(b)b", b"b", Index(0), Index(5)),
                 stage.search.FindNext()),
        lambda: cb.FinishedWithNode(stage.node),
        lambda: repr(stage.node),
        lambda: repr(stage.any_record()),
    ]
    return rng.choice(calls)()


def state_protocol(stage, rng):
    obj = rng.choice([stage.builder, stage.finder, stage.support])
    if rng.random() < 0.5:
        return copy.copy(obj)
    # The object's own state again, its truth values tested by hooks.
    state = tuple(Truth(item) if isinstance(item, bool) else item for item in obj.__reduce__()[2])
    return obj.__setstate__(state)


def signal_catchers(stage, rng):
    owner = rng.choice([stage.builder, stage.finder])
    for text in ("first", "second"):
        owner._AddSignalCatcher(Name(text, "signal", owner), print)


CALLS = (build, build_keyword_args, add_to_completion_names, add_names, maybe_add_single_name,
         add_fully_scoped, domains_from_resolved, find_keyword_args, get_scope_iter, find,
         finder_single_name, names_for_kinds, is_defined_scan, published_helper, state_protocol,
         signal_catchers)

# Every hook above; a run of the fuzzer must reach each of them.
HOOKS = frozenset({
    "Name.__hash__", "Name.__eq__", "Name.__ne__", "Name.__len__", "Index.__index__",
    "Truth.__bool__", "Sized.__len__", "Seconds.__float__", "Items.__iter__", "Items.__next__",
    "Record.attribute", "Record.__hash__", "Record.__eq__", "FullyScopedLike.name",
    "Collector.add", "ResolvedSet.__iter__", "engine.ScopeInfoIter", "engine.GetIsDef",
    "engine._AddResolvedsForProperty", "typing._FindAllClsOrDefSingles",
    "literals._AddResolvedsForLiteralSingle", "finder.Find", "finder._MaybeAddSingleName",
    "finder._IsFromFutureImportName", "finder.GetNamesForKind", "finder.__dict__",
    "Name.__repr__", "cache.compute_hook", "clock", "logger.sink",
})


# ---- running cases --------------------------------------------------------------------


class Case:
    """One seeded case: the stage, the call, and the hooks' actions."""

    RATE = 0.12         # chance that a hook acts
    NOT_IMPLEMENTED = 0.1
    MAX_DEPTH = 2       # re-entrant calls within re-entrant calls

    def __init__(self, seed, stats):
        self.rng = random.Random(seed)
        self.stats = stats
        self.acting = False
        self.depth = 0
        self.call = CALLS[seed % len(CALLS)]
        self.stage = None

    def at(self, name, subject):
        self.stats.hooks[name] += 1
        if self.acting or self.stage is None or self.rng.random() >= self.RATE:
            return
        action = self.rng.choice(ACTIONS)
        self.stats.actions[action] += 1
        if action == "raise":
            raise Injected(name)
        self.acting = True
        try:
            self.act(action, subject)
        except Exception:
            pass  # an action's own failure is not the call's outcome
        finally:
            self.acting = False

    def act(self, action, subject):
        stage = self.stage
        if action == "reinit":
            owner = getattr(subject, "owner", None)
            if owner is None or self.rng.random() < 0.3:
                owner = stage.target()
            stage.reinit(owner)
        elif action == "mutate":
            stage.mutate()
        elif action == "delete":
            stage.delete()
        elif action == "collect":
            gc.collect()
        elif action == "reenter" and self.depth < self.MAX_DEPTH:
            self.depth += 1
            self.acting = False
            try:
                self.stats.calls += 1
                self.rng.choice(CALLS)(stage, self.rng)
            finally:
                self.depth -= 1

    def answer(self, value):
        if value is not NotImplemented and self.rng.random() < self.NOT_IMPLEMENTED:
            return NotImplemented
        return value

    def run(self):
        global _case
        saved = {"symbolinfo": cb.symbolinfo, "location": cb.location}
        saved_clock = _fastaccess.GetTimeFunc()
        _siblingcontrol.reset()
        _case = self
        try:
            self.stage = Stage(self.rng)
            _fastaccess.SetTimeFunc(clock)
            outcome = None
            try:
                self.stats.calls += 1
                self.call(self.stage, self.rng)
            except Exception as e:  # the call may fail; how is checked below
                outcome = e
        finally:
            _case = None
            for name, value in saved.items():
                setattr(cb, name, value)
            _fastaccess.SetTimeFunc(saved_clock)
            pgeninspect.ResetFinishedCalls()
        self.stage = None
        self.check(outcome)
        return outcome

    def check(self, outcome):
        if isinstance(outcome, SystemError):
            raise AssertionError(f"{self.call.__name__}: {outcome!r}") from outcome
        counts = counters()
        finished = (counts["iters_opened"] == counts["iters_finished"] and
                    counts["resolve_contexts_made"] == counts["resolve_contexts_finished"])
        assert finished, (self.call.__name__, counts)
        self.stats.outcomes["raised" if outcome is not None else "completed"] += 1


class Stats:
    def __init__(self):
        self.hooks = Counter()
        self.actions = Counter()
        self.outcomes = Counter()
        self.calls = 0
        self.cases = 0


def run_cases(seeds, stats=None):
    stats = stats if stats is not None else Stats()
    for seed in seeds:
        Case(seed, stats).run()
        stats.cases += 1
    return stats


def run_for(seconds, min_cases, first_seed=0):
    """Cases from `first_seed` on, at least `min_cases`, then until `seconds`
    have passed."""
    stats = Stats()
    deadline = time.monotonic() + seconds
    seed = first_seed
    while stats.cases < min_cases or time.monotonic() < deadline:
        run_cases([seed], stats)
        seed += 1
    return stats


def main(argv):
    """python reentry_fuzz.py [SECONDS [FIRST_SEED]]: runs the fuzzer and
    prints its figures as JSON (hooks, actions, calls, outcomes)."""
    import json
    seconds = float(argv[1]) if len(argv) > 1 else 10.0
    first_seed = int(argv[2]) if len(argv) > 2 else 0
    stats = run_for(seconds, min_cases=MIN_CASES, first_seed=first_seed)
    print(json.dumps({"cases": stats.cases, "calls": stats.calls, "outcomes": stats.outcomes,
                      "actions": stats.actions, "hooks": stats.hooks}, sort_keys=True))


# Enough cases that every call is made many times, whatever the time bound.
MIN_CASES = len(CALLS) * 20

if __name__ == "__main__":
    import sys
    main(sys.argv)
