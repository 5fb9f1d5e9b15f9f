"""What modules and classes have at run time besides the names their source
binds: the module attributes every module has, the dictionary, module and
documentation of a class made by a class statement, and what the machinery
of abstract classes, data classes, named tuples and enumerations adds.
Pure: tables of info bytes in, tables out."""

from __future__ import annotations

from collections.abc import Sequence
from typing import Protocol

from .infobytes import has_set, is_bound
from .model import Scope


class Owner(Protocol):
    """A loaded module as a class order names it: its name and its scopes."""

    name: str

    def scope(self, name: str) -> Scope | None: ...


# A class's method-resolution order: (module, class scope name) pairs.
Order = Sequence[tuple[Owner, str]]

# Every module, and every package.
MODULE_NAMES = {"__name__": b":s''", "__doc__": b":s''", "__file__": b":s''", "__package__": b":s''",
                "__spec__": b":s", "__loader__": b":s", "__builtins__": b":s{}", "__cached__": b":s''"}
PACKAGE_NAMES = {"__path__": b":s[]"}
# Every class's own dictionary has these two.
CLASS_NAMES = {"__module__": b":s''", "__doc__": b":s''"}
DATACLASS_NAMES = {"__dataclass_fields__": b":s{}", "__dataclass_params__": b":s", "__match_args__": b":s()"}
# An enumeration class has its metaclass's container protocol.
ENUM_NAMES = {"__members__": b":s{}", "__getitem__": b":s", "__iter__": b":s", "__len__": b":s",
              "__contains__": b":s", "__name__": b":s''", "__qualname__": b":s''"}
ABSTRACT_NAMES = {"__abstractmethods__": b":s", "_abc_impl": b":s"}


def add_missing(names: dict[str, bytes], implicit: dict[str, bytes]) -> None:
    """Adds the implicit names the table does not bind (a name with only
    loads, such as `__name__` in `if __name__ == "__main__"`, gets the
    binding too)."""
    for name, entry in implicit.items():
        present = names.get(name)
        if present is None:
            names[name] = entry
        elif not is_bound(present):
            names[name] = present + b"\n" + entry


def annotated_are_attributes(names: dict[str, bytes]) -> None:
    """In a named tuple or an enumeration, `field: T` makes a class attribute."""
    for name, ibytes in names.items():
        if b":h" in ibytes and not has_set(ibytes):
            names[name] = ibytes + b"\n:s"


def derives_from(scope: Scope | None, order: Order, base_module: str, base_name: str) -> bool:
    """Whether a class derives from `base_module.base_name`: by its order, or
    by the text of its bases (typing's NamedTuple is a function in the stub)."""
    if scope is not None and any(b.rpartition(".")[2] == base_name for b in scope.bases):
        return True
    return any(name == base_name and owner.name == base_module for owner, name in order)


def is_abstract(order: Order) -> bool:
    """Whether a class is made by ABCMeta: a class of its order says
    `metaclass=ABCMeta`, or it derives from abc.ABC."""
    for owner, name in order:
        if name == "ABC" and owner.name == "abc":
            return True
        scope = owner.scope(name)
        if scope is not None and scope.metaclass and scope.metaclass.rpartition(".")[2] == "ABCMeta":
            return True
    return False


def class_names(scope: Scope | None, names: dict[str, bytes], order: Order,
                in_source: bool = True) -> dict[str, bytes]:
    """The implicit names of a class (`scope`, with its merged `names` and
    its method-resolution `order` of (module, class scope) pairs): its
    module and documentation; for a class its source defines, its instance
    dictionary and weak-reference slot (unless it declares __slots__) and
    its annotations; and what an abstract, data, named-tuple or enumeration
    class has.  Marks annotated fields of named tuples and enumerations as
    attributes in `names`."""
    implicit = dict(CLASS_NAMES)
    if derives_from(scope, order, "enum", "Enum"):
        implicit.update(ENUM_NAMES)
        annotated_are_attributes(names)
        return implicit
    if derives_from(scope, order, "typing", "NamedTuple"):
        from .encoder import NAMEDTUPLE_MEMBERS
        implicit.update(NAMEDTUPLE_MEMBERS)
        annotated_are_attributes(names)
        return implicit
    if not in_source:
        return implicit
    if "__slots__" not in names:
        implicit["__dict__"] = b":s{}"
        implicit["__weakref__"] = b":s"
    if any(entry.startswith(b":h") for ibytes in names.values() for entry in ibytes.split(b"\n")):
        implicit["__annotations__"] = b":s{}"
    if is_abstract(order):
        implicit.update(ABSTRACT_NAMES)
    if scope is not None and any(d.rpartition(".")[2] == "dataclass" for d in scope.decorators):
        implicit.update(DATACLASS_NAMES)
    return implicit
