"""Whether a plain value read back from disk has the shape a reader relies on.

A shape is written as a type expression: a class (`str`, `int`, `bytes`,
`type(None)`, ...), a union (`str | None`), or a container of shapes
(`list[str]`, `dict[str, bytes]`, `frozenset[str]`, `tuple[int, int]`,
`tuple[str, ...]`); `object` is any value.  Classes are matched exactly:
`True` is no `int`, a list is no tuple.  `describe` writes a shape in one
canonical line, so that a description of a layout can be compared across
versions (pure).
"""

from __future__ import annotations

import functools
import types
import typing
from collections.abc import Callable

__all__ = ["checker", "conforms", "describe"]


def conforms(value: object, shape: object) -> bool:
    """Whether `value` has `shape` (see the module's docstring)."""
    return checker(shape)(value)


@functools.lru_cache(maxsize=None)
def checker(shape: object) -> Callable[[object], bool]:
    """A function telling whether a value has `shape`, made once per shape.
    A model read back is checked item by item: items of plain classes are
    checked by the set of their classes (no call per item), a list of
    records of plain classes column by column."""
    if shape is object:
        return lambda value: True
    classes = _classes(shape)
    if classes is not None:
        plain: frozenset[type] = classes
        return lambda value: type(value) in plain
    args = typing.get_args(shape)
    if isinstance(shape, types.UnionType):
        members = [checker(arg) for arg in args]
        return lambda value: any(member(value) for member in members)
    origin = typing.get_origin(shape)
    if origin is dict:
        return _dict_checker(args[0], args[1])
    if origin is tuple and not (len(args) == 2 and args[1] is Ellipsis):
        return _record_checker(args)
    if origin in (list, tuple, set, frozenset):
        return _items_checker(origin, args[0])
    raise TypeError(f"not a shape: {shape!r}")


def _classes(shape: object) -> frozenset[type] | None:
    """The classes of a shape that is a class or a union of classes."""
    if isinstance(shape, type) and shape is not object:
        return frozenset((shape,))
    if isinstance(shape, types.UnionType) and all(isinstance(arg, type) for arg in typing.get_args(shape)):
        return frozenset(typing.get_args(shape))
    return None


def _record_checker(fields: tuple[object, ...]) -> Callable[[object], bool]:
    plain = [_classes(field) for field in fields]
    checks = [checker(field) if classes is None else None for field, classes in zip(fields, plain)]
    size = len(fields)

    def record(value: object) -> bool:
        if type(value) is not tuple or len(value) != size:
            return False
        for item, classes, check in zip(value, plain, checks):
            if classes is not None:
                if type(item) not in classes:
                    return False
            elif check is not None and not check(item):
                return False
        return True
    return record


def _dict_checker(key_shape: object, value_shape: object) -> Callable[[object], bool]:
    key_classes, value_classes = _classes(key_shape), _classes(value_shape)
    if key_classes is not None and value_classes is not None:
        keys: frozenset[type] = key_classes
        values: frozenset[type] = value_classes
        return lambda value: type(value) is dict and set(map(type, value)) <= keys \
            and set(map(type, value.values())) <= values
    key_check, item_check = checker(key_shape), checker(value_shape)
    return lambda value: type(value) is dict and all(map(key_check, value)) and all(map(item_check, value.values()))


def _items_checker(container: type, item_shape: object) -> Callable[[object], bool]:
    classes = _classes(item_shape)
    if classes is not None:
        items_classes: frozenset[type] = classes
        return lambda value: (type(value) is container
                              and set(map(type, value)) <= items_classes)  # type: ignore[call-overload]  # of `container`: iterable
    fields = typing.get_args(item_shape)
    columns = [_classes(field) for field in fields]
    if typing.get_origin(item_shape) is tuple and fields and Ellipsis not in fields and None not in columns:
        size = len(fields)
        column_classes = [c for c in columns if c is not None]

        def records(value: object) -> bool:
            if type(value) is not container:
                return False
            items: list[tuple[object, ...]] = list(value)  # type: ignore[call-overload]  # of `container`: iterable
            return set(map(type, items)) <= {tuple} and set(map(len, items)) <= {size} \
                and all(set(map(type, column)) <= known for column, known in zip(zip(*items), column_classes))
        return records
    each = checker(item_shape)
    return lambda value: (type(value) is container
                          and all(map(each, value)))  # type: ignore[call-overload]  # of `container`: iterable


def describe(shape: object) -> str:
    """The shape in one line: `list[tuple[str, int]]`, `str | NoneType`."""
    if shape is Ellipsis:
        return "..."
    if isinstance(shape, type):
        return shape.__name__
    args = typing.get_args(shape)
    if isinstance(shape, types.UnionType):
        return " | ".join(describe(arg) for arg in args)
    origin = typing.get_origin(shape)
    if isinstance(origin, type):
        return f"{origin.__name__}[{', '.join(describe(arg) for arg in args)}]"
    raise TypeError(f"not a shape: {shape!r}")
