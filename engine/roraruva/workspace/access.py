"""What `objects`, `superproxy` and `overloads` ask of the resolver and of
the registry behind it, in one place: the few questions they need,
under names of their own, so that they do not depend on where the
resolver keeps each answer."""

from __future__ import annotations

import ast
from typing import Any

from .records import instance_of

Record = Any
Module = Any


class Access:
    """The resolver's answers for the inference helpers."""

    __slots__ = ("resolver", "decorating")

    def __init__(self, resolver: Any):
        self.resolver = resolver
        # The definitions whose decorators are being applied (a decorator
        # that names its own function, `@f.register` on `def f`, stops).
        self.decorating: set[tuple[Any, str]] = set()

    # ---- the request ------------------------------------------------------------

    def note(self, reason: str) -> None:
        """Notes why the name being resolved is answered incompletely."""
        self.resolver.note(reason)

    def depend(self, loc: Any) -> None:
        """Notes that the answer being made read the module at `loc`."""
        self.resolver.depend(loc)

    # ---- modules ----------------------------------------------------------------

    def module_at(self, loc: Any) -> Module:
        return self.resolver.store.module_at(loc)

    def builtins(self) -> Module:
        return self.resolver.store.builtins()

    def import_module(self, text: str, level: int, module: Module, layer: Any) -> Module:
        return self.resolver.store.import_module(text, level, module, layer)

    def tables(self, module: Module, scope_name: str) -> tuple[dict[str, bytes], dict[str, bytes] | None] | None:
        found: tuple[dict[str, bytes], dict[str, bytes] | None] | None = \
            self.resolver.view.tables(module, scope_name)
        return found

    def mro(self, module: Module, scope_name: str) -> list[tuple[Module, str]]:
        order: list[tuple[Module, str]] = self.resolver.order.mro(module, scope_name)
        return order

    # ---- names and expressions --------------------------------------------------

    def parse(self, text: bytes) -> ast.expr | None:
        node: ast.expr | None = self.resolver.expressions.parse(text)
        return node

    def lookup(self, name: str, module: Module, layer: Any, scope: Any) -> tuple[Module, str] | None:
        found: tuple[Module, str] | None = self.resolver.expressions.lookup(name, module, layer, scope)
        return found

    def resolve_name(self, module: Module, scope_name: str, name: str) -> frozenset[Record]:
        records: frozenset[Record] = self.resolver.resolve_name(module, scope_name, name)[0]
        return records

    def eval_node(self, node: ast.AST, module: Module, layer: Any, scope: Any) -> set[Record]:
        records: set[Record] = self.resolver.eval_node(node, module, layer, scope)
        return records

    def evaluate_type(self, text: bytes, module: Module, layer: Any, scope: Any) -> set[Record]:
        records: set[Record] = self.resolver.evaluate_type(text, module, layer, scope)
        return records

    def attribute(self, record: Record, attr: str) -> set[Record]:
        records: set[Record] = self.resolver.attribute(record, attr)
        return records

    def class_attribute(self, loc: Any, class_scope: str, attr: str, instance: bool) -> set[Record]:
        records: set[Record] = self.resolver.class_attribute(loc, class_scope, attr, instance=instance)
        return records

    def returns_of(self, record: Record) -> frozenset[Record]:
        records: frozenset[Record] = self.resolver.expressions.returns_of(record)[0]
        return records

    def is_property(self, record: Record) -> bool:
        return bool(self.resolver.expressions._is_property(record))

    def bind_self(self, records: set[Record], receiver: Record) -> set[Record]:
        bound: set[Record] = self.resolver.bind_self(records, receiver)
        return bound

    # ---- records ----------------------------------------------------------------

    def literal(self, type_name: str) -> Record:
        return self.resolver.literal(type_name)

    def instance_of(self, class_record: Record) -> Record:
        return instance_of(class_record)

    def class_of(self, instance: Record) -> set[Record]:
        """The class record of an instance record."""
        records: set[Record] = self.resolver.types._class_of(instance)
        return records

    def standard_instance(self, module_name: str, class_name: str) -> Record | None:
        """An instance of a class of the standard library's stubs."""
        return self.resolver.types._standard_class(module_name, class_name)
