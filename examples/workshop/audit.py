"""A stock audit, with three slips left in on purpose (an import nothing
uses, a variable assigned and never read, a misspelt name):
scripts/run-example.sh runs `python3.11 -m roraruva.names` on this file.
What it leaves alone is as telling: the unused element of an unpacking,
the names `__all__` exports, the fallback import, the class named only in
a string annotation."""

import csv
import json

from inventory.items import DEFAULT_SHELF, Item

try:
    import tomllib
except ImportError:
    tomllib = None

__all__ = ["audit", "DEFAULT_SHELF"]


def audit(items: list["Item"], low: int = 2) -> list:
    """The items running low, as (name, shelf) pairs."""
    short = []
    for item in items:
        total = item.value
        if item.count <= low:
            short.append((item.name, item.shelf))
    return short


def cheapest(items):
    first, *others = sorted(items, key=lambda item: item.price)
    return first


def export(rows, path):
    with open(path, "w", newline="") as handle:
        writer = csv.writer(handle)
        for name, shelf in rows:
            writer.writerow([name, shelf])
    return len(row)


def settings(path):
    if tomllib is None:
        return {}
    with open(path, "rb") as handle:
        return tomllib.load(handle)
