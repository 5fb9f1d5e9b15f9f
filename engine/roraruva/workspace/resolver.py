"""The engine's `Resolve` for real code.

What a name or an expression stands for, as resolved-symbol records:
imports (absolute, relative, `as`, submodules), instances from calls,
literals and displays as typed literals, annotations as instances of their
class, `self` and `cls`, attribute chains through modules, classes and
instances, calls through their return annotation or simple `return`
statements, and properties; typing's class-making forms through
`typingforms.py`.  Where the answer cannot be decided (dynamic
attributes, unknown calls, recursion, an exhausted time budget) the
resolver answers what it has and says why in the incomplete reason.  Its
one guess is an unannotated parameter's type, from its default or its
call sites (`paraminference.py`), and that answer says so.

`Resolver` resolves a name bound in a scope, from the scope's entries;
the expressions those entries hold are evaluated by `expressions.py`,
annotations by `typeannotations.py`, and a class's bases and order by
`classbases.py`, all made in its constructor.

Answers are cached per (location, scope, name) together with the modules
they read, so that a file that changes drops exactly the answers that
depended on it.
"""

from __future__ import annotations

import time
from collections.abc import Callable
from typing import Any

from roraruva import symbolinfo

from . import flow, generics, paraminference, readflow, typingforms
from .access import Access
from .classbases import ClassBases, ClassOrder
from .expressions import Expressions
from .loaded import Layer, LoadedModule, Location
from .model import CLASS, FUNCTION, LAMBDA, MODULE, Scope
from .records import DEF_KINDS, K_INSTANCE, Record, binds, has_other, instance_of, literal_at, module_record_at
from .store import ModuleStore
from .typeannotations import AnnotationTypes
from .valuescope import value_scope
from .view import ModuleView

_MAX_DEPTH = 40

# A kept answer: the records, the reason it is incomplete, the modules it read.
Answer = tuple[frozenset[Record], "str | None", frozenset[Location]]


class _Frame:
    """One name being resolved: the modules read, the reasons met, and how far
    up the stack a cycle it ran into reaches (its own depth when none)."""

    __slots__ = ("deps", "reasons", "cycle_to", "met_cycle")

    def __init__(self) -> None:
        self.deps: set[Location] = set()
        self.reasons: list[str] = []
        self.cycle_to = 1 << 30
        self.met_cycle = False


