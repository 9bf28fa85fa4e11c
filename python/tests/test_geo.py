# SPDX-License-Identifier: MIT
"""lomir.geo on GeoSeries and GeoDataFrames: what is kept (index, CRS, attributes, the other
geometries), polygons that stay polygons, shared borders with topology=True, and WKB in and out."""

import struct

import geopandas
import numpy as np
import pandas
import pytest
from shapely import wkb as shapely_wkb
from shapely.geometry import (GeometryCollection, LineString, MultiLineString, MultiPoint, MultiPolygon, Point,
                              Polygon)
from shapely.ops import unary_union

import lomir
import lomir.geo
from conftest import partition, walk


def wavy_ring(cx, cy, radius, n, seed):
    rng = np.random.default_rng(seed)
    angles = np.linspace(0, 2 * np.pi, n, endpoint=False)
    r = radius * (1 + 0.05 * rng.normal(size=n))
    return list(zip(cx + r * np.cos(angles), cy + r * np.sin(angles)))


def mixed_series():
    shell = wavy_ring(0, 0, 10, 300, 1)
    hole = wavy_ring(0, 0, 4, 200, 2)[::-1]
    line = walk(400, seed=3) / 10
    return geopandas.GeoSeries(
        [
            LineString(line),
            Polygon(shell, [hole]),
            MultiLineString([line[:200], line[200:] + 50]),
            MultiPolygon([Polygon(wavy_ring(30, 0, 5, 100, 4)), Polygon(wavy_ring(60, 0, 5, 100, 5))]),
            Point(1, 2),
            MultiPoint([(0, 0), (1, 1)]),
            GeometryCollection([Point(0, 0), LineString(line[:50])]),
            None,
            Polygon(),
            LineString(),
        ],
        index=pandas.Index([10, 20, 30, 40, 50, 60, 70, 80, 90, 100], name="id"),
        crs="EPSG:3857",
        name="shapes",
    )


def vertices(geometry):
    if geometry is None or geometry.is_empty:
        return set()
    if hasattr(geometry, "geoms"):
        return set().union(*(vertices(g) for g in geometry.geoms))
    if isinstance(geometry, Polygon):
        return set().union(set(geometry.exterior.coords), *(set(r.coords) for r in geometry.interiors))
    return set(geometry.coords)


def test_a_series_keeps_its_index_name_crs_and_other_geometries():
    s = mixed_series()
    out = lomir.geo.simplify(s, 0.5)
    assert isinstance(out, geopandas.GeoSeries)
    assert out.index.equals(s.index) and out.name == "shapes" and out.crs == s.crs
    for before, after in zip(s, out):
        if before is None:
            assert after is None
            continue
        assert after.geom_type == before.geom_type
        if before.geom_type in ("Point", "MultiPoint", "GeometryCollection") or before.is_empty:
            assert after.wkb == before.wkb  # passed on unchanged
        else:
            # a subset of the vertices, valid where the input is
            assert vertices(after) <= vertices(before)
            assert len(vertices(after)) < len(vertices(before))
            assert after.is_valid
    assert len(out[20].interiors) == 1 and len(out[40].geoms) == 2


def test_nothing_to_simplify():
    for data in (geopandas.GeoSeries([], dtype="geometry"), geopandas.GeoSeries([None, None, Point(0, 0)])):
        for topology in (False, True):
            out = lomir.geo.simplify(data, 1.0, topology=topology, keep_shapes=topology)
            assert list(out) == list(data)
    with pytest.raises(ValueError, match="threads"):
        lomir.geo.simplify(mixed_series(), 1.0, threads=-1)


def test_a_frame_keeps_its_columns_and_simplifies_its_active_geometry():
    s = mixed_series()
    frame = geopandas.GeoDataFrame({"name": list("abcdefghij"), "value": np.arange(10.0), "other": s, "geom": s},
                                   geometry="geom", crs=s.crs)
    out = lomir.geo.simplify(frame, 0.5)
    assert isinstance(out, geopandas.GeoDataFrame)
    assert list(out.columns) == list(frame.columns) and out.geometry.name == "geom"
    assert out.index.equals(frame.index) and out.crs == frame.crs
    pandas.testing.assert_frame_equal(out.drop(columns=["geom", "other"]), frame.drop(columns=["geom", "other"]))
    assert all(a is b for a, b in zip(out["other"], frame["other"]))
    assert out.geometry.equals(lomir.geo.simplify(s, 0.5).rename("geom"))


