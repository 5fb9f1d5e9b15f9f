"""A dictionary ordered by most recent use."""


class _CUsageOrderedDictItem:
    """One entry of a CUsageOrderedDict."""


class _CUsageOrderedDictIter:
    """Iterator over a CUsageOrderedDict."""


class CUsageOrderedDict:
    """Mapping whose iteration order is the order of last use."""
