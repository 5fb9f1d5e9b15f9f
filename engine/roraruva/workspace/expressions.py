"""Expressions evaluated to resolved-symbol records: names looked up
through the scopes a load would search, attributes of modules, classes,
instances and literals (through the class order), calls through what
their callee returns, and displays and constants as typed literals.

The names an expression reaches are resolved by the `Resolver` this
evaluator belongs to (and so cached with what they read)."""

from __future__ import annotations

import ast
from collections.abc import Iterable
from typing import TYPE_CHECKING

from roraruva import symbolinfo

from . import generics, objects, overloads, readflow, typingforms
from .infobytes import is_bound
from .loaded import Layer, LoadedModule, Location
from .model import CLASS, MODULE, Scope
from .records import (K_CLASS, K_FUNCTION, K_INSTANCE, K_LITERAL, K_METHOD, K_MODULE, K_UNBOUND, SELF_SCOPE,
                      Record, binds, class_of_instance, defined_scope, instance_of)
from .store import ModuleStore
from .view import ModuleView

if TYPE_CHECKING:
    from .resolver import Resolver

_LITERAL_TYPES = {int: "int", float: "float", complex: "complex", str: "str", bytes: "bytes", bool: "bool"}


class Expressions:
    """Evaluates expressions for `resolver` over the store's modules."""

    def __init__(self, resolver: Resolver, store: ModuleStore, view: ModuleView):
        self.resolver = resolver
        self.store = store
        self.view = view
        self.parsed: dict[bytes, ast.expr | None] = {}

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

    def evaluate(self, text: bytes, module: LoadedModule, layer: Layer | None, scope: Scope) -> set[Record]:
        node = self.parse(text)
        if node is None:
            self.resolver.note("expression does not parse")
            return set()
        try:
            return self.eval_node(node, module, layer, scope)
        except RecursionError:
            self.resolver.note("expression nested too deeply")
            return set()

    def lookup(self, name: str, module: LoadedModule, layer: Layer | None,
               scope: Scope | None) -> tuple[LoadedModule, str] | None:
        """(module, scope name) where a load of `name` in `scope` finds it:
        the scope, enclosing scopes that are not class bodies, the module,
        its star imports, builtins; None when nothing binds it."""
        current = scope
        first = True
        while current is not None and current.kind != MODULE:
            if first or current.kind != CLASS:
                entries = current.entries_of(name)
                if entries and binds(entries):
                    declared = current.declared.get(name)
                    if declared == "global":
                        break
                    return module, current.name
            first = False
            current = current.parent
        store, view = self.store, self.view
        # The file's own module scope first: a stub's private imports are its
        # names too, though they are no names of the module at run time.
        top = layer.model.scopes.get("") if layer is not None else None
        if top is not None:
            entries = top.entries_of(name)
            if entries and binds(entries):
                return module, ""
        tables = view.tables(module, "")
        if tables is not None:
            ibytes = tables[0].get(name)
            if ibytes is not None and is_bound(ibytes):
                return module, ""
        for star in view.star_modules(module):
            if name in view.exports(star):
                return star, ""
        builtins = store.builtins()
        if module is not builtins:
            btables = view.tables(builtins, "")
            if btables is not None and name in btables[0]:
                return builtins, ""
        return None

    def eval_node(self, node: ast.AST, module: LoadedModule, layer: Layer | None, scope: Scope) -> set[Record]:
        if type(node) is ast.Name:
            resolver = self.resolver
            if resolver.comprehension_values is not None:
                bound = generics.bound_value(resolver, node.id)     # generics: a comprehension's target
                if bound is not None:
                    return bound
            if resolver.read_point is not None:
                # flow: a read at a point of its scope sees what reaches it.
                read = readflow.read_name(resolver, node.id, module, layer, scope)
                if read is not None:
                    return read
            found = self.lookup(node.id, module, layer, scope)
            if found is None:
                self.resolver.note(f"{node.id} is not defined")
                return set()
            records, _ = self.resolver.resolve_name(found[0], found[1], node.id)
            return set(records)
        if type(node) is ast.Attribute:
            special = typingforms.attribute_form(self.resolver, node, module, layer, scope)     # hook: typing forms
            if special is not None:
                return special
            result: set[Record] = set()
            for record in self.eval_node(node.value, module, layer, scope):
                result.update(self.attribute(record, node.attr))
            return result
        if type(node) is ast.Call:
            special = typingforms.call_form(self.resolver, node, module, layer, scope)     # hook: typing forms
            if special is not None:
                return special
            result = set()
            func = node.func
            # Hook (objects): builtins' `super(...)` is a proxy, `type(obj)` the object's class.
            if type(func) is ast.Name and func.id in objects.BUILTIN_CALLS and \
                    self.lookup(func.id, module, layer, scope) == (self.store.builtins(), ""):
                made = objects.builtin_call(self.resolver.access, node, module, layer, scope)
                if made is not None:
                    return made
            where = (module, layer, scope)
            if type(func) is ast.Attribute:
                # A method called through its receiver: `Self` in what it
                # returns is the receiver's class.
                for receiver in self.eval_node(func.value, module, layer, scope):
                    for method in self.attribute(receiver, func.attr):
                        # Hook (overloads): the overloads the call reaches, read with the
                        # receiver's arguments (generics) where it has them.
                        only = overloads.chosen_returns(self.resolver.access, method, node, receiver, where)
                        typed = generics.typed_return(self.resolver, receiver, method, only)
                        if typed is None:
                            typed = self.bind_self(self.call_at({method}, node, receiver, where), receiver)
                        result.update(typed)
                return result
            for record in self.eval_node(func, module, layer, scope):
                inferred = generics.infer_call(self.resolver, record, node, module, layer, scope)  # generics: T from args
                result.update(self.call_at({record}, node, None, where) if inferred is None else inferred)
            return result
        if type(node) is ast.Constant:
            value = node.value
            type_name = _LITERAL_TYPES.get(type(value))
            if type_name is None:
                # Hook (objects): None and Ellipsis.
                return objects.expression(self.resolver.access, node, module, layer, scope) or set()
            text = repr(value).encode("utf-8", "replace")
            return {self.resolver.literal(type_name, text if len(text) <= 40 else None)}
        if isinstance(node, (ast.List, ast.Tuple, ast.Set, ast.Dict, ast.ListComp, ast.SetComp, ast.DictComp)):
            shown = generics.display(self.resolver, node, module, layer, scope) or \
                generics.comprehension(self.resolver, node, module, layer, scope)     # generics: element types
            if shown is not None:
                return shown
        if type(node) is ast.List or type(node) is ast.ListComp:
            return {self.resolver.literal("list")}
        if type(node) is ast.Tuple:
            return {self.resolver.literal("tuple")}
        if type(node) is ast.Dict or type(node) is ast.DictComp:
            return {self.resolver.literal("dict")}
        if type(node) is ast.Set or type(node) is ast.SetComp:
            return {self.resolver.literal("set")}
        if type(node) is ast.JoinedStr:
            return {self.resolver.literal("str")}
        if type(node) is ast.IfExp:
            return self.eval_node(node.body, module, layer, scope) | self.eval_node(node.orelse, module, layer, scope)
        if type(node) is ast.BoolOp:
            result = set()
            for value in node.values:
                result |= self.eval_node(value, module, layer, scope)
            return result
        if type(node) is ast.BinOp:
            left = self.eval_node(node.left, module, layer, scope)
            literal_types = {r.ibytes[2:].split(b" ")[0]  # type: ignore[index]  # a literal's record has its entry
                             for r in left if r.kind == K_LITERAL}
            if len(literal_types) == 1 and len(left) == 1 and (
                    type(node.op) is ast.Mod and literal_types <= {b"str", b"bytes"}
                    or type(node.op) is ast.Add and literal_types <= {b"str", b"bytes", b"list", b"tuple"}):
                return {self.resolver.literal(literal_types.pop().decode())}
            computed = generics.binary(self.resolver, node, module, layer, scope)     # generics: __add__, __radd__, ...
            if computed:
                return computed
            self.resolver.note("result of an operator")
            return set()
        if type(node) is ast.NamedExpr:
            return self.eval_node(node.value, module, layer, scope)
        if type(node) is ast.Subscript:
            # hook: typing forms (a TypedDict's item, an enumeration's member), then generics
            keyed = typingforms.keyed_subscript(self.resolver, node, module, layer, scope)
            return keyed or generics.subscript(self.resolver, node, module, layer, scope)     # generics: xs[i], xs[i:], d[k]
        # Hook (objects): lambdas, generator expressions, `await`.
        made = objects.expression(self.resolver.access, node, module, layer, scope)
        if made is not None:
            return made
        self.resolver.note(f"{type(node).__name__} expression")
        return set()

    def attribute(self, record: Record, attr: str) -> set[Record]:
        kind = record.kind
        store, view = self.store, self.view
        # Hook (objects): proxies of `super()`, function and method objects,
        # metaclass attributes of classes.
        special = objects.attribute(self.resolver.access, record, attr)
        if special is not None:
            return special
        if kind == K_MODULE:
            target = store.module_at(record.loc)
            if target is None:
                return set()
            self.resolver.depend(target.loc)
            tables = view.tables(target, "")
            if tables is not None and attr in tables[0]:
                records, _ = self.resolver.resolve_name(target, "", attr)
                return set(records)
            found = self.resolver.unbound(target, "", attr)
            return found or typingforms.module_getattr(self.resolver, target)     # hook: typing forms
        if kind == K_CLASS:
            member = typingforms.enum_member(self.resolver, record, attr)     # hook: typing forms
            if member is not None:
                return member
            return self.class_attribute(record.loc, defined_scope(record), attr, instance=False)
        if kind == K_INSTANCE:
            return self.bind_self(
                self.class_attribute(record.loc, class_of_instance(record), attr, instance=True), record)
        if kind == K_LITERAL:
            type_name = symbolinfo.UnpackLiteralInfo(record.ibytes)[0]
            return self.class_attribute(store.builtins_loc, type_name, attr, instance=True)
        self.resolver.note(f"attribute {attr} of a {chr(kind) if 0 < kind < 128 else kind} record")
        return set()

    def class_attribute(self, loc: Location, class_scope: str, attr: str, instance: bool) -> set[Record]:
        store, view = self.store, self.view
        module = store.module_at(loc)
        if module is None:
            return set()
        owners = self.resolver.order.mro(module, class_scope)
        for owner, owner_scope in owners:
            self.resolver.depend(owner.loc)
            tables = view.tables(owner, owner_scope)
            if tables is None:
                continue
            names, inst = tables
            if instance and inst and attr in inst:
                records, _ = self.resolver.resolve_name(owner, owner_scope + "()", attr)
                return set(records)
            if attr in names:
                records, _ = self.resolver.resolve_name(owner, owner_scope, attr)
                if not instance:
                    return set(records)
                result: set[Record] = set()
                for record in records:
                    if record.kind == K_METHOD and self._is_property(record):
                        values, _ = self.returns_of(record)
                        result.update(values)
                    else:
                        result.add(record)
                return result
        fallback = typingforms.getattr_fallback(self.resolver, owners, instance)     # hook: typing forms
        if fallback:
            return fallback
        self.resolver.note(f"attribute {attr} not found")
        return set()

    def _is_property(self, record: Record) -> bool:
        module = self.store.module_at(record.loc)
        if module is None:
            return False
        return any(scope.is_property for _, scope in module.scope_layers(defined_scope(record)))

    def call(self, record: Record) -> set[Record]:
        kind = record.kind
        if kind == K_CLASS:
            return {instance_of(record)}
        if kind in (K_FUNCTION, K_METHOD, K_UNBOUND):
            # Hook (objects): generator and coroutine functions make their objects.
            made = objects.call_object(self.resolver.access, record)
            if made is not None:
                return made
            records, _ = self.returns_of(record)
            return set(records)
        if kind == K_INSTANCE:
            result = set()
            for method in self.attribute(record, "__call__"):
                result.update(self.call(method))
            return result
        self.resolver.note("call of something not callable")
        return set()

    def call_at(self, records: Iterable[Record], node: ast.Call, receiver: Record | None = None,
                where: tuple[LoadedModule, Layer | None, Scope] | None = None) -> set[Record]:
        """What calling each of `records` with the arguments of `node` (in
        `where`: module, layer, scope) returns."""
        # Hook (overloads): an overloaded callee answers by the overloads the call reaches.
        result, rest = overloads.calls(self.resolver.access, set(records), node, receiver, where)
        for record in rest:
            result.update(self.call(record))
        return result

    def returns_of(self, record: Record) -> tuple[frozenset[Record], str | None]:
        module = self.store.module_at(record.loc)
        if module is None:
            return frozenset(), "module not loaded"
        return self.resolver.resolve_name(module, defined_scope(record), "return")

    def bind_self(self, records: Iterable[Record], receiver: Record) -> set[Record]:
        """`records` with each `Self` record (see `_self_type`) replaced by the
        receiver's instance: the receiver itself, or an instance of it when
        it is a class (a classmethod returning Self)."""
        if not any(r.scope == SELF_SCOPE for r in records):
            return set(records)
        if receiver.kind == K_CLASS:
            bound = instance_of(receiver)
        elif receiver.kind in (K_INSTANCE, K_LITERAL):
            bound = receiver
        else:
            bound = None
        result = set()
        for record in records:
            if record.scope != SELF_SCOPE:
                result.add(record)
            elif bound is not None:
                result.add(bound)
            else:
                result.add(symbolinfo.CSingleResolvedInfo(record.loc, record.kind, record.ibytes, ""))
        return result