class Resolver:
    """Resolution over the store's modules, as the view presents them."""

    def __init__(self, store: ModuleStore, view: ModuleView, budget: float = 0.5, *,
                 on_missing: Callable[[str], None] | None = None):
        self.store = store
        self.view = view
        self.budget = budget
        self.cache: dict[tuple[Location, str, str], Answer] = {}
        self.dependents: dict[Location, set[tuple[Location, str, str]]] = {}
        self.active: dict[tuple[Location, str, str], int] = {}  # key being resolved -> its depth in `frames`
        self.frames: list[_Frame] = []
        self.deadline = float("inf")
        self.root_ctx: Any = None
        self.timed_out = False
        # Told the name of each module a user's import names and the search
        # path has not (the workspace passes it on).
        self.on_missing = on_missing
        # Hook (access): what objects, superproxy and overloads ask of the resolver.
        self.access = Access(self)
        self.expressions = Expressions(self, store, view)
        self.types = AnnotationTypes(self, self.expressions, store)
        self.bases = ClassBases(self, self.expressions, store)
        # `out_of_time` is looked up at each use, so that a stand-in set on
        # the resolver is what the class orders ask.
        self.order = ClassOrder(store, self.bases.class_bases, lambda: self.out_of_time())
        store.when_dropped(self.forget)
        # What callers ask of the parts, under the names they always had.
        self.evaluate = self.expressions.evaluate
        self.eval_node = self.expressions.eval_node
        self.attribute = self.expressions.attribute
        self.class_attribute = self.expressions.class_attribute
        self.call = self.expressions.call
        self.bind_self = self.expressions.bind_self
        self.evaluate_type = self.types.evaluate_type
        self.class_bases = self.bases.class_bases
        # Flow: where the plain names being evaluated are read (readflow.py).
        self.read_point: readflow.ReadPoint | None = None
        # Generic arguments of instances, the type variables of the
        # annotation being read, a comprehension's targets (generics.py).
        self.args_table = generics.ArgsTable()
        self.type_subst: tuple[int, dict[str, frozenset[Record]]] | None = None
        self.comprehension_values: tuple[int, dict[str, set[Record]]] | None = None

    # ---- requests, budget and cache ------------------------------------------------

    def start_request(self, ctx: Any = None, budget: float | None = None) -> None:
        # Time spent loading modules does not count against the budget: a
        # first request that loads the standard library's stubs still gets
        # its full time for resolution.
        self.deadline = time.perf_counter() - self.store.load_seconds + (
            self.budget if budget is None else budget)
        self.root_ctx = ctx
        self.timed_out = False

    def forget(self, loc: Location) -> None:
        """Drops every answer that read the module at `loc`, and the bases of
        every class that it defines or that derive from one of its classes."""
        for key in self.dependents.pop(loc, ()):
            self.cache.pop(key, None)
        self.bases.forget(loc)

    def _out_of_time(self) -> bool:
        if self.timed_out:
            return True
        if time.perf_counter() - self.store.load_seconds > self.deadline:
            self.timed_out = True
            if self.root_ctx is not None:
                self.root_ctx.fOutOfTime = True
            return True
        return False

    def out_of_time(self) -> bool:
        """Whether the request's time is spent (for work outside `Resolve`
        that the budget bounds too, such as class orders): the request's
        context then says so, and the name being resolved, if any, notes
        the reason."""
        if self._out_of_time():
            self.note("out of time")
            return True
        return False

    def note(self, reason: str) -> None:
        """Notes why the name being resolved is incomplete."""
        if self.frames:
            self.frames[-1].reasons.append(reason)

    def _missing(self, module: LoadedModule, name: str) -> None:
        """Tells `on_missing` of an import the search path has not, made
        by one of the user's modules (a library's optional imports are its
        own business)."""
        if self.on_missing is not None and not module.is_library:
            self.on_missing(name)

    def depend(self, loc: Location) -> None:
        """Notes that the name being resolved read the module at `loc`."""
        if self.frames:
            self.frames[-1].deps.add(loc)

    # ---- records ------------------------------------------------------------------------

    def module_record(self, module: LoadedModule) -> Record:
        return module_record_at(module.loc)

    @staticmethod
    def module_record_at(loc: Location) -> Record:
        return module_record_at(loc)

    @staticmethod
    def instance_of(class_record: Record) -> Record:
        return instance_of(class_record)

    def literal(self, type_name: str, text: bytes | None = None) -> Record:
        return literal_at(self.store.builtins_loc, type_name, text)

    # ---- the engine's Resolve --------------------------------------------------------------

    def resolve_fully_scoped(self, fully_scoped: symbolinfo.CFullyScopedName, ctx: Any) -> tuple[set[Record], str | None]:
        module = self.store.module_at(fully_scoped.loc)
        if module is None:
            return set(), "module not loaded"
        records, reason = self.resolve_name(module, fully_scoped.scope, fully_scoped.name)
        if module.loc is not fully_scoped.loc:
            # Named through the stub's location: keep the answer under that
            # name as well, so the next request finds it at once.
            key = (module.loc, fully_scoped.scope, fully_scoped.name)
            cached = self.cache.get(key)
            if cached is not None:
                alias = (fully_scoped.loc, fully_scoped.scope, fully_scoped.name)
                self.cache[alias] = cached
                for loc in cached[2]:
                    self.dependents.setdefault(loc, set()).add(alias)
        return set(records), reason

    def returns(self, module: LoadedModule, function_scope: str, ctx: Any = None) -> tuple[frozenset[Record], str | None]:
        return self.resolve_name(module, function_scope, "return")

    def resolve_name(self, module: LoadedModule, scope_name: str, name: str,
                     sites: frozenset[tuple[int, int]] | None = None) -> tuple[frozenset[Record], str | None]:
        """What `name` bound in scope `scope_name` of `module` stands for:
        through the bindings at `sites` (flow: those that reach a read),
        else those standing at the scope's end."""
        key: Any = (module.loc, scope_name, name) if sites is None else (module.loc, scope_name, name, sites)
        cached = self.cache.get(key)
        if cached is not None and not self.store.still_valid(cached[2]):
            cached = None
        if cached is not None:
            records, reason, deps = cached
            if self.frames:
                self.frames[-1].deps.update(deps)
                if reason:
                    self.frames[-1].reasons.append(reason)
            return records, reason
        if key in self.active:
            # A cycle: the answer being made for `key` further up is what this
            # one would add.  The frames up to that one are partial; that one
            # is whole once it is done.
            depth = self.active[key]
            if self.frames:
                self.frames[-1].met_cycle = True
                if depth < self.frames[-1].cycle_to:
                    self.frames[-1].cycle_to = depth
            return frozenset(), None
        if len(self.frames) >= _MAX_DEPTH:
            self.note("resolution too deep")
            return frozenset(), "resolution too deep"
        if self._out_of_time():
            self.note("out of time")
            return frozenset(), "out of time"
        frame = _Frame()
        frame.deps.add(module.loc)
        depth = len(self.frames)
        self.frames.append(frame)
        self.active[key] = depth
        try:
            found = self._resolve_name(module, scope_name, name, sites)
        except RecursionError:
            found = set()
            frame.reasons.append("resolution too deep")
        finally:
            del self.active[key]
            self.frames.pop()
        result = frozenset(found)
        if frame.met_cycle and not result:
            frame.reasons.insert(0, "recursion")     # defined only through itself
        reason = frame.reasons[0] if frame.reasons else None
        # Inside a cycle that closes further up, the answer is partial: it is
        # not kept, and the frame above learns how far up the cycle reaches.
        whole = frame.cycle_to >= depth
        if not self.timed_out and whole:
            deps = frozenset(frame.deps)
            self.cache[key] = (result, reason, deps)
            for loc in deps:
                self.dependents.setdefault(loc, set()).add(key)
        if self.frames:
            parent = self.frames[-1]
            parent.deps.update(frame.deps)
            if reason:
                parent.reasons.append(reason)
            if frame.met_cycle:
                parent.met_cycle = True
            if not whole and frame.cycle_to < parent.cycle_to:
                parent.cycle_to = frame.cycle_to
        return result, reason

    def _resolve_name(self, module: LoadedModule, scope_name: str, name: str,
                      sites: frozenset[tuple[int, int]] | None = None) -> set[Record]:
        is_instance = scope_name.endswith("()")
        base_scope = scope_name[:-2] if is_instance else scope_name
        found = []
        for layer, scope in module.scope_layers(base_scope):
            items = None
            if is_instance:
                items = scope.inst_entries_of(name)
                if items:
                    found.append((layer, scope, items, True))
                    continue
            items = scope.entries_of(name)
            if items and name != "return" and not layer.model.is_stub:
                # flow: only the bindings that reach the read.
                items = _reaching_entries(scope, name, items, sites)
            if items:
                found.append((layer, scope, items, False))
        if not any(binds(items) for _, _, items, _ in found):
            return self.unbound(module, base_scope, name)
        found = typingforms.source_over_vague_hints(found)     # hook: the source over a stub's Any
        if name == "return":
            for _, scope, _, _ in found:
                # A coroutine function's return statements say what awaiting
                # it gives (its call is a coroutine object: `objects`).
                if scope.is_generator:
                    if not any(e.startswith(b":h") for _, _, items, _ in found for e in items):
                        self.note("generator")
                        return set()
        # What is declared (a definition, an annotation) beats what a value
        # would be inferred to be: `Match = type(...)` in a source whose
        # stub declares `class Match`.
        has_hint = any(e.startswith(b":h") or e[:1] == b":" and e[1] in DEF_KINDS
                       for _, _, items, _ in found for e in items)
        records: set[Record] = set()
        for layer, scope, items, from_instance in found:
            self._from_entries(module, layer, scope, name, items, from_instance, has_hint, records)
        return records

    def unbound(self, module: LoadedModule, scope_name: str, name: str) -> set[Record]:
        """A name a scope does not bind: a module's star imports, submodules
        and implicit attributes."""
        view = self.view
        if scope_name == "":
            for star in view.star_modules(module):
                if name in view.exports(star):
                    records, _ = self.resolve_name(star, "", name)
                    if records:
                        return set(records)
            if module.is_package and module.name:
                sub_loc = self.store.module_location(module.name + "." + name)
                if sub_loc is not None:
                    return {module_record_at(sub_loc)}
            if name in ("__name__", "__doc__", "__file__", "__package__", "__cached__"):
                return {self.literal("str")}
            if name == "__path__":
                return {self.literal("list")}
        self.note(f"{name} is not bound")
        return set()

    def _from_entries(self, module: LoadedModule, layer: Layer, scope: Scope, name: str, items: list[bytes],
                      from_instance: bool, has_hint: bool, records: set[Record]) -> None:
        loc = layer.loc
        is_param = b":A" in items
        eval_scope = scope
        expressions = self.expressions
        if from_instance:
            # `self.x = v` is evaluated in the method that assigned it.
            sites = (scope.inst_sites or {}).get(name, ())
        for index, entry in enumerate(items):
            kind = entry[1:2] if entry[:1] == b":" else entry[:1]
            if entry[:1] == b":" and entry[1] in DEF_KINDS:
                records.add(symbolinfo.CSingleResolvedInfo(loc, entry[1], entry, scope.name))
            elif kind == b"I":
                records.add(symbolinfo.CSingleResolvedInfo(loc, K_INSTANCE, entry, scope.name))
            elif kind == b"=":
                records.update(expressions.evaluate(entry[1:], module, layer, scope))
            elif kind == b"h":
                records.update(self.types.evaluate_type(entry[2:], module, layer, scope))
            elif kind == b"s":
                if has_hint or is_param or len(entry) == 2:
                    if len(entry) == 2 and not is_param and not has_other(items):
                        self.note(f"value of {name} not known")
                    continue
                if from_instance:
                    site = sites[index] if index < len(sites) else None
                    eval_scope = layer.model.scope_at(site[0], site[1]) if site else scope
                else:
                    eval_scope = value_scope(layer.model, scope, name, index)
                # flow: the value's names read where the binding stands.
                with readflow.reading_at(self, readflow.site_point(self, eval_scope, _site_line(
                        scope, name, index, from_instance))):
                    records.update(expressions.evaluate(entry[2:], module, layer, eval_scope))
            elif kind == b"i":
                imported = entry[2:].decode()
                if b":a" + entry[2:] not in items:
                    imported = imported.partition(".")[0]
                target = self.store.module_named(imported, layer.model.path)
                if target is not None:
                    self.depend(target.loc)
                    records.add(module_record_at(target.loc))
                else:
                    self.note(f"module {entry[2:].decode()} not found")
                    self._missing(module, imported)
            elif kind == b"F":
                records.update(self.from_import(entry[2:].decode(), module, layer))
            elif kind == b"A":
                if not has_hint and not any(e[:2] in (b":I", b"=") or e[:1] == b"=" for e in items):
                    # Hook: an unannotated parameter's default or call sites (paraminference).
                    inferred = paraminference.infer(self, module, layer, scope, name, items)
                    if inferred:
                        records.update(inferred)
                    else:
                        self.note(f"parameter {name} has no annotation")
            elif kind == b"G":
                if scope.kind != MODULE:
                    found, _ = self.resolve_name(module, "", name)
                    records.update(found)
            elif kind == b"N":
                owner = scope.parent
                while owner is not None and owner.kind not in (FUNCTION, LAMBDA, MODULE):
                    owner = owner.parent
                if owner is not None and owner.kind != MODULE:
                    found, _ = self.resolve_name(module, owner.name, name)
                    records.update(found)

    def from_import(self, text: str, module: LoadedModule, layer: Layer) -> set[Record]:
        """`from <module> import <name>`: the name in that module, or its submodule."""
        module_text, _, imported = text.partition(" ")
        level = len(module_text) - len(module_text.lstrip("."))
        store, view = self.store, self.view
        target = store.import_module(module_text[level:], level, module, layer)
        if target is None:
            self.note(f"module {module_text} not found")
            self._missing(module, module_text)
            return set()
        self.depend(target.loc)
        if target is not module:
            tables = view.tables(target, "")
            if tables is not None and imported in tables[0]:
                records, _ = self.resolve_name(target, "", imported)
                if records:
                    return set(records)
            elif any(imported in view.exports(star) for star in view.star_modules(target)):
                records, _ = self.resolve_name(target, "", imported)
                return set(records)
        if target.name:
            sub = store.module_named(target.name + "." + imported, layer.model.path)
            if sub is not None:
                self.depend(sub.loc)
                return {module_record_at(sub.loc)}
        if target is module:
            self.note(f"{imported} imports itself")
        return set()


