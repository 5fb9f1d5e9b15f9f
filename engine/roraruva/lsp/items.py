"""The workspace's completions as the protocol's completion items."""

from __future__ import annotations

from typing import Any

from roraruva.workspace import matching

__all__ = ["KINDS", "completion_item", "sort_group"]

# The protocol's CompletionItemKind per Completion.kind.  The protocol has no
# kind for a keyword argument: like the server's default completion plugin
# for parameters, it is a Variable (its detail says "keyword argument").
MODULE, CLASS, METHOD, FUNCTION, VARIABLE, KEYWORD = 9, 7, 2, 3, 6, 14
KINDS = {
    "module": MODULE,
    "class": CLASS,
    "method": METHOD,
    "function": FUNCTION,
    "instance": VARIABLE,
    "name": VARIABLE,
    "keyword": VARIABLE,
}


def sort_group(name: str, keyword_argument: bool = False) -> int:
    """Where a name goes in the list: a call's keyword arguments first, then
    public names, `_private` ones, and `__special__` ones last (the
    workspace's own grouping, `matching.group`)."""
    return matching.group(name, keyword_argument=keyword_argument)


def _detail(completion: Any) -> str:
    """What is shown beside the name: the signature where the definition is
    known, then the domains ("function, imported")."""
    parts = []
    if completion.keyword_argument:
        parts.append("keyword argument")
    if completion.signature:
        parts.append(completion.signature)
    if completion.domains:
        parts.append(", ".join(completion.domains))
    return " \u00b7 ".join(parts)


def completion_item(completion: Any, rank: int | None = None) -> dict[str, Any]:
    """One CompletionItem for a workspace `Completion`; `rank` is its place in
    the workspace's ranked answer (else the item is ordered by its name's group)."""
    name = completion.name
    kind = KEYWORD if completion.kind == "keyword" and not completion.keyword_argument \
        else KINDS.get(completion.kind, VARIABLE)
    sort_text = f"{rank:06d}" if rank is not None else f"{sort_group(name, completion.keyword_argument)}{name.lower()}"
    item: dict[str, Any] = {
        "label": name,
        "kind": kind,
        "sortText": sort_text,
        "filterText": name,
        "insertText": name,
    }
    detail = _detail(completion)
    if detail:
        item["detail"] = detail
    return item
