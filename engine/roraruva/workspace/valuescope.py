"""Where the value of a binding is evaluated (pure).

A value is evaluated in the scope that holds its binding, with one
exception: a walrus inside a comprehension (`any((m := p.match(s)) for s
in lines)`) binds `m` in the enclosing function or module, but its value
reads the comprehension's own names (`s`), so it is evaluated where it
stands.
"""

from __future__ import annotations

from .model import COMPREHENSION, WALRUS, ModuleModel, Scope

__all__ = ["value_scope"]


def value_scope(model: ModuleModel, scope: Scope, name: str, index: int) -> Scope:
    """The scope in which the value of `scope`'s `index`-th entry of `name` is
    evaluated."""
    if not any(child.kind == COMPREHENSION for child in scope.children):
        return scope
    sites = scope.sites.get(name)
    if not sites or index >= len(sites) or not sites[index][2] & WALRUS:
        return scope
    line, column = sites[index][0], sites[index][1]
    inner = model.scope_at(line, column)
    # Only a comprehension nested in `scope` (a walrus's value is never
    # evaluated in a scope the binding cannot see).
    holder: Scope | None = inner
    while holder is not None and holder is not scope:
        if holder.kind != COMPREHENSION:
            return scope
        holder = holder.parent
    return inner if holder is scope else scope