def test_the_same_as_the_numpy_calls_on_each_part():
    s = mixed_series()
    out = lomir.geo.simplify(s, 0.5, method="visvalingam-whyatt")
    line = np.asarray(s[10].coords)
    np.testing.assert_array_equal(np.asarray(out[10].coords),
                                  lomir.simplify(line, 0.5, method="visvalingam-whyatt"))
    shell = np.asarray(s[20].exterior.coords)
    np.testing.assert_array_equal(np.asarray(out[20].exterior.coords),
                                  lomir.simplify(shell, 0.5, method="visvalingam-whyatt", ring=True))
    lang = lomir.geo.simplify(s, 0.5, method="lang", look_ahead=5)
    np.testing.assert_array_equal(np.asarray(lang[10].coords),
                                  lomir.simplify(line, 0.5, method="lang", look_ahead=5))
    with pytest.raises(TypeError, match="needs look_ahead"):
        lomir.geo.simplify(s, 0.5, method="lang")
    with pytest.raises(TypeError, match="count= is lomir.simplify's"):
        lomir.geo.simplify(s, count=10)


def test_keep_shapes_keeps_every_polygon_at_its_floor():
    tiny = [Polygon(wavy_ring(x, 0, 0.3, 12, x)) for x in range(5)]
    s = geopandas.GeoSeries(tiny + [MultiPolygon(tiny[:2]), Polygon(wavy_ring(0, 0, 10, 50, 9),
                                                                      [wavy_ring(0, 0, 0.2, 10, 8)[::-1]])])
    kept = lomir.geo.simplify(s, 5.0)
    assert not any(g.is_empty for g in kept)
    assert all(len(g.exterior.coords) == 4 for g in kept[:5])
    assert len(kept[6].interiors) == 1
    dropped = lomir.geo.simplify(s, 5.0, keep_shapes=False)
    assert all(g.is_empty and g.geom_type == "Polygon" for g in dropped[:5])
    assert dropped[5].is_empty and dropped[5].geom_type == "MultiPolygon"
    assert not dropped[6].is_empty and len(dropped[6].interiors) == 0  # the hole collapses, the shell stays
    topology = lomir.geo.simplify(s, 5.0, topology=True, keep_shapes=False)
    assert all(g.is_empty for g in topology[:6]) and not topology[6].is_empty


def test_a_ring_simplifies_the_same_whatever_vertex_it_starts_at():
    ring = wavy_ring(0, 0, 10, 400, 11)
    polygons = [Polygon(ring[k:] + ring[:k]) for k in (0, 97, 250)]
    out = lomir.geo.simplify(geopandas.GeoSeries(polygons), 0.4)
    rings = [set(g.exterior.coords) for g in out]
    assert rings[0] == rings[1] == rings[2]


def test_topology_keeps_the_partition_a_partition():
    cells = partition(10, 8, wiggle=12)
    s = geopandas.GeoSeries([Polygon(c) for c in cells])
    for topology in (True, False):
        out = lomir.geo.simplify(s, 0.2, topology=topology)
        areas = out.area.sum()
        union = unary_union(list(out)).area
        gaps = 10 * 8 - union
        overlaps = areas - union
        if topology:
            assert out.is_valid.all()
            assert abs(gaps) < 1e-9 and abs(overlaps) < 1e-9
            assert sum(len(g.exterior.coords) for g in out) < sum(len(c) for c in cells)
        else:
            assert gaps > 1e-6 or overlaps > 1e-6  # which the check above would have caught
    with pytest.raises(ValueError, match="Douglas-Peucker"):
        lomir.geo.simplify(s, 0.2, topology=True, method="visvalingam-whyatt")
    # coordinates the topology cannot take: the library's own message
    broken = [Polygon([(0, 0), (1, 0), (1, float("nan")), (0, 1)])] + list(s[1:])
    with pytest.raises(ValueError, match="lomir::SimplifyPreservingTopology: .*finite"):
        lomir.geo.simplify(geopandas.GeoSeries(broken), 0.2, topology=True)


def test_z_values_follow_their_points():
    line = np.c_[walk(300, seed=4), np.arange(300.0)]
    out = lomir.geo.simplify(geopandas.GeoSeries([LineString(line), Point(0, 0)]), 1.0)
    kept = np.asarray(out[0].coords)
    assert kept.shape[1] == 3 and out[0].has_z and not out[1].has_z
    np.testing.assert_array_equal(kept, line[lomir.simplify(line[:, :2], 1.0, return_indices=True)])


def iso_linestring(points, dims="", big_endian=False):
    """A LineString's WKB written by hand: ISO codes, either byte order."""
    code = {"": 2, "z": 1002, "m": 2002, "zm": 3002}[dims]
    order = ">" if big_endian else "<"
    width = 2 + len(dims)
    data = struct.pack(order + "BII", 0 if big_endian else 1, code, len(points))
    for p in points:
        data += struct.pack(order + "d" * width, *p[:width])
    return data


