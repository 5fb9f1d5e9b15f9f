"""Where a string literal ends: the escape-counting search against a walk
over the body one character (or escape) at a time."""

from hypothesis import given, settings, strategies as st

from roraruva.workspace.stringends import string_end, string_line_end


def walk(text: str, pos: int, end: int, quote: str) -> tuple[int | None, int]:
    """(index after the closing quote or None, where the body stops), read
    left to right: a backslash takes the next character with it (`\\r\\n`
    as one), a one-quote string stops at a line end."""
    i = pos
    while i < end:
        if text[i] == "\\":
            if i + 1 >= end:
                return None, end
            i += 3 if text.startswith("\r\n", i + 1) and i + 3 <= end else 2
        elif text.startswith(quote, i) and i + len(quote) <= end:
            return i + len(quote), i
        elif len(quote) == 1 and text[i] in "\r\n":
            return None, i
        else:
            i += 1
    return None, end


PIECES = st.sampled_from(["a", "'", '"', "\\", "\r", "\n", "\r\n", "''", "'''", '"""', "\\'", "\\\\"])


@settings(max_examples=2000, deadline=None)
@given(st.lists(PIECES, max_size=16).map("".join), st.sampled_from(["'", '"', "'''", '"""']), st.data())
def test_the_closing_quote_is_the_first_one_not_escaped(body, quote, data):
    text = quote + body
    pos = len(quote)
    end = data.draw(st.integers(pos, len(text)))
    closed, stop = walk(text, pos, end, quote)
    assert string_end(text, pos, end, quote) == closed
    if len(quote) == 1:
        assert string_line_end(text, pos, end, quote) == stop
