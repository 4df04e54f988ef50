"""How scene text is written and read here: numbers as kessa reads them, and
the few lexical rules needed to find the output name of every render
statement and to count lines as kessa counts them."""

import math
import numbers

# kessa keeps at most this many characters of a number token.
_MAX_NUMBER_TEXT = 51


def number(value):
    """The text of a number, which kessa reads back as exactly this value."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"a number is needed, not {value!r}")
    if isinstance(value, numbers.Integral) and abs(int(value)) < 10**15:
        text = str(int(value))
    else:
        try:
            f = float(value)
        except OverflowError:
            raise ValueError(f"{value!r} is too large for a double") from None
        if not math.isfinite(f):
            raise ValueError(f"a scene cannot hold the number {f!r}")
        text = repr(f)
    assert len(text) <= _MAX_NUMBER_TEXT
    return text


def _is_word_start(c):
    return c == "_" or ("a" <= c <= "z") or ("A" <= c <= "Z")


def _is_word_char(c):
    return _is_word_start(c) or ("0" <= c <= "9")


_NUMBER_CHARS = set("0123456789+-.eE")
_WHITE = set(" \t\n\v\f\r")


def render_outputs(text):
    """The output strings of the text's render statements, in order, as
    (start, end) offsets of their contents (without the quotes).

    The output name is the first string after the keyword render that is
    not inside parentheses: every string inside the statement's other
    arguments (a picture read by a colour) is in parentheses."""
    spans = []
    i, n = 0, len(text)
    depth = 0
    render_open = False
    while i < n:
        c = text[i]
        if c == "\x1a":  # kessa reads nothing after a Ctrl-Z
            break
        if c in _WHITE:
            i += 1
        elif c == ";":
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif c == '"':
            end = text.find('"', i + 1)
            close = n if end < 0 else end
            if render_open and depth == 0:
                spans.append((i + 1, close))
                render_open = False
            i = close + 1
        elif c == "(":
            depth += 1
            i += 1
        elif c == ")":
            depth = max(0, depth - 1)
            i += 1
        elif c in _NUMBER_CHARS:
            while i < n and text[i] in _NUMBER_CHARS:
                i += 1
        elif _is_word_start(c):
            start = i
            while i < n and _is_word_char(text[i]):
                i += 1
            if text[start:i] == "render":
                render_open = True
                depth = 0
        else:
            i += 1
    return spans


def physical_line(text, kessa_line):
    """The line of text (from 1) that kessa calls kessa_line: kessa counts
    no line end inside a string."""
    line = 1
    i, n = 0, len(text)
    while i < n and line < kessa_line:
        c = text[i]
        if c == '"':
            end = text.find('"', i + 1)
            i = n if end < 0 else end + 1
            continue
        if c == ";":
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if c == "\n":
            line += 1
        i += 1
    return text.count("\n", 0, i) + 1