def test_wkb_in_either_byte_order_and_every_dimension():
    points = [(0, 0, 5, 7), (1, 0.01, 6, 8), (2, 0, 7, 9), (3, 5, 8, 10)]
    for dims in ("", "z", "m", "zm"):
        for big in (False, True):
            data = iso_linestring(points, dims, big)
            g = lomir.geo.Geometries.from_wkb([data])
            assert g.types.tolist() == [2 + 1000 * {"": 0, "z": 1, "m": 2, "zm": 3}[dims]]
            np.testing.assert_array_equal(g.coords, np.array(points)[:, :2])
            assert (g.z is not None) == ("z" in dims) and (g.m is not None) == ("m" in dims)
            assert g.to_wkb()[0] == iso_linestring(points, dims)  # written back little-endian
            out = lomir.geo.simplify([data], 0.1)[0]
            assert out == iso_linestring([points[0], points[2], points[3]], dims)
    # a geometry with m and no point, big-endian: no m values needed
    empty = struct.pack(">BII", 0, 2003, 0)
    assert lomir.geo.simplify([empty], 0.1)[0] == struct.pack("<BII", 1, 2003, 0)
    # EWKB, as shapely writes a 3-D geometry, with an SRID
    ewkb = struct.pack("<BIII", 1, 0x80000002 | 0x20000000, 4326, 2) + struct.pack("<6d", 0, 0, 1, 2, 2, 3)
    g = lomir.geo.Geometries.from_wkb([ewkb])
    assert g.types.tolist() == [1002] and g.z.tolist() == [1, 3]


BROKEN_WKB = [
    (b"", "ends before"),
    (b"\x01\x02\x00\x00\x00\x05\x00\x00\x00" + b"\x00" * 16, "ends before"),
    (b"\x07\x02\x00\x00\x00", "byte order 7"),
    (b"\x01\xd2\x0f\x00\x00", "unknown geometry type"),  # 4050
    (b"\x01\x05\x00\x00\x00\x01\x00\x00\x00" + iso_linestring([(0, 0)])[:1] + b"\x03\x00\x00\x00\x00\x00\x00\x00",
     "a member of geometry type 3 in a MultiLineString"),
    (b"\x01\x03\x00\x00\x00\xff\xff\xff\xff", "ends before"),
]


@pytest.mark.parametrize("data,message", BROKEN_WKB, ids=range(len(BROKEN_WKB)))
def test_broken_wkb_is_a_value_error_naming_the_geometry(data, message):
    good = iso_linestring([(0, 0), (1, 1)])
    with pytest.raises(ValueError, match=f"geometry 1 is not valid WKB: .*{message}"):
        lomir.geo.Geometries.from_wkb([good, data])


def test_wkb_through_in_blocks_as_in_one():
    # a few MB of WKB: the one-thread path takes it in blocks, the others in one piece
    s = mixed_series()
    rng = np.random.default_rng(4)
    data = [None if g is None else g.wkb for g in s]
    items = [data[i] for i in rng.integers(0, len(data), size=3000)]
    items[::7] = [iso_linestring([(0, 0, 1, 2), (1, 0.01, 3, 4), (2, 0, 5, 6)], "zm")] * len(items[::7])
    for keep in (True, False):
        whole = lomir.geo.Geometries.from_wkb(items).simplify(0.5, keep_shapes=keep).to_wkb()
        for threads in (1, 0):
            assert list(lomir.geo.simplify(items, 0.5, keep_shapes=keep, threads=threads)) == list(whole)


def test_what_is_not_wkb_is_a_type_error():
    with pytest.raises(TypeError, match="geometry 1 is .*str.*not WKB"):
        lomir.geo.Geometries.from_wkb([iso_linestring([(0, 0), (1, 1)]), "LINESTRING (0 0, 1 1)"])


def test_wkb_sequences_come_back_as_the_same_kind():
    s = mixed_series()
    data = [None if g is None else g.wkb for g in s]
    series = pandas.Series(data, index=s.index, name="wkb")
    out = lomir.geo.simplify(series, 0.5)
    assert isinstance(out, pandas.Series) and out.index.equals(s.index) and out.name == "wkb"
    array = lomir.geo.simplify(np.array(data, dtype=object), 0.5)
    assert isinstance(array, np.ndarray) and list(array) == list(out)
    for keep in (True, False):
        for method, params in (("douglas-peucker-classic", {}), ("opheim", dict(min_tolerance=0.5, max_tolerance=5))):
            tolerance = None if params else 5.0
            got = lomir.geo.simplify(series, tolerance, keep_shapes=keep, method=method, **params)
            want = lomir.geo.simplify(s, tolerance, keep_shapes=keep, method=method, **params)
            assert [None if b is None else shapely_wkb.loads(b).wkb for b in got] == [
                None if g is None else g.wkb for g in want]
