"""The engine's `Resolve` for real code.

What a name or an expression stands for, as resolved-symbol records:
imports (absolute, relative, `as`, submodules), instances from calls,
literals and displays as typed literals, annotations as instances of their
class, `self` and `cls`, attribute chains through modules, classes and
instances, calls through their return annotation or simple `return`
statements, and properties.  Where the answer cannot be decided (dynamic
attributes, unknown calls, unannotated parameters, recursion, an exhausted
time budget) the resolver answers what it has and says why in the
incomplete reason; it never guesses.

Answers are cached per (location, scope, name) together with the modules
they read, so that a file that changes drops exactly the answers that
depended on it.
"""

from __future__ import annotations

import ast
import time
from collections.abc import Callable
from typing import TYPE_CHECKING

from roraruva import symbolinfo

from . import flow, generics, readflow
from .infobytes import is_bound
from .model import CLASS, FUNCTION, LAMBDA, MODULE

if TYPE_CHECKING:
    from .registry import LoadedModule

_DEF_KINDS = frozenset(b"fmuc")
_K_INSTANCE, _K_CLASS, _K_MODULE, _K_LITERAL = ord("I"), ord("c"), ord("M"), ord("L")
_K_FUNCTION, _K_METHOD, _K_UNBOUND = ord("f"), ord("m"), ord("u")
_MAX_DEPTH = 40
# The scope a `Self` record carries until a receiver is known (no scope name
# can be this).
_SELF_SCOPE = "<Self>"

# typing's aliases of builtin and standard classes.
_TYPING_ALIASES = {"List": ("builtins", "list"), "Dict": ("builtins", "dict"), "Set": ("builtins", "set"),
                   "FrozenSet": ("builtins", "frozenset"), "Tuple": ("builtins", "tuple"),
                   "Type": ("builtins", "type"), "Text": ("builtins", "str"),
                   "DefaultDict": ("collections", "defaultdict"), "OrderedDict": ("collections", "OrderedDict"),
                   "Counter": ("collections", "Counter"), "Deque": ("collections", "deque"),
                   "ChainMap": ("collections", "ChainMap")}
_WRAPPERS = frozenset({"Annotated", "ClassVar", "Final", "Required", "NotRequired", "ReadOnly", "TypeGuard"})
_UNIONS = frozenset({"Optional", "Union"})
_TYPING_ONLY_BASES = frozenset({"Generic", "Protocol"})
_LITERAL_TYPES = {int: "int", float: "float", complex: "complex", str: "str", bytes: "bytes", bool: "bool"}


class _Frame:
    """One name being resolved: the modules read, the reasons met, and how far
    up the stack a cycle it ran into reaches (its own depth when none)."""

    __slots__ = ("deps", "reasons", "cycle_to", "met_cycle")

    def __init__(self) -> None:
        self.deps: set = set()
        self.reasons: list[str] = []
        self.cycle_to = 1 << 30
        self.met_cycle = False


