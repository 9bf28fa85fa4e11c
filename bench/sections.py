# SPDX-License-Identifier: MIT
"""What the report scripts share: one marked section of BENCHMARKS.md, written in place."""

import os


def write_section(path, begin, end, lines):
    """Puts `lines` (which start with `begin` and end with `end`) in place of the section between
    those two marker lines of the file at `path`, or at its end when it has none."""
    text = open(path).read() if os.path.exists(path) else ""
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        tail = rest.split(end, 1)[1].lstrip("\n")
        text = head + "\n".join(lines) + tail
    else:
        text = text.rstrip("\n") + "\n\n" + "\n".join(lines)
    with open(path, "w") as f:
        f.write(text)
