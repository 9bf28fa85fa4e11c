# SPDX-License-Identifier: MIT
"""lomir.geo.read and write: GeoPackage, GeoJSON and Shapefile in and out with every attribute,
the ids, the spatial reference and the geometry type, and no half-written file."""

import os

import geopandas
import numpy as np
import pytest
from osgeo import gdal, ogr, osr
from shapely.geometry import LineString, MultiPolygon, Polygon

import lomir.geo

gdal.UseExceptions()


def ring(cx, cy, n, seed):
    rng = np.random.default_rng(seed)
    angles = np.linspace(0, 2 * np.pi, n, endpoint=False)
    r = 1 + 0.05 * rng.normal(size=n)
    return [(cx + r[i] * np.cos(a), cy + r[i] * np.sin(a)) for i, a in enumerate(angles)]


FEATURES = 40


def make_source(path, driver="GPKG", datetime_field=True):
    """A layer written through GDAL's own API: polygons and multipolygons with every field kind."""
    ds = ogr.GetDriverByName(driver).CreateDataSource(str(path))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3857)
    layer = ds.CreateLayer("coast", srs, ogr.wkbMultiPolygon)
    fields = [("name", ogr.OFTString, ogr.OFSTNone), ("count", ogr.OFTInteger, ogr.OFSTNone),
              ("big", ogr.OFTInteger64, ogr.OFSTNone), ("share", ogr.OFTReal, ogr.OFSTNone),
              ("flag", ogr.OFTInteger, ogr.OFSTBoolean), ("day", ogr.OFTDate, ogr.OFSTNone)]
    if datetime_field:
        fields.append(("stamp", ogr.OFTDateTime, ogr.OFSTNone))
    for name, kind, subtype in fields:
        field = ogr.FieldDefn(name, kind)
        field.SetSubType(subtype)
        layer.CreateField(field)
    for i in range(FEATURES):
        f = ogr.Feature(layer.GetLayerDefn())
        if i % 7 != 3:
            f.SetField("name", f"île {i}")
        f.SetField("count", i)
        if i % 5 != 1:
            f.SetField("big", 2**40 + i)
        f.SetField("share", i / 8)
        f.SetField("flag", i % 2)
        f.SetField("day", f"2024-02-{1 + i % 28:02d}")
        if datetime_field:
            f.SetField("stamp", f"2024-02-01T10:{i % 60:02d}:30")
        polygon = Polygon(ring(3 * i, 0, 200, i))
        geometry = MultiPolygon([polygon, Polygon(ring(3 * i, 3, 50, i + 100))]) if i % 3 == 0 else \
            MultiPolygon([polygon])
        f.SetGeometry(ogr.CreateGeometryFromWkb(geometry.wkb))
        layer.CreateFeature(f)
    ds = None


def test_read_gives_arrays_and_columns(tmp_path):
    path = tmp_path / "coast.gpkg"
    make_source(path)
    features = lomir.geo.read(path)
    assert len(features) == FEATURES and features.name == "coast"
    assert features.fid_name == "fid" and features.fids.tolist() == list(range(1, FEATURES + 1))
    assert features.geometry_type == ogr.wkbMultiPolygon
    assert "3857" in features.crs
    assert [f.name for f in features.fields] == ["name", "count", "big", "share", "flag", "day", "stamp"]
    columns = features.columns
    assert columns["count"].dtype == np.int32 and columns["big"].dtype == np.int64
    assert columns["flag"].dtype == bool and columns["day"].dtype == np.dtype("datetime64[D]")
    assert np.ma.getmaskarray(columns["name"]).tolist() == [i % 7 == 3 for i in range(FEATURES)]
    assert columns["name"][0] == "île 0".encode()
    g = features.geometries
    assert g.types.tolist() == [6] * FEATURES and len(g.geometry_offsets) == FEATURES + 1
    assert len(g.coords) == sum(201 + (51 if i % 3 == 0 else 0) for i in range(FEATURES))


