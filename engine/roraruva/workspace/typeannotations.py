"""Annotations read as types: the instances of the classes an annotation
names, through `Optional`/`Union`/`|`, the wrappers that stand for their
first argument (`Annotated`, `ClassVar`, `Final`, ...), `type[T]`,
`Literal[...]`, typing's aliases of builtin and standard classes, a stub's
type aliases, and `Self`."""

from __future__ import annotations

import ast
from typing import TYPE_CHECKING

from roraruva import symbolinfo

from . import generics, typingforms
from .expressions import Expressions
from .loaded import Layer, LoadedModule
from .model import CLASS, Scope
from .records import K_CLASS, K_INSTANCE, K_LITERAL, SELF_SCOPE, Record, class_of_instance, instance_of
from .store import ModuleStore

if TYPE_CHECKING:
    from .resolver import Resolver

# typing's aliases of builtin and standard classes.
_TYPING_ALIASES = {"List": ("builtins", "list"), "Dict": ("builtins", "dict"), "Set": ("builtins", "set"),
                   "FrozenSet": ("builtins", "frozenset"), "Tuple": ("builtins", "tuple"),
                   "Type": ("builtins", "type"), "Text": ("builtins", "str"),
                   "DefaultDict": ("collections", "defaultdict"), "OrderedDict": ("collections", "OrderedDict"),
                   "Counter": ("collections", "Counter"), "Deque": ("collections", "deque"),
                   "ChainMap": ("collections", "ChainMap")}
_WRAPPERS = frozenset({"Annotated", "ClassVar", "Final", "Required", "NotRequired", "ReadOnly", "TypeGuard"})
_UNIONS = frozenset({"Optional", "Union"})
# Deeper annotations are not read.
_MAX_DEPTH = 12


class AnnotationTypes:
    """Reads annotations for `resolver`, evaluating the names in them with
    `expressions`."""

    def __init__(self, resolver: Resolver, expressions: Expressions, store: ModuleStore):
        self.resolver = resolver
        self.expressions = expressions
        self.store = store

    def evaluate_type(self, text: bytes, module: LoadedModule, layer: Layer, scope: Scope) -> set[Record]:
        node = self.expressions.parse(text)
        if node is None:
            self.resolver.note("annotation does not parse")
            return set()
        return self.type_node(node, module, layer, scope, 0)

    def type_node(self, node: ast.AST, module: LoadedModule, layer: Layer, scope: Scope, depth: int) -> set[Record]:
        """Instances of the class an annotation names."""
        if depth > _MAX_DEPTH:
            self.resolver.note("annotation too deep")
            return set()
        if type(node) is ast.Constant:
            if isinstance(node.value, str):
                inner = self.expressions.parse(node.value.encode())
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
                return {r for a in args for r in self.expressions.eval_node(a, module, layer, scope)}
            if head_name in ("type", "Type"):
                classes = set()
                for instance in self.type_node(args[0], module, layer, scope, depth + 1):
                    classes |= self._class_of(instance)
                return classes
            heads = self.type_node(head, module, layer, scope, depth + 1)
            # generics: the instances keep the annotation's arguments.
            return generics.subscripted(self.resolver, node, heads, module, layer, scope, depth) if heads else heads
        if type(node) is ast.Name or type(node) is ast.Attribute:
            name = node.attr if isinstance(node, ast.Attribute) else node.id
            if type(node) is ast.Name and self.resolver.type_subst is not None:
                bound = generics.substituted(self.resolver, name)     # generics: a type variable of the receiver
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
            for record in self.expressions.eval_node(node, module, layer, scope):
                if record.kind == K_CLASS:
                    result.add(instance_of(record))
                elif record.kind in (K_INSTANCE, K_LITERAL):
                    # A type alias whose value the resolver took as a value
                    # (`X = int | str`), or a TypeVar: not a class.
                    self.resolver.note(f"{name} is not a class")
            if not result and type(node) is ast.Name:
                result = self._type_alias(node.id, module, layer, scope, depth)
            if not result and type(node) is ast.Name:
                result = typingforms.typevar_bound(self.resolver, node.id, module, layer, scope, depth)  # hook: typing forms
            return result
        self.resolver.note(f"{type(node).__name__} annotation")
        return set()

    def _self_type(self, layer: Layer, scope: Scope) -> set[Record]:
        """`Self` in a method's annotations: an instance of the class around it,
        marked so that a call through a receiver binds it to the receiver's
        class (`bind_self`)."""
        current: Scope | None = scope
        while current is not None and current.kind != CLASS:
            current = current.parent
        if current is None:
            self.resolver.note("Self outside a class")
            return set()
        return {symbolinfo.CSingleResolvedInfo(layer.loc, K_INSTANCE, b":I" + current.name.encode(), SELF_SCOPE)}

    def _type_alias(self, name: str, module: LoadedModule, layer: Layer, scope: Scope, depth: int) -> set[Record]:
        """`X = int | list[str]` in a stub: the classes the alias names."""
        for current in (scope, layer.model.scopes.get("")):
            if current is None:
                continue
            for entry in current.entries_of(name) or ():
                if entry.startswith(b":s") and len(entry) > 2:
                    node = self.expressions.parse(entry[2:])
                    if node is not None and type(node) in (ast.BinOp, ast.Subscript, ast.Name, ast.Attribute,
                                                           ast.Constant):
                        return self.type_node(node, module, layer, current, depth + 1)
        return set()

    def _class_of(self, instance: Record) -> set[Record]:
        if instance.kind != K_INSTANCE:
            return set()
        scope = class_of_instance(instance)
        parent, _, name = scope.rpartition(".")
        return {symbolinfo.CSingleResolvedInfo(instance.loc, K_CLASS, b":c" + name.encode() + b"()", parent)}

    def _standard_class(self, module_name: str, class_name: str) -> Record | None:
        store = self.store
        module = store.builtins() if module_name == "builtins" else store.module_named(module_name)
        if module is None:
            return None
        scope = module.scope(class_name)
        if scope is None or scope.kind != CLASS:
            return None
        loc = module.loc
        for layer, found in module.scope_layers(class_name):
            loc = layer.loc
            break
        return symbolinfo.CSingleResolvedInfo(loc, K_INSTANCE, b":I" + class_name.encode(), "")

