# SPDX-License-Identifier: MIT
"""Shared inputs of the lomir tests: random walks and a map-like partition of polygons."""

import numpy as np
import pytest


def walk(n, dim=2, seed=1, dtype=np.float64, scale=1.0):
    """A random walk: cumulative sums of normal steps."""
    rng = np.random.default_rng(seed)
    points = np.cumsum(rng.normal(scale=scale, size=(n, dim)), axis=0)
    if np.dtype(dtype).kind == "i":
        return np.round(points * 100).astype(dtype)
    return points.astype(dtype)


def partition(cols, rows, wiggle=8, seed=3):
    """A cols x rows partition of [0, cols] x [0, rows] into quadrilateral cells whose borders
    wiggle: jittered nodes and up to `wiggle` interior points per border, offset sideways (the
    frame straight). Neighbouring cells share their border point for point, in opposite
    directions. Returns a list of closed rings (lists of (x, y)), one per cell, counter-clockwise."""
    rng = np.random.default_rng(seed)
    nodes = {}
    for r in range(rows + 1):
        for c in range(cols + 1):
            x = c + (0.2 * (rng.random() - 0.5) if 0 < c < cols else 0.0)
            y = r + (0.2 * (rng.random() - 0.5) if 0 < r < rows else 0.0)
            nodes[c, r] = (x, y)

    def border(a, b, straight):
        (ax, ay), (bx, by) = a, b
        nx, ny = -(by - ay), bx - ax
        k = int(rng.integers(0, wiggle + 1))
        points = []
        for i in range(1, k + 1):
            t = (i + 0.6 * (rng.random() - 0.5)) / (k + 1)
            side = 0.0 if straight else 0.1 * np.sin(np.pi * t) * (2 * rng.random() - 1)
            points.append((ax + t * (bx - ax) + side * nx, ay + t * (by - ay) + side * ny))
        return points

    horizontal = {(c, r): border(nodes[c, r], nodes[c + 1, r], r in (0, rows)) for r in range(rows + 1)
                  for c in range(cols)}
    vertical = {(c, r): border(nodes[c, r], nodes[c, r + 1], c in (0, cols)) for r in range(rows)
                for c in range(cols + 1)}
    cells = []
    for r in range(rows):
        for c in range(cols):
            ring = [nodes[c, r]] + horizontal[c, r]
            ring += [nodes[c + 1, r]] + vertical[c + 1, r]
            ring += [nodes[c + 1, r + 1]] + horizontal[c, r + 1][::-1]
            ring += [nodes[c, r + 1]] + vertical[c, r][::-1]
            ring.append(ring[0])
            cells.append(ring)
    return cells


@pytest.fixture
def track():
    """The README's track: Douglas-Peucker at 0.5 keeps points 0, 2, 3 and 5."""
    return np.array([[0, 0], [1, 0.1], [2, -0.1], [3, 5], [4, 6], [5, 7]], dtype=np.float64)
