"""The calls the native `CInferenceEngine` makes of its `registry`:
`ScopeInfoIter`, `GetIsDef`, `_AddResolvedsForProperty`, `Resolve` and
`_FindAllClsOrDefSingles`, answered from the store's modules as the view
presents them and through the resolver.  Each record and resolved answer
handed to the engine is noted in the read log, so that a watched build
knows which modules its answer read."""

from __future__ import annotations

from typing import Any

from roraruva import inferenceiterators, scopeinfo, symbolinfo

from .loaded import Location
from .model import CLASS, DEF_LINE, DEF_LINE_SCOPE, FUNCTION, LAMBDA, MODULE
from .readlog import ReadLog
from .records import Record, defined_scope
from .resolver import Resolver
from .store import ModuleStore
from .view import ModuleView


class EngineProtocol:
    """The object handed to the native engine as its registry."""

    def __init__(self, store: ModuleStore, view: ModuleView, resolver: Resolver, reads: ReadLog):
        self.store = store
        self.view = view
        self.resolver = resolver
        self.reads = reads
        # The hot path of `Resolve` (a warm request answers most names from
        # the resolver's cache) reaches these without a lookup each time.
        self._answers = resolver.cache
        self._still_valid = store.still_valid

    def ScopeInfoIter(self, engine: Any, loc: Location, scope: str, for_attrib: bool, include_builtins: bool = False,
                      leaf_only: bool = False, ctx: Any = None) -> inferenceiterators.CScopeInfoIter | None:
        store, view = self.store, self.view
        module = store.module_at(loc)
        if module is None:
            return None
        is_instance = bool(symbolinfo.IsInstanceScope(scope))
        scope_name = symbolinfo.GetClassForInstanceName(scope) if is_instance else scope
        kind = MODULE if scope_name == "" else view.scope_kind(module, scope_name)
        if kind is None:
            return None
        builtins_wanted = include_builtins
        if kind == MODULE:
            records: list[scopeinfo.CScopeInfo] = view.module_chain(module, with_stars=not leaf_only)
            leaf_is_class = False
        elif kind == CLASS and (for_attrib or is_instance):
            records = []
            chain = [(module, scope_name)] if leaf_only else self.resolver.order.mro(module, scope_name)
            for index, (owner, owner_scope) in enumerate(chain):
                as_scope = owner_scope + "()" if is_instance else owner_scope
                record = view.record(owner, owner_scope, as_scope)
                if record is not None:
                    records.append(record)
                if index == 0 and not leaf_only:
                    implicit_names = view.implicit_record(owner, owner_scope, as_scope, chain)
                    if implicit_names is not None and implicit_names.type_equivs:
                        records.append(implicit_names)
            leaf_is_class = not is_instance
            builtins_wanted = False
        else:
            # A function, lambda or comprehension scope; without for_attrib
            # (names visible at a point inside it) also the enclosing scopes
            # that are not class bodies, the module and its star imports.
            found = [view.record(module, scope_name, scope_name)]
            leaf_is_class = False
            if not for_attrib and not leaf_only:
                parent = module.scope(scope_name[:-len(DEF_LINE)] if kind == DEF_LINE_SCOPE else scope_name)
                while parent is not None and parent.kind != MODULE:
                    if parent.kind != CLASS:
                        found.append(view.record(module, parent.name, parent.name))
                    parent = parent.parent
                found.extend(view.module_chain(module))
            records = [r for r in found if r is not None]
            if kind == CLASS:
                is_instance = False
        if builtins_wanted and module is not store.builtins():
            builtins_record = view.record(store.builtins(), "", "")
            if builtins_record is not None:
                records.append(builtins_record)
        if self.reads.current is not None:
            self.reads.note(record.key.for_loc for record in records)
        return inferenceiterators.CScopeInfoIter(records, leaf_is_class=leaf_is_class,
                                                 leaf_is_instance=is_instance, leaf_scope=scope)

    def GetIsDef(self, engine: Any, loc: Location, scope: str, ctx: Any) -> bool:
        module = self.store.module_at(loc)
        if module is None or not scope:
            return False
        return self.view.scope_kind(module, scope) in (FUNCTION, LAMBDA, DEF_LINE_SCOPE)

    def _AddResolvedsForProperty(self, engine: Any, resolved: set[Record], single_r: Record | None, ctx: Any) -> bool:
        if single_r is None or single_r.kind not in (ord("m"), ord("f")):
            return False
        module = self.store.module_at(single_r.loc)
        if module is None:
            return False
        scope_name = defined_scope(single_r)
        found = module.scope_layers(scope_name)
        if not any(scope.is_property for _, scope in found):
            return False
        records, _ = self.resolver.returns(module, scope_name, ctx)
        self._note_read((module.loc, scope_name, "return"))
        resolved.update(records)
        return True

    def Resolve(self, engine: Any, fully_scoped: symbolinfo.CFullyScopedName, ctx: Any) -> tuple[set[Record], str | None]:
        # Most names of a warm request were resolved before: answer from the
        # resolver's cache without a round through the module.
        key = (fully_scoped.loc, fully_scoped.scope, fully_scoped.name)
        hit = self._answers.get(key)
        if hit is not None and self._still_valid(hit[2]):
            reads = self.reads.current
            if reads is not None:
                reads.locs.update(hit[2])
            return set(hit[0]), hit[1]
        answer = self.resolver.resolve_fully_scoped(fully_scoped, ctx)
        self._note_read(key)
        return answer

    def _note_read(self, key: tuple[Location, str, str]) -> None:
        """The modules a resolver answer read, or that the answer could not
        be cached (so neither can the build's)."""
        reads = self.reads.current
        if reads is not None:
            hit = self._answers.get(key)
            if hit is None:
                reads.untracked = True
            else:
                reads.locs.update(hit[2])

    def _FindAllClsOrDefSingles(self, loc: Location, scope_name: str, kind: int, ctx: Any) -> list[Record]:
        """Every definition record of the class or function at `scope_name`:
        one per `def` or `class` entry in the source and in the stub."""
        module = self.store.module_at(loc)
        if module is None:
            return []
        parent, _, name = scope_name.rpartition(".")
        records = []
        for layer, scope in module.scope_layers(parent):
            for entry in scope.entries_of(name) or ():
                if entry[1:2] in b"fmuc":
                    records.append(symbolinfo.CSingleResolvedInfo(layer.loc, entry[1], entry, parent))
        return records
