"""The server's hook marker, typed: `@hookimpl` and `@hookimpl_first` mark a
function as this plugin's implementation of the server hook of the same
name (the latter asks to be called before the other plugins' ones) and
give back the function itself, its signature intact."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any, TypeVar

# python3-pylsp ships no type information (no py.typed marker, no stubs).
from pylsp import hookimpl as _marker  # type: ignore[import]

__all__ = ["hookimpl", "hookimpl_first"]

_Hook = TypeVar("_Hook", bound=Callable[..., Any])


def hookimpl(function: _Hook) -> _Hook:
    """Marks `function` as an implementation of the server's hook."""
    marked: _Hook = _marker(function)
    return marked


def hookimpl_first(function: _Hook) -> _Hook:
    """Marks `function` as an implementation the server calls before the
    other plugins' ones (for hooks where the first answer wins)."""
    marked: _Hook = _marker(tryfirst=True)(function)
    return marked
