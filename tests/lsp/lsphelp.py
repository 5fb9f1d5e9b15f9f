"""Helpers of the plugin tests.  `marked` is the shared reading of the `|`
marker (textcursor.py) in the protocol's terms, kept here under its old
import."""

from textcursor import marked

__all__ = ["labels", "marked"]


def labels(items):
    return [item["label"] for item in items]