@pytest.mark.parametrize("extension", ["gpkg", "geojson", "shp"])
def test_simplified_and_written_as_read(tmp_path, extension):
    source = tmp_path / f"coast.{extension}"
    driver = {"gpkg": "GPKG", "geojson": "GeoJSON", "shp": "ESRI Shapefile"}[extension]
    make_source(source, driver, datetime_field=extension != "shp")
    features = lomir.geo.read(source)
    simplified = lomir.geo.simplify(features, 0.05)
    target = tmp_path / f"simple.{extension}"
    lomir.geo.write(target, simplified)
    back = lomir.geo.read(target)
    assert len(back) == FEATURES and back.name == ("simple" if extension == "shp" else "coast")
    assert [f.name for f in back.fields] == [f.name for f in features.fields]
    for name, column in features.columns.items():
        got = back.columns[name]
        np.testing.assert_array_equal(np.ma.getmaskarray(got), np.ma.getmaskarray(column))
        np.testing.assert_array_equal(np.ma.getdata(got)[~np.ma.getmaskarray(got)],
                                      np.ma.getdata(column)[~np.ma.getmaskarray(column)])
    if extension == "gpkg":
        np.testing.assert_array_equal(back.fids, features.fids)
    # the geometries as the simplification wrote them, every double exact (GeoJSON too)
    np.testing.assert_array_equal(back.geometries.coords, simplified.geometries.coords[simplified.geometries.kept])
    np.testing.assert_array_equal(back.geometries.part_offsets, simplified.geometries.part_offsets)
    assert back.geometries.vertices() < features.geometries.vertices()
    # as geopandas reads and lomir simplifies the same file (a Shapefile has no single Polygon apart)
    expected = lomir.geo.simplify(geopandas.read_file(source), 0.05)

    def multi(g):
        return (g if g.geom_type == "MultiPolygon" else MultiPolygon([g])).wkb

    assert [multi(g) for g in back.to_geopandas().geometry] == [multi(g) for g in expected.geometry]
    srs = osr.SpatialReference()
    srs.ImportFromWkt(back.crs)
    assert srs.GetAuthorityCode(None) == "3857"


def test_write_takes_a_geodataframe(tmp_path):
    frame = geopandas.GeoDataFrame({"name": ["a", None, "c"], "value": [1.5, np.nan, 3.0], "n": [1, 2, 3]},
                                   geometry=[Polygon(ring(0, 0, 30, 1)), None, Polygon(ring(5, 0, 30, 2))],
                                   crs="EPSG:4326")
    target = tmp_path / "frame.gpkg"
    lomir.geo.write(target, lomir.geo.simplify(frame, 0.01))
    back = geopandas.read_file(target)
    assert back["name"].isna().tolist() == [False, True, False] and back["name"][2] == "c"
    assert back["value"].isna().tolist() == [False, True, False] and back["n"].tolist() == [1, 2, 3]
    assert back.geometry[1] is None and back.crs.to_epsg() == 4326
    assert back.geometry[0].equals(lomir.geo.simplify(frame, 0.01).geometry[0])


def test_write_never_leaves_a_half_written_file(tmp_path):
    make_source(tmp_path / "coast.gpkg")
    features = lomir.geo.read(tmp_path / "coast.gpkg")
    target = tmp_path / "out.gpkg"
    lomir.geo.write(target, features)
    before = target.read_bytes()
    with pytest.raises(FileExistsError):
        lomir.geo.write(target, features)
    with pytest.raises(OSError, match="no GDAL vector driver"):
        lomir.geo.write(target, features, driver="NoSuchDriver", overwrite=True)
    assert target.read_bytes() == before
    # a feature the format refuses half-way: nothing of the new file is left
    mixed = geopandas.GeoDataFrame(geometry=[Polygon(ring(0, 0, 10, 1)), LineString([(0, 0), (1, 1)])])
    with pytest.raises(OSError, match=r"mixed.shp: feature 1 cannot be written: .*non-polygon"):
        lomir.geo.write(tmp_path / "mixed.shp", mixed)
    with pytest.raises(TypeError, match="column when holds complex128"):
        lomir.geo.write(tmp_path / "complex.gpkg", mixed.assign(when=[1j, 2j]))
    assert sorted(os.listdir(tmp_path)) == ["coast.gpkg", "out.gpkg"]
    lomir.geo.write(target, lomir.geo.simplify(features, 0.1), overwrite=True)
    assert lomir.geo.read(target).geometries.vertices() < features.geometries.vertices()
    with pytest.raises(ValueError, match="no driver for the extension '.xyz'"):
        lomir.geo.write(tmp_path / "out.xyz", features)


def test_read_refuses_what_is_not_there(tmp_path):
    with pytest.raises(OSError, match="cannot be opened"):
        lomir.geo.read(tmp_path / "missing.gpkg")
    make_source(tmp_path / "coast.gpkg")
    assert len(lomir.geo.read(tmp_path / "coast.gpkg", layer="coast")) == FEATURES
    assert len(lomir.geo.read(tmp_path / "coast.gpkg", layer=0)) == FEATURES
    with pytest.raises(OSError, match="no layer 'lakes'"):
        lomir.geo.read(tmp_path / "coast.gpkg", layer="lakes")
