"""What a loaded module presents: each scope's name tables merged over its
layers (source entries as they are, a stub's behind its location marker,
the running interpreter's where the others lack them), the scope records
the engine iterates, and what its imports bring in (star chains, `__all__`,
a package's submodules)."""

from __future__ import annotations

from collections.abc import Sequence
from typing import TYPE_CHECKING, cast

from roraruva import scopeinfo

from . import implicit, introspect, isolated
from .infobytes import has_set, is_bound
from .loaded import ClassRef, Layer, LoadedModule, Tables
from .model import CONDITIONAL, DEF_LINE, DEF_LINE_SCOPE, FUNCTION, LAMBDA
from .store import ModuleStore

if TYPE_CHECKING:
    from .finder import ModuleSpec


class ModuleView:
    """Tables, records and imports of the store's modules."""

    def __init__(self, store: ModuleStore):
        self.store = store

    # ---- merged tables -----------------------------------------------------------------

    def tables(self, module: LoadedModule, scope_name: str) -> Tables | None:
        """(name table, instance name table) of a scope, merged over the
        module's layers; None when no layer has the scope."""
        merged = module.tables.get(scope_name)
        if merged is not None:
            return merged
        if scope_name.endswith(DEF_LINE):
            merged = self._def_line_tables(module, scope_name)
            if merged is not None:
                module.tables[scope_name] = merged
            return merged
        found = module.scope_layers(scope_name)
        if not found:
            return None
        names: dict[str, bytes] = {}
        inst: dict[str, bytes] | None = None
        source_names: dict[str, bytes] | None = None
        source_inst: dict[str, bytes] | None = None
        for layer, scope in found:
            is_live = layer is module.live
            table = scope.compound()
            inst_table = scope.inst_compound()
            if layer is module.source:
                source_names, source_inst = table, inst_table or {}
            elif layer is module.stub and module.live is not None and module.live_names is not None:
                # A compiled module: the running interpreter says which of
                # the stub's names exist.
                present = module.live_names.get(scope_name)
                if present is not None:
                    table = {n: ib for n, ib in table.items() if n in present}
            elif layer is module.stub and source_names is not None and source_inst is not None \
                    and not self.sees_partly(module):
                # Where the source binds everything itself, the stub only
                # types the names the source binds: names a stub alone
                # declares (other platforms' constants, typing helpers) do
                # not exist at run time.
                table = {n: ib for n, ib in table.items() if n in source_names}
                inst_table = {n: ib for n, ib in (inst_table or {}).items()
                              if n in source_inst or n in source_names}
            _merge(names, table, layer.marker, is_live, hint_only_too=is_live)
            if inst_table is not None:
                if inst is None:
                    inst = {}
                _merge(inst, inst_table, layer.marker, is_live)
        if scope_name == "" and module.live is None:
            implicit.add_missing(names, implicit.MODULE_NAMES)
            if module.is_package:
                implicit.add_missing(names, implicit.PACKAGE_NAMES)
        if module.live_names is not None:
            # A compiled module: what the running interpreter has decides.
            present = module.live_names.get(scope_name)
            if present is not None:
                names = {n: ib for n, ib in names.items() if n in present or not is_bound(ib)}
        merged = (names, inst)
        module.tables[scope_name] = merged
        return merged

    def sees_partly(self, module: LoadedModule) -> bool:
        """Whether a module's source binds names the loader cannot see: a star
        import it cannot follow, a module-level `__getattr__`, writes through
        `globals()`, or `global_enum`."""
        layer = module.source
        if layer is None:
            return True
        model = layer.model
        top = model.scopes.get("")
        if top is None or model.dynamic_globals or top.has_name("__getattr__"):
            return True
        for star in model.star_imports:
            # A conditional star import of a module that is not there (`nt`
            # on Linux) is a branch not taken.
            if not star.flags & CONDITIONAL and \
                    self.store.import_module(star.module, star.level, module, layer) is None:
                return True
        return False

    def _def_line_tables(self, module: LoadedModule, scope_name: str) -> Tables | None:
        """The def-line scope `f.<defline>`: the entries of f's parameters."""
        function = self.tables(module, scope_name[:-len(DEF_LINE)])
        scope = module.scope(scope_name[:-len(DEF_LINE)])
        if function is None or scope is None or scope.kind not in (FUNCTION, LAMBDA):
            return None
        names = {}
        for _, found in module.scope_layers(scope.name):
            for name in found.param_names:
                if name in function[0]:
                    names[name] = function[0][name]
        return names, None

    def scope_kind(self, module: LoadedModule, scope_name: str) -> str | None:
        if scope_name.endswith(DEF_LINE):
            return DEF_LINE_SCOPE if self.scope_kind(module, scope_name[:-len(DEF_LINE)]) in (FUNCTION, LAMBDA) \
                else None
        scope = module.scope(scope_name)
        return scope.kind if scope is not None else None

    # ---- records ------------------------------------------------------------------------

    def record(self, module: LoadedModule, scope_name: str, for_scope: str, *,
               star_exports: frozenset[str] | None = None, tables: Tables | None = None) -> scopeinfo.CScopeInfo | None:
        """The scope record of `scope_name` iterated as `for_scope`; with
        `star_exports`, as a star import brings it in (the names it does
        not export filtered out)."""
        key = (scope_name, for_scope, star_exports is not None)
        record = module.records.get(key)
        if record is not None:
            return record
        if tables is None:
            tables = self.tables(module, scope_name)
            if tables is None:
                return None
        names, inst = tables
        filtered: Sequence[str] = ()
        if star_exports is not None:
            filtered = [n for n in names if n not in star_exports]
        record = scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(module.loc, for_scope, ""), loc=module.loc,
                                      for_scope=for_scope, type_equivs=names, inst_type_equivs=inst,
                                      from_import_star=star_exports is not None, filtered_out=filtered)
        module.records[key] = record
        return record

    def module_chain(self, module: LoadedModule, *, with_stars: bool = True) -> list[scopeinfo.CScopeInfo]:
        """The module's record, then (`with_stars`) those of its star
        imports, then its submodules not bound by name."""
        records = [self.record(module, "", "")]
        if with_stars:
            for star in self.star_modules(module):
                exports = self.exports(star)
                records.append(self.record(star, "", "", star_exports=exports))
                for inner in self.star_modules(star):
                    records.append(self.record(inner, "", "", star_exports=exports))
        submodules = self.package_submodules(module)
        if submodules:
            # A namespace package has no layer of its own: its submodules are all it offers.
            first = records[0]
            names = first.type_equivs if first is not None else None
            extra = {n: ib for n, ib in submodules.items() if names is None or n not in names}
            if extra:
                records.append(self.record(module, "<submodules>", "", tables=(extra, None)))
        return [r for r in records if r is not None]

    def implicit_record(self, module: LoadedModule, scope_name: str, as_scope: str,
                        order: list[ClassRef]) -> scopeinfo.CScopeInfo | None:
        """A record of what a class has besides the names its body binds,
        iterated right after the class's own record (so that a scan of the
        class's own record sees only what its source says); `order` is the
        class's method-resolution order."""
        key = ("<implicit>", scope_name, as_scope)
        record = module.records.get(key)
        if record is not None:
            return record
        tables = self.tables(module, scope_name)
        if tables is None:
            return None
        names = dict(tables[0])
        if module.live is None:
            in_source = module.source is not None and module.source.model.scopes.get(scope_name) is not None
            scope = module.scope(scope_name)
            added = implicit.class_names(scope, names, order, in_source=in_source)
        else:
            added = dict(implicit.CLASS_NAMES)
            present = module.live_names.get(scope_name) if module.live_names is not None else None
            if present is not None:
                added = {n: ib for n, ib in added.items() if n in present}
        extra = {}
        for name, entry in added.items():
            present_entry = names.get(name)
            if present_entry is None or not is_bound(present_entry):
                extra[name] = entry
        # Annotated fields that the class machinery makes attributes.
        for name, ibytes in names.items():
            if ibytes is not tables[0].get(name):
                extra[name] = b":s"
        record = scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(module.loc, as_scope, ""), loc=module.loc,
                                      for_scope=as_scope, type_equivs=extra, inst_type_equivs=None)
        module.records[key] = record
        return record

    # ---- star imports and packages ---------------------------------------------------------

    def star_modules(self, module: LoadedModule, _seen: frozenset[str] = frozenset()) -> list[LoadedModule]:
        """The modules `from m import *` at module level brings in, in order
        (a module reached twice, or the module itself, is left out)."""
        if module.star_modules is not None:
            return module.star_modules
        result: list[LoadedModule] = []
        module.star_modules = result        # a cycle meets an empty chain, not a loop
        seen = _seen | {module.loc}
        store = self.store
        for layer in module.layers():
            for star in layer.model.star_imports:
                target = store.import_module(star.module, star.level, module, layer)
                if target is not None and target.loc not in seen and target not in result:
                    result.append(target)
                    store.used_by(target, module)
        return result

    def exports(self, module: LoadedModule, _depth: int = 0) -> frozenset[str]:
        """The names `from module import *` binds: its `__all__` where it has
        one, else its public names (its own and those it star-imports)."""
        if module.exports is not None:
            return module.exports
        module.exports = frozenset()      # a cycle sees nothing more
        names: set[str] = set()
        has_all = False
        for layer in module.layers():
            model = layer.model
            if model.all_names is not None and layer is not module.live:
                has_all = True
                names.update(model.all_names)
                for ref in model.all_from:
                    target = self.import_by_binding(module, layer, ref)
                    if target is not None and _depth < 20:
                        names.update(self.exports(target, _depth + 1))
        if module.live is not None and not has_all:
            declared: object
            if module.module_spec is not None and isolated.needs_isolation(module.name, module.module_spec.compiled):
                declared = module.live.model.all_names      # described in a child process, with its __all__
            else:
                live = introspect.live_module(module.name) if module.name else None
                declared = getattr(live, "__all__", None) if live is not None else None
            if isinstance(declared, (list, tuple)):
                has_all = True
                names.update(n for n in declared if isinstance(n, str))
        if not has_all:
            table = self.tables(module, "")
            if table is not None:
                names.update(n for n, ib in table[0].items() if not n.startswith("_") and is_bound(ib))
            for target in self.star_modules(module):
                if _depth < 20:
                    names.update(self.exports(target, _depth + 1))
        module.exports = frozenset(names)
        return module.exports

    def package_submodules(self, module: LoadedModule) -> dict[str, bytes]:
        """A package's submodules as names: `:s`, `:i<dotted>`, `:a<dotted>`."""
        if module.submodules is not None:
            return module.submodules
        module.submodules = {}
        if not module.is_package or module.module_spec is None or not module.name:
            return module.submodules
        try:
            # A package's ModuleSpec is always the finder's (a file outside the search path is no package).
            names = self.store.finder.submodules(cast("ModuleSpec", module.module_spec))
        except (OSError, ValueError):
            names = []
        for name in names:
            short = name.rpartition(".")[2]
            dotted = (module.name + "." + short).encode()
            if short.isidentifier():
                module.submodules[short] = b":s\n:i" + dotted + b"\n:a" + dotted
        return module.submodules

    def import_by_binding(self, module: LoadedModule, layer: Layer, name: str) -> LoadedModule | None:
        """The module a module-level name that an import bound refers to (for
        `__all__` concatenations such as `_collections_abc.__all__`)."""
        store = self.store
        entries = layer.model.scopes[""].entries_of(name.partition(".")[0]) or ()
        for entry in entries:
            if entry.startswith(b":a"):
                dotted = entry[2:].decode()
                return store.module_named(dotted, layer.model.path) if not dotted.startswith(".") else None
            if entry.startswith(b":i") and "." not in name:
                return store.module_named(entry[2:].decode().partition(".")[0], layer.model.path)
            if entry.startswith(b":F"):
                text, _, imported = entry[2:].decode().partition(" ")
                level = len(text) - len(text.lstrip("."))
                base = store.import_module(text.lstrip("."), level, module, layer)
                if base is not None and base.name:
                    return store.module_named(base.name + "." + imported, layer.model.path)
        return None


def _merge(into: dict[str, bytes], table: dict[str, bytes], marker: bytes, only_missing: bool,
           hint_only_too: bool = False) -> None:
    """Adds a layer's table.  With `only_missing` (the running interpreter's
    layer) only names the table lacks are added, and with `hint_only_too`
    also names the earlier layers only annotate (a stub's `args: tuple` on a
    compiled class is a real attribute of the class)."""
    if not into and not marker:
        into.update(table)
        return
    newline_marker = b"\n" + marker
    for name, joined in table.items():
        if marker:
            joined = marker + joined.replace(b"\n", newline_marker)
        previous = into.get(name)
        if previous is None:
            into[name] = joined
        elif not only_missing or hint_only_too and not has_set(previous):
            into[name] = previous + b"\n" + joined