class Resolver:
    """Resolution over a `WorkspaceRegistry`'s modules."""

    def __init__(self, registry, budget: float = 0.5):
        registry.resolver = self
        self.registry = registry
        self.budget = budget
        self.cache: dict[tuple, tuple[frozenset, str | None, frozenset]] = {}
        self.dependents: dict[object, set[tuple]] = {}
        self.parsed: dict[bytes, ast.expr | None] = {}
        self.bases: dict[tuple, list] = {}
        self.base_users: dict[object, set] = {}     # loc -> keys of `bases` that read it
        self.active: dict[tuple, int] = {}        # key being resolved -> its depth in `frames`
        self.frames: list[_Frame] = []
        self.deadline = float("inf")
        self.root_ctx = None
        # Told the name of each module a user's import names and the search
        # path has not (the workspace passes it on).
        self.on_missing: Callable[[str], None] | None = None
        self.timed_out = False
        # Flow: where the plain names being evaluated are read (readflow.py).
        self.read_point: readflow.ReadPoint | None = None
        # Generic arguments of instances, and the type variables of the
        # annotation being read (generics.py).
        self.args_table = generics.ArgsTable()
        self.type_subst: tuple[int, dict] | None = None
        self.comprehension_values: tuple[int, dict] | None = None

    # ---- requests, budget and cache ------------------------------------------------

    def start_request(self, ctx=None, budget: float | None = None) -> None:
        # Time spent loading modules does not count against the budget: a
        # first request that loads the standard library's stubs still gets
        # its full time for resolution.
        self.deadline = time.perf_counter() - self.registry.load_seconds + (
            self.budget if budget is None else budget)
        self.root_ctx = ctx
        self.timed_out = False

    def forget(self, loc) -> None:
        """Drops every answer that read the module at `loc`, and the bases of
        every class that it defines or that derive from one of its classes."""
        for key in self.dependents.pop(loc, ()):
            self.cache.pop(key, None)
        for key in self.base_users.pop(loc, ()):
            self.bases.pop(key, None)

    def _out_of_time(self) -> bool:
        if self.timed_out:
            return True
        if time.perf_counter() - self.registry.load_seconds > self.deadline:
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
            self._note("out of time")
            return True
        return False

    def _note(self, reason: str) -> None:
        if self.frames:
            self.frames[-1].reasons.append(reason)

    def _missing(self, module: LoadedModule, name: str) -> None:
        """Tells `on_missing` of an import the search path has not, made
        by one of the user's modules (a library's optional imports are its
        own business)."""
        if self.on_missing is not None and not module.is_library:
            self.on_missing(name)

    def _depend(self, loc) -> None:
        if self.frames:
            self.frames[-1].deps.add(loc)

    # ---- the engine's Resolve --------------------------------------------------------------

    def resolve_fully_scoped(self, fully_scoped, ctx) -> tuple[set, str | None]:
        module = self.registry.module_at(fully_scoped.loc)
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

    def resolve_name(self, module, scope_name: str, name: str,
                     sites: frozenset | None = None) -> tuple[frozenset, str | None]:
        """What `name` bound in scope `scope_name` of `module` stands for:
        through the bindings at `sites` (flow: those that reach a read),
        else those standing at the scope's end."""
        key = (module.loc, scope_name, name) if sites is None else (module.loc, scope_name, name, sites)
        cached = self.cache.get(key)
        if cached is not None and not self.registry.still_valid(cached[2]):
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
            self._note("resolution too deep")
            return frozenset(), "resolution too deep"
        if self._out_of_time():
            self._note("out of time")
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

    def _resolve_name(self, module, scope_name: str, name: str, sites: frozenset | None = None) -> set:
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
        if not any(_binds(items) for _, _, items, _ in found):
            return self._unbound(module, base_scope, name)
        if name == "return":
            for _, scope, _, _ in found:
                if scope.is_generator or scope.is_async:
                    if not any(e.startswith(b":h") for _, _, items, _ in found for e in items):
                        self._note("generator or coroutine" if scope.is_generator else "coroutine")
                        return set()
        # What is declared (a definition, an annotation) beats what a value
        # would be inferred to be: `Match = type(...)` in a source whose
        # stub declares `class Match`.
        has_hint = any(e.startswith(b":h") or e[:1] == b":" and e[1] in _DEF_KINDS
                       for _, _, items, _ in found for e in items)
        records: set = set()
        for layer, scope, items, from_instance in found:
            self._from_entries(module, layer, scope, name, items, from_instance, has_hint, records)
        return records

    def _unbound(self, module, scope_name: str, name: str) -> set:
        """A name a scope does not bind: a module's star imports, submodules
        and implicit attributes."""
        registry = self.registry
        if scope_name == "":
            for star in registry.star_modules(module):
                if name in registry.exports(star):
                    records, _ = self.resolve_name(star, "", name)
                    if records:
                        return set(records)
            if module.is_package and module.name:
                sub_loc = registry.module_location(module.name + "." + name)
                if sub_loc is not None:
                    return {self.module_record_at(sub_loc)}
            if name in ("__name__", "__doc__", "__file__", "__package__", "__cached__"):
                return {self.literal("str")}
            if name == "__path__":
                return {self.literal("list")}
        self._note(f"{name} is not bound")
        return set()

    def _from_entries(self, module, layer, scope, name: str, items: list, from_instance: bool,
                      has_hint: bool, records: set) -> None:
        loc = layer.loc
        is_param = b":A" in items
        eval_scope = scope
        if from_instance:
            # `self.x = v` is evaluated in the method that assigned it.
            sites = scope.inst_sites.get(name, ())
        for index, entry in enumerate(items):
            kind = entry[1:2] if entry[:1] == b":" else entry[:1]
            if entry[:1] == b":" and entry[1] in _DEF_KINDS:
                records.add(symbolinfo.CSingleResolvedInfo(loc, entry[1], entry, scope.name))
            elif kind == b"I":
                records.add(symbolinfo.CSingleResolvedInfo(loc, _K_INSTANCE, entry, scope.name))
            elif kind == b"=":
                records.update(self.evaluate(entry[1:], module, layer, scope))
            elif kind == b"h":
                records.update(self.evaluate_type(entry[2:], module, layer, scope))
            elif kind == b"s":
                if has_hint or is_param or len(entry) == 2:
                    if len(entry) == 2 and not is_param and not _has_other(items):
                        self._note(f"value of {name} not known")
                    continue
                if from_instance:
                    site = sites[index] if index < len(sites) else None
                    eval_scope = layer.model.scope_at(site[0], site[1]) if site else scope
                # flow: the value's names read where the binding stands.
                with readflow.reading_at(self, readflow.site_point(self, eval_scope, _site_line(
                        scope, name, entry, from_instance))):
                    records.update(self.evaluate(entry[2:], module, layer, eval_scope))
            elif kind == b"i":
                imported = entry[2:].decode()
                if b":a" + entry[2:] not in items:
                    imported = imported.partition(".")[0]
                target = self.registry.module_named(imported, layer.model.path)
                if target is not None:
                    self._depend(target.loc)
                    records.add(self.module_record(target))
                else:
                    self._note(f"module {entry[2:].decode()} not found")
                    self._missing(module, imported)
            elif kind == b"F":
                records.update(self.from_import(entry[2:].decode(), module, layer))
            elif kind == b"A":
                if not has_hint and not any(e[:2] in (b":I", b"=") or e[:1] == b"=" for e in items):
                    self._note(f"parameter {name} has no annotation")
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

    def from_import(self, text: str, module, layer) -> set:
        """`from <module> import <name>`: the name in that module, or its submodule."""
        module_text, _, imported = text.partition(" ")
        level = len(module_text) - len(module_text.lstrip("."))
        registry = self.registry
        target = registry.import_module(module_text[level:], level, module, layer)
        if target is None:
            self._note(f"module {module_text} not found")
            self._missing(module, module_text)
            return set()
        self._depend(target.loc)
        if target is not module:
            tables = registry.tables(target, "")
            if tables is not None and imported in tables[0]:
                records, _ = self.resolve_name(target, "", imported)
                if records:
                    return set(records)
            elif any(imported in registry.exports(star) for star in registry.star_modules(target)):
                records, _ = self.resolve_name(target, "", imported)
                return set(records)
        if target.name:
            sub = registry.module_named(target.name + "." + imported, layer.model.path)
            if sub is not None:
                self._depend(sub.loc)
                return {self.module_record(sub)}
        if target is module:
            self._note(f"{imported} imports itself")
        return set()

    # ---- records ------------------------------------------------------------------------

    def module_record(self, module):
        return self.module_record_at(module.loc)

    @staticmethod
    def module_record_at(loc):
        return symbolinfo.CSingleResolvedInfo(loc, _K_MODULE, b":M" + loc.encode("utf-8", "surrogateescape"), "")

    def literal(self, type_name: str, text: bytes | None = None):
        entry = b":L" + type_name.encode() + (b" " + text if text else b"")
        return symbolinfo.CSingleResolvedInfo(self.registry.builtins_loc, _K_LITERAL, entry, "")

    @staticmethod
    def instance_of(class_record):
        scope = class_record.GetDefinedScopeName()
        return symbolinfo.CSingleResolvedInfo(class_record.loc, _K_INSTANCE, b":I" + scope.encode(),
                                              class_record.scope)

    # ---- expressions ------------------------------------------------------------------------

    def parse(self, text: bytes) -> ast.expr | None:
        try:
            return self.parsed[text]
        except KeyError:
            pass
        node: ast.expr | None
        try:
            node = ast.parse(text.decode("utf-8", "replace").strip(), mode="eval").body
        except (SyntaxError, ValueError, RecursionError, MemoryError):
            node = None
        if len(self.parsed) > 100_000:
            self.parsed.clear()
        self.parsed[text] = node
        return node

    def evaluate(self, text: bytes, module, layer, scope) -> set:
        node = self.parse(text)
        if node is None:
            self._note("expression does not parse")
            return set()
        try:
            return self.eval_node(node, module, layer, scope)
        except RecursionError:
            self._note("expression nested too deeply")
            return set()

    def lookup(self, name: str, module, layer, scope):
        """(module, scope name) where a load of `name` in `scope` finds it:
        the scope, enclosing scopes that are not class bodies, the module,
        its star imports, builtins; None when nothing binds it."""
        current = scope
        first = True
        while current is not None and current.kind != MODULE:
            if first or current.kind != CLASS:
                entries = current.entries_of(name)
                if entries and _binds(entries):
                    declared = current.declared.get(name)
                    if declared == "global":
                        break
                    return module, current.name
            first = False
            current = current.parent
        registry = self.registry
        # The file's own module scope first: a stub's private imports are its
        # names too, though they are no names of the module at run time.
        top = layer.model.scopes.get("") if layer is not None else None
        if top is not None:
            entries = top.entries_of(name)
            if entries and _binds(entries):
                return module, ""
        tables = registry.tables(module, "")
        if tables is not None:
            ibytes = tables[0].get(name)
            if ibytes is not None and is_bound(ibytes):
                return module, ""
        for star in registry.star_modules(module):
            if name in registry.exports(star):
                return star, ""
        builtins = registry.builtins()
        if module is not builtins:
            btables = registry.tables(builtins, "")
            if btables is not None and name in btables[0]:
                return builtins, ""
        return None

    def eval_node(self, node: ast.AST, module, layer, scope) -> set:
        if type(node) is ast.Name:
            if self.comprehension_values is not None:
                bound = generics.bound_value(self, node.id)     # generics: a comprehension's target
                if bound is not None:
                    return bound
            if self.read_point is not None:
                # flow: a read at a point of its scope sees what reaches it.
                read = readflow.read_name(self, node.id, module, layer, scope)
                if read is not None:
                    return read
            found = self.lookup(node.id, module, layer, scope)
            if found is None:
                self._note(f"{node.id} is not defined")
                return set()
            records, _ = self.resolve_name(found[0], found[1], node.id)
            return set(records)
        if type(node) is ast.Attribute:
            result = set()
            for record in self.eval_node(node.value, module, layer, scope):
                result.update(self.attribute(record, node.attr))
            return result
        if type(node) is ast.Call:
            result = set()
            func = node.func
            if type(func) is ast.Attribute:
                # A method called through its receiver: `Self` in what it
                # returns is the receiver's class.
                for receiver in self.eval_node(func.value, module, layer, scope):
                    # generics: the receiver's arguments in what the method returns.
                    result.update(generics.call_method(self, receiver, func.attr))
                return result
            for record in self.eval_node(func, module, layer, scope):
                inferred = generics.infer_call(self, record, node, module, layer, scope)     # generics: T from args
                result.update(self.call(record) if inferred is None else inferred)
            return result
        if type(node) is ast.Constant:
            value = node.value
            type_name = _LITERAL_TYPES.get(type(value))
            if type_name is None:
                return set()        # None and Ellipsis offer nothing
            text = repr(value).encode("utf-8", "replace")
            return {self.literal(type_name, text if len(text) <= 40 else None)}
        if type(node) in (ast.List, ast.Tuple, ast.Set, ast.Dict, ast.ListComp, ast.SetComp, ast.DictComp):
            shown = generics.display(self, node, module, layer, scope) or \
                generics.comprehension(self, node, module, layer, scope)     # generics: element types
            if shown is not None:
                return shown
        if type(node) is ast.List or type(node) is ast.ListComp:
            return {self.literal("list")}
        if type(node) is ast.Tuple:
            return {self.literal("tuple")}
        if type(node) is ast.Dict or type(node) is ast.DictComp:
            return {self.literal("dict")}
        if type(node) is ast.Set or type(node) is ast.SetComp:
            return {self.literal("set")}
        if type(node) is ast.JoinedStr:
            return {self.literal("str")}
        if type(node) is ast.IfExp:
            return self.eval_node(node.body, module, layer, scope) | self.eval_node(node.orelse, module, layer, scope)
        if type(node) is ast.BoolOp:
            result = set()
            for value in node.values:
                result |= self.eval_node(value, module, layer, scope)
            return result
        if type(node) is ast.BinOp:
            left = self.eval_node(node.left, module, layer, scope)
            literal_types = {r.ibytes[2:].split(b" ")[0] for r in left if r.kind == _K_LITERAL}
            if len(literal_types) == 1 and len(left) == 1 and (
                    type(node.op) is ast.Mod and literal_types <= {b"str", b"bytes"}
                    or type(node.op) is ast.Add and literal_types <= {b"str", b"bytes", b"list", b"tuple"}):
                return {self.literal(literal_types.pop().decode())}
            found = generics.binary(self, node, module, layer, scope)     # generics: __add__, __radd__, ...
            if found:
                return found
            self._note("result of an operator")
            return set()
        if type(node) is ast.NamedExpr:
            return self.eval_node(node.value, module, layer, scope)
        if type(node) is ast.Subscript:
            return generics.subscript(self, node, module, layer, scope)     # generics: xs[i], xs[i:], d[k]
        self._note(f"{type(node).__name__} expression")
        return set()

    def attribute(self, record, attr: str) -> set:
        kind = record.kind
        registry = self.registry
        if kind == _K_MODULE:
            target = registry.module_at(record.loc)
            if target is None:
                return set()
            self._depend(target.loc)
            tables = registry.tables(target, "")
            if tables is not None and attr in tables[0]:
                records, _ = self.resolve_name(target, "", attr)
                return set(records)
            return self._unbound(target, "", attr)
        if kind == _K_CLASS:
            return self.class_attribute(record.loc, record.GetDefinedScopeName(), attr, instance=False)
        if kind == _K_INSTANCE:
            return self.bind_self(
                self.class_attribute(record.loc, record.GetClassNameOfInstance(), attr, instance=True), record)
        if kind == _K_LITERAL:
            type_name = symbolinfo.UnpackLiteralInfo(record.ibytes)[0]
            return self.class_attribute(registry.builtins_loc, type_name, attr, instance=True)
        self._note(f"attribute {attr} of a {chr(kind) if 0 < kind < 128 else kind} record")
        return set()

    def class_attribute(self, loc, class_scope: str, attr: str, instance: bool) -> set:
        registry = self.registry
        module = registry.module_at(loc)
        if module is None:
            return set()
        for owner, owner_scope in registry.mro(module, class_scope):
            self._depend(owner.loc)
            tables = registry.tables(owner, owner_scope)
            if tables is None:
                continue
            names, inst = tables
            if instance and inst and attr in inst:
                records, _ = self.resolve_name(owner, owner_scope + "()", attr)
                return set(records)
            if attr in names:
                records, _ = self.resolve_name(owner, owner_scope, attr)
                if not instance:
                    return set(records)
                result: set = set()
                for record in records:
                    if record.kind == _K_METHOD and self._is_property(record):
                        values, _ = self.returns_of(record)
                        result.update(values)
                    else:
                        result.add(record)
                return result
        self._note(f"attribute {attr} not found")
        return set()

    def _is_property(self, record) -> bool:
        module = self.registry.module_at(record.loc)
        if module is None:
            return False
        return any(scope.is_property for _, scope in module.scope_layers(record.GetDefinedScopeName()))

    def call(self, record) -> set:
        kind = record.kind
        if kind == _K_CLASS:
            return {self.instance_of(record)}
        if kind in (_K_FUNCTION, _K_METHOD, _K_UNBOUND):
            records, _ = self.returns_of(record)
            return set(records)
        if kind == _K_INSTANCE:
            result = set()
            for method in self.attribute(record, "__call__"):
                result.update(self.call(method))
            return result
        self._note("call of something not callable")
        return set()

    def returns_of(self, record) -> tuple[frozenset, str | None]:
        module = self.registry.module_at(record.loc)
        if module is None:
            return frozenset(), "module not loaded"
        return self.resolve_name(module, record.GetDefinedScopeName(), "return")

    def returns(self, module, function_scope: str, ctx=None) -> tuple[frozenset, str | None]:
        return self.resolve_name(module, function_scope, "return")

    # ---- annotations ------------------------------------------------------------------------

    def evaluate_type(self, text: bytes, module, layer, scope) -> set:
        node = self.parse(text)
        if node is None:
            self._note("annotation does not parse")
            return set()
        return self.type_node(node, module, layer, scope, 0)

    def type_node(self, node: ast.AST, module, layer, scope, depth: int) -> set:
        """Instances of the class an annotation names."""
        if depth > 12:
            self._note("annotation too deep")
            return set()
        if type(node) is ast.Constant:
            if isinstance(node.value, str):
                inner = self.parse(node.value.encode())
                return self.type_node(inner, module, layer, scope, depth + 1) if inner is not None else set()
            return set()
        if type(node) is ast.BinOp and type(node.op) is ast.BitOr:
            return self.type_node(node.left, module, layer, scope, depth + 1) | \
                self.type_node(node.right, module, layer, scope, depth + 1)
        if type(node) is ast.Subscript:
            head = node.value
            head_name = head.attr if type(head) is ast.Attribute else head.id if type(head) is ast.Name else None
            args = node.slice.elts if type(node.slice) is ast.Tuple else [node.slice]
            if head_name in _UNIONS:
                result = set()
                for arg in args:
                    result |= self.type_node(arg, module, layer, scope, depth + 1)
                return result
            if head_name in _WRAPPERS:
                return self.type_node(args[0], module, layer, scope, depth + 1)
            if head_name == "Literal":
                return {r for a in args for r in self.eval_node(a, module, layer, scope)}
            if head_name in ("type", "Type"):
                classes = set()
                for instance in self.type_node(args[0], module, layer, scope, depth + 1):
                    classes |= self._class_of(instance)
                return classes
            heads = self.type_node(head, module, layer, scope, depth + 1)
            # generics: the instances keep the annotation's arguments.
            return generics.subscripted(self, node, heads, module, layer, scope, depth) if heads else heads
        if type(node) is ast.Name or type(node) is ast.Attribute:
            name = node.attr if isinstance(node, ast.Attribute) else node.id
            if type(node) is ast.Name and self.type_subst is not None:
                bound = generics.substituted(self, name)     # generics: a type variable of the receiver
                if bound is not None:
                    return bound
            if name == "Self":
                return self._self_type(layer, scope)
            alias = _TYPING_ALIASES.get(name)
            if alias is not None:
                found = self._standard_class(*alias)
                if found is not None:
                    return {found}
            result = set()
            for record in self.eval_node(node, module, layer, scope):
                if record.kind == _K_CLASS:
                    result.add(self.instance_of(record))
                elif record.kind in (_K_INSTANCE, _K_LITERAL):
                    # A type alias whose value the resolver took as a value
                    # (`X = int | str`), or a TypeVar: not a class.
                    self._note(f"{name} is not a class")
            if not result and type(node) is ast.Name:
                result = self._type_alias(node.id, module, layer, scope, depth)
            return result
        self._note(f"{type(node).__name__} annotation")
        return set()

    def bind_self(self, records, receiver) -> set:
        """`records` with each `Self` record (see `_self_type`) replaced by the
        receiver's instance: the receiver itself, or an instance of it when
        it is a class (a classmethod returning Self)."""
        if not any(r.scope == _SELF_SCOPE for r in records):
            return set(records)
        if receiver.kind == _K_CLASS:
            bound = self.instance_of(receiver)
        elif receiver.kind in (_K_INSTANCE, _K_LITERAL):
            bound = receiver
        else:
            bound = None
        result = set()
        for record in records:
            if record.scope != _SELF_SCOPE:
                result.add(record)
            elif bound is not None:
                result.add(bound)
            else:
                result.add(symbolinfo.CSingleResolvedInfo(record.loc, record.kind, record.ibytes, ""))
        return result

    def _self_type(self, layer, scope) -> set:
        """`Self` in a method's annotations: an instance of the class around it,
        marked so that a call through a receiver binds it to the receiver's
        class (`bind_self`)."""
        current = scope
        while current is not None and current.kind != CLASS:
            current = current.parent
        if current is None:
            self._note("Self outside a class")
            return set()
        return {symbolinfo.CSingleResolvedInfo(layer.loc, _K_INSTANCE, b":I" + current.name.encode(), _SELF_SCOPE)}

    def _type_alias(self, name: str, module, layer, scope, depth: int) -> set:
        """`X = int | list[str]` in a stub: the classes the alias names."""
        for current in (scope, layer.model.scopes.get("")):
            if current is None:
                continue
            for entry in current.entries_of(name) or ():
                if entry.startswith(b":s") and len(entry) > 2:
                    node = self.parse(entry[2:])
                    if node is not None and type(node) in (ast.BinOp, ast.Subscript, ast.Name, ast.Attribute,
                                                           ast.Constant):
                        return self.type_node(node, module, layer, current, depth + 1)
        return set()

    def _class_of(self, instance) -> set:
        if instance.kind != _K_INSTANCE:
            return set()
        scope = instance.GetClassNameOfInstance()
        parent, _, name = scope.rpartition(".")
        return {symbolinfo.CSingleResolvedInfo(instance.loc, _K_CLASS, b":c" + name.encode() + b"()", parent)}

    def _standard_class(self, module_name: str, class_name: str):
        registry = self.registry
        module = registry.builtins() if module_name == "builtins" else registry.module_named(module_name)
        if module is None:
            return None
        scope = module.scope(class_name)
        if scope is None or scope.kind != CLASS:
            return None
        loc = module.loc
        for layer, found in module.scope_layers(class_name):
            loc = layer.loc
            break
        return symbolinfo.CSingleResolvedInfo(loc, _K_INSTANCE, b":I" + class_name.encode(), "")

    # ---- classes --------------------------------------------------------------------------

    def class_bases(self, module, class_scope: str) -> list[tuple]:
        """(module, class scope) of each base of a class, resolved in the
        scope around the class; bases that are not classes are left out."""
        key = (module.loc, class_scope)
        known = self.bases.get(key)
        if known is not None:
            return known
        self.bases[key] = []
        result: list[tuple] = []
        registry = self.registry
        for layer, scope in module.scope_layers(class_scope):
            if scope.kind != CLASS:
                continue
            parent = scope.parent or layer.model.scopes.get("")
            for text in scope.bases:
                node = self.parse(text.encode())
                if node is None:
                    continue
                if type(node) is ast.Subscript:
                    node = node.value
                if layer.model.is_stub and _base_name(node) in _TYPING_ONLY_BASES:
                    continue        # a stub's typing device, not a run-time base
                records = self.eval_node(node, module, layer, parent) if parent is not None else set()
                if not records and "." in text:
                    records = self._dotted_class(text)
                for record in records:
                    if record.kind != _K_CLASS:
                        continue
                    owner = registry.module_at(record.loc)
                    if owner is not None:
                        pair = (owner, record.GetDefinedScopeName())
                        if pair not in result:
                            result.append(pair)
            if result:
                break
        if self.timed_out:
            # Bases left out for want of time are no answer to keep.
            del self.bases[key]
            return result
        self.bases[key] = result
        self.base_users.setdefault(module.loc, set()).add(key)
        for owner, _ in result:
            self.base_users.setdefault(owner.loc, set()).add(key)
        return result

    def _dotted_class(self, text: str) -> set:
        """`package.module.Class` named by an introspected base class."""
        module_name, _, class_name = text.rpartition(".")
        target = self.registry.module_named(module_name)
        if target is None:
            return set()
        records, _ = self.resolve_name(target, "", class_name)
        return set(records)