def _reaching_entries(scope: Scope, name: str, items: list[bytes],
                      sites: frozenset[tuple[int, int]] | None) -> list[bytes]:
    """flow: the entries of the bindings at `sites` (None: those standing
    at the scope's end), with the name's declarations; the others become
    loads (`:g`, which say nothing), so that each entry keeps its index."""
    all_sites = scope.sites.get(name, ())
    if len(all_sites) != len(items):
        return items
    if sites is None:
        sites = flow.kept_sites(items, all_sites, defs_stack=scope.kind == CLASS)
    # A declaration without a value (`x: T`) holds wherever the name is read;
    # a parameter's or an assignment's annotation goes with its binding.
    binding_sites = {(site[0], site[1]) for entry, site in zip(items, all_sites) if entry[:2] in (b":s", b":A")}
    return [entry if (site[0], site[1]) in sites or entry[:2] in (b":g", b":G", b":N")
            or entry[:2] == b":h" and (site[0], site[1]) not in binding_sites else b":g"
            for entry, site in zip(items, all_sites)]


def _site_line(scope: Scope, name: str, index: int, from_instance: bool) -> int:
    """The line of the `index`-th entry of `name` (0: not known)."""
    table = (scope.inst_sites or {}) if from_instance else scope.sites
    found = table.get(name, ())
    return int(found[index][0]) if index < len(found) else 0
