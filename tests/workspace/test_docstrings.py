"""Types read from docstrings: the three styles, and type texts read as annotations."""

import pytest

from roraruva.workspace.docstrings import annotation_text, parameter_types, return_type


@pytest.mark.parametrize("text, expected", [
    ("int", "int"),
    ("int, optional", "int"),
    ("int (optional)", "int"),
    ("bool, default False", "bool"),
    ("str, default: 'utf-8'", "str"),
    ("int, defaults to 3", "int"),
    ("int or None", "int | None"),
    ("int, float or None", "int | float | None"),
    ("str | bytes", "str | bytes"),
    ("list of str", "list[str]"),
    ("tuple of int", "tuple[int, ...]"),
    ("str or list of str", "str | list[str]"),
    ("list of (int, int)", "list"),
    ("dict of str to int", "dict[str, int]"),
    ("{'a', 'b'}", "str"),
    ("{'fast', None}", "str | None"),
    ("{1, 2}", "int"),
    ("string", "str"),
    ("None", "None"),
    (":class:`~email.message.Message`", "email.message.Message"),
    ("`Item`", "Item"),
    ("~rich.console.Console", "rich.console.Console"),
    (":class:`.Refactoring`", "Refactoring"),
    ("Optional[~pkg.Item]", "Optional[pkg.Item]"),
    ("C{str} or L{Item}", "str | Item"),
    ("True or False", "bool"),
    ("Boolean", "bool"),
    ("tuple[int, ...]", "tuple[int, ...]"),
    ("Optional[Dict[str, int]]", "Optional[Dict[str, int]]"),
    ("np.ndarray", "np.ndarray"),
    ("Node.", "Node"),
    # prose and names that are no type
    ("array_like", None),
    ("array-like", None),
    ("file-like object", None),
    ("positive int", None),
    ("callable", None),
    ("path", None),
    ("optional", None),
    ("", None),
    ("{a: b}", None),
    ("int or 3", None),
])
def test_type_texts(text, expected):
    assert annotation_text(text) == expected


REST = """Open a thing.

    :param name: what to open
    :type name: str
    :param int count: how many
    :param list of str tags: labels
    :param flags: no type given
    :type mode: {'r', 'w'}
    :keyword float timeout: seconds
    :returns: the opened thing
    :rtype: Handle or None
    """

EPYDOC = """Open a thing.

    @param name: what to open
    @type name: str
    @rtype: int
    """

GOOGLE = """Open a thing.

    Args:
        name (str): What to open. Continues
            (and goes on): over lines.
        count (int, optional): How many.
        flags: No type given.
        *args (int): Ignored by most.
        shape (tuple(int, int)): Size.

    Returns:
        dict[str, int]: The counts.
            more text: not a type

    Raises:
        ValueError: when bad.
    """

GOOGLE_NAMED_RETURN = """Do it.

    Returns:
        color (Optional[Color]): The color.
    """

GOOGLE_PROSE_RETURN = """Do it.

    Args:
        path (str): Where.

    Returns:
        True when it worked, False otherwise.
    """

NUMPY = """Open a thing.

    Parameters
    ----------
    name : str
        What to open.
    count : int, optional
        How many.
    x, y : float
        Coordinates.
    data : array_like
        Anything.
    flags
        No type given.

    Returns
    -------
    Handle
        The opened thing.

    See Also
    --------
    other : something else
    """

NUMPY_TWO_RETURNS = """Split.

    Returns
    -------
    head : str
        First.
    rest : list of str
        Others.
    """


@pytest.mark.parametrize("doc, parameters, returned", [
    (REST, {"name": "str", "count": "int", "tags": "list[str]", "mode": "str", "timeout": "float"},
     "Handle | None"),
    (EPYDOC, {"name": "str"}, "int"),
    (GOOGLE, {"name": "str", "count": "int", "args": "int"}, "dict[str, int]"),
    (GOOGLE_PROSE_RETURN, {"path": "str"}, None),
    (GOOGLE_NAMED_RETURN, {}, "Optional[Color]"),
    (NUMPY, {"name": "str", "count": "int", "x": "float", "y": "float"}, "Handle"),
    (NUMPY_TWO_RETURNS, {}, "tuple[str, list[str]]"),
    ("The name.\n\n    :type: str\n    ", {}, "str"),
    ("Plain text without fields.", {}, None),
    ("", {}, None),
    ("Returns the thing: a sentence about it", {}, None),
])
def test_styles(doc, parameters, returned):
    assert parameter_types(doc) == parameters
    assert return_type(doc) == returned