def _reaching_entries(scope, name: str, items: list[bytes], sites: frozenset | None) -> list[bytes]:
    """flow: the entries of the bindings at `sites` (None: those standing
    at the scope's end), with the name's declarations and loads."""
    all_sites = scope.sites.get(name, ())
    if len(all_sites) != len(items):
        return items
    if sites is None:
        sites = flow.kept_sites(items, all_sites, defs_stack=scope.kind == CLASS)
    # A declaration without a value (`x: T`) holds wherever the name is read;
    # a parameter's or an assignment's annotation goes with its binding.
    binding_sites = {(site[0], site[1]) for entry, site in zip(items, all_sites) if entry[:2] in (b":s", b":A")}
    return [entry for entry, site in zip(items, all_sites)
            if (site[0], site[1]) in sites or entry[:2] in (b":g", b":G", b":N")
            or entry[:2] == b":h" and (site[0], site[1]) not in binding_sites]


def _site_line(scope, name: str, entry: bytes, from_instance: bool) -> int:
    """The line of the first binding entry `entry` of `name` (0: not known)."""
    table = scope.inst_entries_of(name) if from_instance else scope.entries_of(name)
    sites = (scope.inst_sites if from_instance else scope.sites) or {}
    found = sites.get(name, ())
    for index, candidate in enumerate(table or ()):
        if candidate == entry and index < len(found):
            return int(found[index][0])
    return 0


def _base_name(node: ast.AST) -> str | None:
    if type(node) is ast.Name:
        return node.id
    if type(node) is ast.Attribute:
        return node.attr
    return None


def _binds(entries: list[bytes]) -> bool:
    for entry in entries:
        kind = entry[1:2]
        if kind in (b"s", b"h", b"A", b"G", b"N") or entry[:1] == b"=":
            return True
    return False


def _has_other(items: list[bytes]) -> bool:
    """Whether a name's entries say more than a bare `:s` (a definition,
    import or another value)."""
    return any(e != b":s" and e[1:2] != b"g" for e in items)
