"""Support for literal values during inference."""


class CLiteralSupport:
    """Turns a typed-literal record into the records of its value.

    A caller registers the value records of a literal record with
    AddLiteralValue(); a literal with none registered stands for itself.
    The engine owns its literal support, so the support does not keep the
    engine (that would make every engine a reference cycle).
    """

    def __init__(self, engine):
        self._fValues = {}

    def AddLiteralValue(self, single_r, records):
        """Register the records that `single_r` (a literal record) resolves to."""
        self._fValues[single_r] = list(records)

    def _AddResolvedsForLiteralSingle(self, resolved, single_r, ctx):
        """Add the value records of `single_r` to the set `resolved`."""
        records = self._fValues.get(single_r)
        if records is None:
            resolved.add(single_r)
        else:
            resolved.update(records)


class CValueFinder:
    """Finds the values an expression can take."""
