"""The workspace's signatures as the protocol's SignatureHelp (pure)."""

from __future__ import annotations

from typing import Any

from roraruva.workspace.signatures import Signature, active_signature

__all__ = ["signature_help"]


def _utf16(text: str) -> int:
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def _parameter_labels(signature: Signature, offsets: bool) -> list[str | list[int]]:
    """Each parameter's label: its text, or, for a client that reads them,
    its [start, end) in the signature's label in UTF-16 units (a text is
    looked for in the label, and `a` would be found in `max(a, b)`'s
    name)."""
    if not offsets:
        return [parameter.label for parameter in signature.parameters]
    label = signature.label
    found: list[str | list[int]] = []
    position = label.find("(") + 1
    for parameter in signature.parameters:
        start = label.find(parameter.label, position)
        if start < 0:
            found.append(parameter.label)
            continue
        end = start + len(parameter.label)
        found.append([_utf16(label[:start]), _utf16(label[:end])])
        position = end
    return found


def signature_help(signatures: list[Signature], *, label_offsets: bool = False) -> dict[str, Any] | None:
    """The SignatureHelp of the signatures, None when there are none.  The
    active signature is the first with a parameter for the argument being
    written; each signature carries its own active parameter where one
    takes the argument."""
    if not signatures:
        return None
    infos = []
    for signature in signatures:
        info: dict[str, Any] = {"label": signature.label, "parameters": []}
        for parameter, label in zip(signature.parameters, _parameter_labels(signature, label_offsets)):
            entry: dict[str, Any] = {"label": label}
            if parameter.documentation:
                entry["documentation"] = parameter.documentation
            info["parameters"].append(entry)
        if signature.documentation:
            info["documentation"] = signature.documentation
        if signature.active_parameter is not None:
            info["activeParameter"] = signature.active_parameter
        infos.append(info)
    active = active_signature(signatures)
    help_: dict[str, Any] = {"signatures": infos, "activeSignature": active}
    if signatures[active].active_parameter is not None:
        help_["activeParameter"] = signatures[active].active_parameter
    return help_
