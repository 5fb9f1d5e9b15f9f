"""What `typingforms` and `paraminference` ask of the resolver's parts
(expressions, annotation types, class orders) and of the module store and
view, in one place: where those live is this module's business only."""

from __future__ import annotations

import ast
from collections.abc import Iterable
from typing import TYPE_CHECKING, Any, cast

if TYPE_CHECKING:
    from .resolver import Resolver


def module_at(resolver: Resolver, loc: Any) -> Any:
    return resolver.store.module_at(loc)


def builtins(resolver: Resolver) -> Any:
    return resolver.store.builtins()


def import_module(resolver: Resolver, text: str, level: int, module: Any, layer: Any) -> Any:
    return resolver.store.import_module(text, level, module, layer)


def loaded_modules(resolver: Resolver) -> Iterable[Any]:
    """Every module loaded (some more than once: a module has several locations)."""
    return list(resolver.store.by_loc.values())


def mro(resolver: Resolver, module: Any, class_scope: str) -> list[tuple[Any, str]]:
    return cast("list[tuple[Any, str]]", resolver.order.mro(module, class_scope))


def tables(resolver: Resolver, module: Any, scope_name: str) -> tuple[dict[str, bytes], Any] | None:
    return cast("tuple[dict[str, bytes], Any] | None", resolver.view.tables(module, scope_name))


def note(resolver: Resolver, reason: str) -> None:
    resolver.note(reason)


def depend(resolver: Resolver, loc: Any) -> None:
    resolver.depend(loc)


def type_node(resolver: Resolver, node: ast.AST, module: Any, layer: Any, scope: Any, depth: int) -> set[Any]:
    return set(resolver.types.type_node(node, module, layer, scope, depth))


def class_of(resolver: Resolver, instance: Any) -> set[Any]:
    return set(resolver.types._class_of(instance))


def standard_class(resolver: Resolver, module_name: str, class_name: str) -> Any:
    return resolver.types._standard_class(module_name, class_name)


def returns_of(resolver: Resolver, record: Any) -> set[Any]:
    records, _ = resolver.expressions.returns_of(record)
    return set(records)


def lookup(resolver: Resolver, name: str, module: Any, layer: Any, scope: Any) -> tuple[Any, str] | None:
    return cast("tuple[Any, str] | None", resolver.expressions.lookup(name, module, layer, scope))


def parse(resolver: Resolver, text: bytes) -> ast.expr | None:
    return resolver.expressions.parse(text)
