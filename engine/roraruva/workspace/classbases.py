"""A class's bases and its order.

`ClassBases`: the bases of a class, resolved in the scope around the
class: only those that are classes, without a stub's typing devices
(`Generic[...]`, `Protocol[...]`); kept per class until a module they read
changes.  `ClassOrder`: a class and its bases in method-resolution order,
kept per module; the modules an order reads become users of the class's
module in the store (a changed base drops the order)."""

from __future__ import annotations

import ast
from collections.abc import Callable
from typing import TYPE_CHECKING

from . import classorder
from .expressions import Expressions
from .loaded import ClassRef, LoadedModule, Location
from .model import CLASS
from .records import K_CLASS, Record, defined_scope
from .store import ModuleStore

if TYPE_CHECKING:
    from .resolver import Resolver

_TYPING_ONLY_BASES = frozenset({"Generic", "Protocol"})
# Classes deeper than this in a chain of bases are not followed.
_MAX_ORDER_DEPTH = 50


class ClassBases:
    """Resolves and keeps classes' bases for `resolver`."""

    def __init__(self, resolver: Resolver, expressions: Expressions, store: ModuleStore):
        self.resolver = resolver
        self.expressions = expressions
        self.store = store
        self.bases: dict[tuple[Location, str], list[ClassRef]] = {}
        self.base_users: dict[Location, set[tuple[Location, str]]] = {}  # loc -> keys of `bases` that read it

    def forget(self, loc: Location) -> None:
        """Drops the bases of every class that the module at `loc` defines
        or that derive from one of its classes."""
        for key in self.base_users.pop(loc, ()):
            self.bases.pop(key, None)

    def class_bases(self, module: LoadedModule, class_scope: str) -> list[ClassRef]:
        """(module, class scope) of each base of a class, resolved in the
        scope around the class; bases that are not classes are left out."""
        key = (module.loc, class_scope)
        known = self.bases.get(key)
        if known is not None:
            return known
        self.bases[key] = []
        result: list[ClassRef] = []
        for layer, scope in module.scope_layers(class_scope):
            if scope.kind != CLASS:
                continue
            parent = scope.parent or layer.model.scopes.get("")
            for text in scope.bases:
                node = self.expressions.parse(text.encode())
                if node is None:
                    continue
                if type(node) is ast.Subscript:
                    node = node.value
                if layer.model.is_stub and _base_name(node) in _TYPING_ONLY_BASES:
                    continue        # a stub's typing device, not a run-time base
                records = self.expressions.eval_node(node, module, layer, parent) if parent is not None else set()
                if not records and "." in text:
                    records = self._dotted_class(text)
                for record in records:
                    if record.kind != K_CLASS:
                        continue
                    owner = self.store.module_at(record.loc)
                    if owner is not None:
                        pair = (owner, defined_scope(record))
                        if pair not in result:
                            result.append(pair)
            if result:
                break
        if self.resolver.timed_out:
            # Bases left out for want of time are no answer to keep.
            del self.bases[key]
            return result
        self.bases[key] = result
        self.base_users.setdefault(module.loc, set()).add(key)
        for owner, _ in result:
            self.base_users.setdefault(owner.loc, set()).add(key)
        return result

    def _dotted_class(self, text: str) -> set[Record]:
        """`package.module.Class` named by an introspected base class."""
        module_name, _, class_name = text.rpartition(".")
        target = self.store.module_named(module_name)
        if target is None:
            return set()
        records, _ = self.resolver.resolve_name(target, "", class_name)
        return set(records)


class ClassOrder:
    """Orders classes whose bases `bases` resolves ((module, class scope)
    pairs of a class's bases) within the request's time: `expired` says
    when it is spent."""

    def __init__(self, store: ModuleStore, bases: Callable[[LoadedModule, str], list[ClassRef]],
                 expired: Callable[[], bool]):
        self.store = store
        self.bases = bases
        self.expired = expired

    def mro(self, module: LoadedModule, scope_name: str) -> list[ClassRef]:
        """The class and its bases in method-resolution order, as (module,
        class scope) pairs; `object` last.  A base that cannot be resolved is
        left out, a class that reaches itself through its bases stops there,
        and bases without a consistent order fall back to depth-first order.
        When the request's time runs out on the way, the order found so far
        is answered (and not kept)."""
        known = module.mros.get(scope_name)
        if known is not None:
            return known
        expired = self.expired
        result = self._mro(module, scope_name, (), {}, expired)
        if not expired():
            module.mros[scope_name] = result
            for owner, _ in result:
                self.store.used_by(owner, module)
        return result

    def _mro(self, module: LoadedModule, scope_name: str, visiting: tuple[ClassRef, ...],
             made: dict[ClassRef, list[ClassRef]], expired: Callable[[], bool]) -> list[ClassRef]:
        """The order of one class, on the way down from the class asked for
        (`visiting`); `made` holds the orders made so far in this
        computation, so that a class reached along many paths is ordered
        once."""
        me = (module, scope_name)
        if me in visiting or len(visiting) > _MAX_ORDER_DEPTH:
            return []
        known = module.mros.get(scope_name) or made.get(me)
        if known is not None:
            return known
        visiting = visiting + (me,)
        # Once the time is spent, the classes still to be ordered count
        # without their bases.
        bases = [] if expired() else \
            [b for b in self.bases(module, scope_name) if b not in visiting and b != me]
        sequences = [self._mro(b_module, b_scope, visiting, made, expired) for b_module, b_scope in bases]
        result = classorder.class_order(me, [s for s in sequences if s] + [bases], expired)
        obj = (self.store.builtins(), "object")
        if me != obj:
            if obj in result:
                result.remove(obj)
            result.append(obj)
        made[me] = result
        return result

def _base_name(node: ast.AST) -> str | None:
    if type(node) is ast.Name:
        return node.id
    if type(node) is ast.Attribute:
        return node.attr
    return None
