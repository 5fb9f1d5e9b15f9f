"""The codes table: a kind's name, its rule code and prefixes all name it;
anything else is an unknown code; and every kind the scanner has is in the
table."""

import pytest

from roraruva.codewarnings import codes
from roraruva.codewarnings.messages import MESSAGES


@pytest.mark.parametrize("code, names", [
    ("F401", {"unused-import"}),
    ("f401", {"unused-import"}),
    ("unused-import", {"unused-import"}),
    ("Unused-Import", {"unused-import"}),
    ("F84", {"unused-variable"}),
    ("F82", {"undefined-name", "undefined-export", "undefined-local"}),
    ("F821", {"undefined-name"}),
    ("F823", {"undefined-local"}),
    ("undefined-local", {"undefined-local"}),
    ("E999", {"syntax-error"}),
    ("syntax-error", {"syntax-error"}),
    ("E", {"syntax-error", "unreadable-file"}),
    (" F401 ", {"unused-import"}),
])
def test_what_a_code_names(code, names):
    assert set(codes.kinds_named(code)) == names


@pytest.mark.parametrize("code", ["F402", "F4011", "X", "", "401", "unused", "unused-imports", "F-401", "*"])
def test_unknown_codes(code):
    assert codes.kinds_named(code) == {}
    with pytest.raises(codes.UnknownCode) as error:
        codes.CodeSet.parse(["F401", code])
    assert str(error.value) == f"unknown code {code!r}"


def test_a_whole_code_weighs_more_than_a_prefix():
    chosen = codes.CodeSet(["F", "F4", "F401"])
    assert chosen.weight("unused-import") > codes.CodeSet(["F4"]).weight("unused-import") \
        > codes.CodeSet(["F"]).weight("unused-import") > codes.CodeSet(["E"]).weight("unused-import")
    assert codes.CodeSet(["unused-import"]).weight("unused-import") == chosen.weight("unused-import")


def test_every_kind_of_message_has_a_rule_code():
    for message in MESSAGES:
        assert codes.rule_of(message.code) != message.code, message.code


def test_rule_of_a_kind_not_in_the_table_is_its_name():
    assert codes.rule_of("some-new-kind") == "some-new-kind"
