# SPDX-License-Identifier: MIT
"""lomir.geo: simplify GeoSeries, GeoDataFrames and GIS files.

:func:`simplify` takes a geopandas GeoSeries or GeoDataFrame and returns the same kind, with its
index, CRS and attributes. Lines, polygons and their Multi forms are simplified; every other
geometry (points, collections, curves) and every missing one comes back unchanged. Geometries
go through WKB, parsed and written in C++; the only per-geometry Python step is shapely 1.8's
own conversion between WKB and its objects, which has nothing vectorised.

:func:`read` and :func:`write` go straight between a file and flat arrays (:class:`Geometries`)
with NumPy attribute columns (:class:`Features`): reading through GDAL's Arrow reader, writing
through GDAL's C++ API inside the extension, with no shapely object on the way, so that a file
is simplified at the speed of the library and of GDAL::

    features = lomir.geo.read("coast.gpkg")
    lomir.geo.write("coast-simple.gpkg", lomir.geo.simplify(features, 0.01, topology=True))

At a tolerance a polygon's rings are simplified as rings (lomir::SimplifyRing): each stays a
closed ring of at least 4 points, the same whichever vertex it starts at. With ``topology=True``
the whole set goes through lomir::SimplifyPreservingTopology at once: no ring crosses or
touches another, none collapses, holes stay inside, and borders that neighbouring polygons share
stay shared (simplified once, written identically in each).
"""

import os
import shutil
import tempfile
from typing import Dict, List, NamedTuple, Optional

import numpy as np

from . import _lomir
from . import DEFAULT_METHOD, _threads, simplify_many, simplify_topology
from ._methods import arguments

__all__ = ["simplify", "read", "write", "Geometries", "Features", "Field", "from_geopandas"]

_ARRAYS = ("types", "geometry_offsets", "member_offsets", "part_offsets", "rings", "coords", "z", "m", "kept")


class Geometries:
    """Geometries as flat arrays, the layout :func:`simplify` works on (GeoArrow's, one level up).

    Attributes
    ----------
    types : numpy.ndarray of uint32
        Each geometry's ISO WKB type (2 LineString, 3 Polygon, 5 MultiLineString, 6
        MultiPolygon, plus 1000 with z, 2000 with m, 3000 with both; other codes for the kinds
        passed on unchanged); 0 for a missing geometry.
    geometry_offsets : numpy.ndarray of int64
        Geometry i owns members ``geometry_offsets[i]`` to ``geometry_offsets[i + 1] - 1``: the
        line of a LineString, each line of a MultiLineString, the polygon of a Polygon, each
        polygon of a MultiPolygon (other kinds own none).
    member_offsets : numpy.ndarray of int64
        Member j owns parts ``member_offsets[j]`` to ``member_offsets[j + 1] - 1``: its line, or
        its rings, shell first.
    part_offsets : numpy.ndarray of int64
        Part k owns points ``part_offsets[k]`` to ``part_offsets[k + 1] - 1`` (of `kept`, when
        it is set): what :func:`lomir.simplify_many` and :func:`lomir.simplify_topology` take.
    rings : numpy.ndarray of bool
        Per part: whether it is a polygon's ring.
    coords : numpy.ndarray of float64, shape (N, 2)
        x, y of every point.
    z, m : numpy.ndarray of float64, shape (N,), or None
        The z and m values, when a geometry has them (NaN for the points of those that do not).
    kept : numpy.ndarray of int64, or None
        After a simplification: the kept points' indices into `coords`.
    wkb : numpy.ndarray of object, or None
        The geometries' WKB as read, for the kinds passed on unchanged.
    """

    __slots__ = _ARRAYS + ("wkb",)

    def __init__(self, arrays, wkb=None):
        for name in _ARRAYS:
            setattr(self, name, arrays.get(name))
        self.wkb = wkb

    @classmethod
    def from_wkb(cls, wkb):
        """Parse WKB (a sequence of bytes or None: an object array, a list, a pandas Series).

        Raises ValueError, naming the geometry, for bytes that are not WKB.

        Examples
        --------
        >>> import lomir.geo
        >>> line = bytes.fromhex("010200000002000000000000000000000000000000000000000000000000000000000000000000f03f")
        >>> g = lomir.geo.Geometries.from_wkb([line, None])
        >>> g.types, g.coords.tolist()
        (array([2, 0], dtype=uint32), [[0.0, 0.0], [0.0, 1.0]])
        """
        wkb = np.asarray(wkb, dtype=object)
        if wkb.ndim != 1:
            wkb = wkb.reshape(-1)
        return cls(_lomir.from_wkb(wkb), wkb)

    def to_wkb(self):
        """Every geometry's WKB (little-endian ISO) as an object array; None for missing ones."""
        return _lomir.to_wkb(self._arrays(), self.wkb)

    def _arrays(self):
        return {name: getattr(self, name) for name in _ARRAYS}

    def __len__(self):
        return len(self.types)

    def __repr__(self):
        points = len(self.kept) if self.kept is not None else len(self.coords)
        return f"<lomir.geo.Geometries: {len(self)} geometries, {len(self.part_offsets) - 1} parts, {points} points>"

    def simplify(self, tolerance=None, *, method=DEFAULT_METHOD, topology=False, keep_shapes=True, threads=1,
                 **parameters):
        """These geometries simplified: see :func:`simplify`."""
        if self.kept is not None:
            raise ValueError("these geometries are simplified already; simplify the geometries they came from")
        if "count" in parameters:
            raise TypeError("lomir.geo simplifies at a tolerance; count= is lomir.simplify's and lomir.simplify_many's")
        if topology:
            kept, offsets = _topology(self, tolerance, method, keep_shapes, parameters)
        else:
            routine, args = arguments(method, None, dict(parameters, tolerance=tolerance), ring=True)
            args["threads"] = _threads(threads)
            kept, offsets = _lomir.simplify_many(self.coords, self.part_offsets, routine, args, self.rings,
                                                 not keep_shapes, True)
        out = Geometries(self._arrays(), self.wkb)
        out.kept = kept
        out.part_offsets = offsets
        return out

    def vertices(self):
        """The number of points of the lines and rings (kept ones, after a simplification)."""
        return int(self.part_offsets[-1] - self.part_offsets[0]) if len(self.part_offsets) else 0


def _collapsed_rings(g, tolerance, keep_shapes):
    """The rings that the plain ring form drops as collapsing, with the holes of dropped shells."""
    kept, offsets = simplify_many(g.coords, g.part_offsets, tolerance, rings=g.rings, drop_collapsed=True,
                                  return_indices=True)
    sizes = np.diff(g.part_offsets)
    dropped = g.rings & (np.diff(offsets) == 0) & (sizes > 0)
    # a shell dropped takes its holes along: mark every part of a member whose first part is dropped
    members = np.diff(g.member_offsets)
    shells = g.member_offsets[:-1][members > 0]
    shell_dropped = np.repeat(dropped[shells], members[members > 0])
    return dropped | shell_dropped


def _topology(g, tolerance, method, keep_shapes, parameters):
    if method != DEFAULT_METHOD or parameters:
        raise ValueError("topology=True simplifies by Douglas-Peucker at a tolerance (method "
                         f"{DEFAULT_METHOD!r}) and takes no other parameter")
    if tolerance is None:
        raise TypeError("topology=True needs a tolerance")
    if keep_shapes:
        return simplify_topology(g.coords, g.part_offsets, None, tolerance, return_indices=True)
    # the rings that would collapse are left out of the set, which then holds only the others
    dropped = _collapsed_rings(g, tolerance, keep_shapes)
    sizes = np.diff(g.part_offsets)
    take = ~dropped
    starts = g.part_offsets[:-1][take]
    lengths = sizes[take]
    index = np.repeat(starts - np.cumsum(np.r_[0, lengths[:-1]]), lengths) + np.arange(lengths.sum())
    sub_offsets = np.r_[0, np.cumsum(lengths)].astype(np.int64)
    kept_sub, offsets_sub = simplify_topology(g.coords[index], sub_offsets, None, tolerance, return_indices=True)
    kept = index[kept_sub]
    # the dropped parts come back empty
    counts = np.zeros(len(sizes), dtype=np.int64)
    counts[take] = np.diff(offsets_sub)
    return kept, np.r_[0, np.cumsum(counts)].astype(np.int64)


class Field(NamedTuple):
    """An attribute field as GDAL defines it (ogr.OFT* type and ogr.OFST* subtype)."""

    name: str
    type: int
    subtype: int = 0
    width: int = 0
    precision: int = 0


class Features:
    """A layer of features: geometries as :class:`Geometries`, attributes as NumPy columns.

    Attributes
    ----------
    geometries : Geometries
    columns : dict of str to numpy.ndarray
        One array per attribute field, in the layer's order; masked arrays where values are
        null. Strings are UTF-8 bytes (dtype ``S``), as GDAL's Arrow reader gives them;
        :meth:`to_geopandas` decodes them.
    fids : numpy.ndarray of int64, or None
        The features' ids.
    crs : str or None
        The spatial reference as WKT.
    name : str
        The layer's name.
    geometry_type : int
        The layer's OGR geometry type (ogr.wkb*).
    geometry_name, fid_name : str
        The names of the geometry and id columns ("" when the format has none).
    fields : list of Field
        The fields' definitions, for :func:`write`.
    """

    def __init__(self, geometries, columns=None, *, fids=None, crs=None, name="", geometry_type=0,
                 geometry_name="", fid_name="", fields=None):
        self.geometries = geometries
        self.columns = dict(columns or {})
        self.fids = fids
        self.crs = crs
        self.name = name
        self.geometry_type = geometry_type
        self.geometry_name = geometry_name
        self.fid_name = fid_name
        self.fields = list(fields) if fields is not None else [_field_of(k, v) for k, v in self.columns.items()]

    def __len__(self):
        return len(self.geometries)

    def __repr__(self):
        return (f"<lomir.geo.Features {self.name!r}: {len(self)} features, {len(self.columns)} fields, "
                f"{self.geometries.vertices()} vertices>")

    def replace(self, geometries):
        """The same features with other geometries."""
        return Features(geometries, self.columns, fids=self.fids, crs=self.crs, name=self.name,
                        geometry_type=self.geometry_type, geometry_name=self.geometry_name, fid_name=self.fid_name,
                        fields=self.fields)

    def to_geopandas(self):
        """A GeoDataFrame of these features (strings decoded, geometries as shapely objects)."""
        import geopandas
        import pandas

        data = {}
        for name, column in self.columns.items():
            values = column
            if column.dtype.kind == "S":
                values = np.ma.masked_array(np.char.decode(np.ma.getdata(column), "utf-8"), np.ma.getmask(column))
            if np.ma.isMaskedArray(values):
                mask = np.ma.getmaskarray(values)
                values = np.ma.getdata(values)
                if mask.any():
                    values = values.astype(object)
                    values[mask] = None
            data[name] = values
        index = pandas.Index(self.fids, name=self.fid_name or None) if self.fids is not None else None
        frame = pandas.DataFrame(data, index=index)
        geometry = _to_shapely(self.geometries.to_wkb())
        return geopandas.GeoDataFrame(frame, geometry=geopandas.GeoSeries(geometry, index=frame.index, crs=self.crs),
                                      crs=self.crs)


def _field_of(name, column):
    """The GDAL field of a NumPy column, for columns that come without one."""
    from osgeo import ogr

    kind, size = column.dtype.kind, column.dtype.itemsize
    if kind == "b":
        return Field(name, ogr.OFTInteger, ogr.OFSTBoolean)
    if kind in "iu":
        return Field(name, ogr.OFTInteger if size < 4 or (kind == "i" and size == 4) else ogr.OFTInteger64)
    if kind == "f":
        return Field(name, ogr.OFTReal, ogr.OFSTFloat32 if size == 4 else ogr.OFSTNone)
    if kind == "M":
        return Field(name, ogr.OFTDate if np.datetime_data(column.dtype)[0] == "D" else ogr.OFTDateTime)
    return Field(name, ogr.OFTString)


# ---------------------------------------------------------------------------------------------
# geopandas


def _shapely_wkb(values):
    """The WKB of shapely geometries (None for missing ones): shapely's own writer, once per geometry."""
    from shapely.geos import WKBWriter, lgeos

    writer = WKBWriter(lgeos)
    write = writer.write
    return np.array([None if g is None else write(g) for g in values], dtype=object)


def _to_shapely(wkb):
    """shapely geometries from WKB: shapely's own reader, once per geometry."""
    from shapely.geos import WKBReader, lgeos

    read = WKBReader(lgeos).read
    out = np.empty(len(wkb), dtype=object)
    # item by item: NumPy would take a list of multi-part geometries apart
    for i, b in enumerate(wkb):
        if b is not None:
            out[i] = read(b)
    return out


def from_geopandas(data):
    """The geometries of a GeoSeries (or a GeoDataFrame's active geometry) as :class:`Geometries`."""
    import geopandas

    series = data.geometry if isinstance(data, geopandas.GeoDataFrame) else data
    return Geometries.from_wkb(_shapely_wkb(series.values))


def _simplified_series(series, tolerance, run):
    """A GeoSeries simplified: its WKB simplified to WKB, back to shapely objects."""
    import geopandas
    from geopandas.array import GeometryArray

    wkb = _simplified_wkb(_shapely_wkb(series.values), tolerance, run)
    return geopandas.GeoSeries(GeometryArray(_to_shapely(wkb), crs=series.crs), index=series.index, name=series.name)


def simplify(data, tolerance=None, *, method=DEFAULT_METHOD, topology=False, keep_shapes=True, threads=1,
             **parameters):
    """Simplify the lines and polygons of a GeoSeries, a GeoDataFrame or a file's features.

    Parameters
    ----------
    data : geopandas.GeoSeries, geopandas.GeoDataFrame, Features, Geometries, or WKB
        What to simplify; WKB is a sequence of bytes (or None): an object array, a list, a
        pandas Series.
    tolerance : float
        The distance tolerance, in the coordinates' units (as :func:`lomir.simplify` takes it).
    method : str, default "douglas-peucker-classic"
        A method of :func:`lomir.methods` by tolerance (or by its own parameters).
    topology : bool, default False
        Simplify the whole set at once with lomir::SimplifyPreservingTopology (Douglas-Peucker
        at `tolerance`): no new crossing or touch between any two rings or lines of the set, no
        collapsed ring, holes kept inside, shared borders kept shared.
    keep_shapes : bool, default True
        Keep every polygon at its smallest form (a ring of 4 points) where the tolerance would
        make it collapse, as lomir-simplify does by default; False drops such rings (a shell
        takes its holes along, a polygon left without rings is written empty), as its
        ``--drop-small`` does.
    threads : int, default 1
        Threads for the per-part methods (0: every core); the topology runs on one.
    **parameters
        The method's other parameters (``look_ahead=``, ``max_tolerance=``, ...).

    Returns
    -------
    The same kind as `data`: a GeoSeries with the same index, name and CRS; a GeoDataFrame with
    the same index, columns and CRS and its active geometry simplified; Features with the same
    attributes; Geometries; an object array (or a Series) of WKB.

    Raises
    ------
    ValueError
        For WKB that cannot be read and, with `topology`, for coordinates the topology cannot
        take (not finite) and for a method other than "douglas-peucker-classic".

    Examples
    --------
    >>> import geopandas, lomir.geo
    >>> from shapely.geometry import Polygon
    >>> s = geopandas.GeoSeries([Polygon([(0, 0), (1, 0.01), (2, 0), (2, 2), (0, 2)])], index=[7], crs="EPSG:3857")
    >>> out = lomir.geo.simplify(s, 0.1)
    >>> out.index.tolist(), out.crs.to_epsg(), len(out[7].exterior.coords)
    ([7], 3857, 5)
    """
    import pandas

    run = dict(method=method, topology=topology, keep_shapes=keep_shapes, threads=threads, **parameters)
    if isinstance(data, Geometries):
        return data.simplify(tolerance, **run)
    if isinstance(data, Features):
        return data.replace(data.geometries.simplify(tolerance, **run))
    try:
        import geopandas
    except ImportError:  # WKB needs no geopandas
        geopandas = None
    if geopandas is not None and isinstance(data, geopandas.GeoDataFrame):
        out = data.copy()
        column = data.geometry.name
        series = data.geometry
        out[column] = _simplified_series(series, tolerance, run)
        return out
    if geopandas is not None and isinstance(data, geopandas.GeoSeries):
        return _simplified_series(data, tolerance, run)
    if isinstance(data, pandas.Series):
        return pandas.Series(_simplified_wkb(data.to_numpy(dtype=object), tolerance, run), index=data.index,
                             name=data.name)
    return _simplified_wkb(data, tolerance, run)


def _simplified_wkb(wkb, tolerance, run):
    """WKB simplified to WKB; each part on its own in one call into the extension."""
    if run["topology"] or "count" in run:
        return Geometries.from_wkb(wkb).simplify(tolerance, **run).to_wkb()
    parameters = {k: v for k, v in run.items() if k not in ("method", "topology", "keep_shapes", "threads")}
    routine, args = arguments(run["method"], None, dict(parameters, tolerance=tolerance), ring=True)
    args["threads"] = _threads(run["threads"])
    if not isinstance(wkb, np.ndarray) or wkb.dtype != object or wkb.ndim != 1:
        wkb = np.asarray(wkb, dtype=object).reshape(-1)
    return _lomir.simplify_wkb(wkb, routine, args, not run["keep_shapes"])


# ---------------------------------------------------------------------------------------------
# files


def read(path, layer=None):
    """Read a layer of a vector file (every format GDAL reads) into :class:`Features`.

    Through GDAL's Arrow reader (``ogr.Layer.GetArrowStreamAsNumPy``): the geometries come as
    WKB and are parsed in C++, the attributes as NumPy arrays (masked where null); no shapely
    object is made.

    Parameters
    ----------
    path : str or os.PathLike
    layer : str or int, optional
        The layer's name or number; the first layer by default.

    Raises
    ------
    OSError
        When the file cannot be opened or has no such layer.
    """
    from osgeo import gdal, ogr

    path = os.fspath(path)
    with _gdal_exceptions(gdal):
        try:
            dataset = gdal.OpenEx(path, gdal.OF_VECTOR)
        except RuntimeError as e:
            raise OSError(f"{path}: cannot be opened: {e}") from None
        source = dataset.GetLayer(0 if layer is None else layer) if not isinstance(layer, str) else \
            dataset.GetLayerByName(layer)
        if source is None:
            raise OSError(f"{path}: has no layer {layer!r}")
        defn = source.GetLayerDefn()
        fields = []
        for i in range(defn.GetFieldCount()):
            f = defn.GetFieldDefn(i)
            fields.append(Field(f.GetName(), f.GetType(), f.GetSubType(), f.GetWidth(), f.GetPrecision()))
        fid_name = source.GetFIDColumn()
        geometry_name = source.GetGeometryColumn()
        srs = source.GetSpatialRef()
        crs = srs.ExportToWkt(["FORMAT=WKT2_2018"]) if srs is not None else None
        batches = list(source.GetArrowStreamAsNumPy(options=["INCLUDE_FID=YES"]))
    names = [f.name for f in fields]
    arrow_fid = fid_name or "OGC_FID"
    arrow_geometry = geometry_name or "wkb_geometry"

    def column(key):
        parts = [b[key] for b in batches if key in b]
        if not parts:
            return None
        if any(np.ma.isMaskedArray(p) for p in parts):
            return np.ma.concatenate(parts)
        return np.concatenate(parts) if len(parts) > 1 else np.array(parts[0])

    columns = {}
    for name in names:
        values = column(name)
        if values is not None:
            columns[name] = values
    fields = [f for f in fields if f.name in columns]
    fids = column(arrow_fid)
    wkb = column(arrow_geometry)
    if wkb is None:
        wkb = np.full(len(fids) if fids is not None else 0, None, dtype=object)
    if np.ma.isMaskedArray(wkb):
        mask = np.ma.getmaskarray(wkb)
        wkb = np.ma.getdata(wkb).astype(object)
        wkb[mask] = None
    geometries = Geometries.from_wkb(wkb)
    return Features(geometries, columns, fids=None if fids is None else np.asarray(fids, dtype=np.int64), crs=crs,
                    name=source.GetName(), geometry_type=source.GetGeomType(), geometry_name=geometry_name,
                    fid_name=fid_name, fields=fields)


class _gdal_exceptions:
    """GDAL's Python exceptions on for a block, as they were after it."""

    def __init__(self, gdal):
        self.gdal = gdal

    def __enter__(self):
        self.was = self.gdal.GetUseExceptions()
        self.gdal.UseExceptions()

    def __exit__(self, *exc):
        if not self.was:
            self.gdal.DontUseExceptions()


_DRIVERS = {
    ".gpkg": "GPKG",
    ".geojson": "GeoJSON",
    ".json": "GeoJSON",
    ".geojsonl": "GeoJSONSeq",
    ".geojsons": "GeoJSONSeq",
    ".shp": "ESRI Shapefile",
    ".fgb": "FlatGeobuf",
    ".gml": "GML",
    ".kml": "KML",
    ".gpx": "GPX",
    ".csv": "CSV",
    ".sqlite": "SQLite",
    ".tab": "MapInfo File",
    ".mif": "MapInfo File",
}


def _features_of(data):
    if isinstance(data, Features):
        return data
    import geopandas

    if isinstance(data, geopandas.GeoSeries):
        data = geopandas.GeoDataFrame(geometry=data)
    if not isinstance(data, geopandas.GeoDataFrame):
        raise TypeError(f"write takes Features, a GeoDataFrame or a GeoSeries, not {type(data).__name__}")
    columns = {}
    for name in data.columns:
        if name == data.geometry.name:
            continue
        values = data[name]
        if values.dtype == object:
            array = values.to_numpy(dtype=object)
        else:
            array = values.to_numpy()
            mask = values.isna().to_numpy()
            if mask.any():
                array = np.ma.masked_array(np.where(mask, 0, array) if array.dtype.kind in "iufb" else array, mask)
        columns[str(name)] = array
    crs = data.crs.to_wkt() if data.crs is not None else None
    return Features(from_geopandas(data), columns, crs=crs, name="")


def write(path, data, *, layer=None, driver=None, overwrite=False, layer_options=None, dataset_options=None):
    """Write features to a new vector file through GDAL's C++ API, as lomir-simplify does.

    Parameters
    ----------
    path : str or os.PathLike
        The file to write; it is written under a temporary name beside it and moved into place
        only when everything was written, so a failed write leaves no half-written file.
    data : Features, geopandas.GeoDataFrame or geopandas.GeoSeries
    layer : str, optional
        The layer's name: the features' own, else the file's name without its extension.
    driver : str, optional
        A GDAL vector driver ("GPKG", "GeoJSON", "ESRI Shapefile", ...); by default the one
        of the file's extension.
    overwrite : bool, default False
        Replace an existing file instead of raising FileExistsError.
    layer_options, dataset_options : list of str, optional
        GDAL creation options, "NAME=VALUE".

    Every attribute, the feature ids (where the driver takes them), the spatial reference and
    the layer's geometry type are written; coordinates as text (GeoJSON) with 17 significant
    digits, so that every double comes back.
    """
    path = os.fspath(path)
    features = _features_of(data)
    if driver is None:
        extension = os.path.splitext(path)[1].lower()
        driver = _DRIVERS.get(extension)
        if driver is None:
            raise ValueError(f"{path}: no driver for the extension {extension!r}; pass driver=")
    if os.path.exists(path) and not overwrite:
        raise FileExistsError(f"{path}: exists; pass overwrite=True to replace it")
    name = layer or features.name or os.path.splitext(os.path.basename(path))[0]
    directory = os.path.dirname(os.path.abspath(path))
    temporary = tempfile.mkdtemp(prefix=".lomir-", dir=directory)
    try:
        target = os.path.join(temporary, os.path.basename(path))
        g = features.geometries
        try:
            _lomir.write_layer(target, driver, name, features.crs, int(features.geometry_type or _layer_type(g)),
                               features.geometry_name, features.fid_name, [tuple(f) for f in features.fields],
                               [features.columns[f.name] for f in features.fields], features.fids, g._arrays(),
                               g.wkb, list(layer_options or []), list(dataset_options or []))
        except OSError as e:
            raise OSError(str(e).replace(target, path)) from None
        if os.path.isdir(path) and overwrite:
            shutil.rmtree(path)
        for entry in os.listdir(temporary):
            os.replace(os.path.join(temporary, entry), os.path.join(directory, entry))
    finally:
        shutil.rmtree(temporary, ignore_errors=True)


def _layer_type(g):
    """The OGR geometry type of a layer of these geometries: their one type, or unknown."""
    types = np.unique(g.types[g.types != 0]) if len(g.types) else np.array([], dtype=np.uint32)
    if len(types) != 1:
        # a layer of Polygon and MultiPolygon takes MultiPolygon, of lines MultiLineString
        kinds = set(int(t) % 1000 for t in types)
        dims = set(int(t) // 1000 for t in types)
        if len(dims) == 1 and kinds <= {3, 6}:
            return _ogr_type(6 + 1000 * dims.pop())
        if len(dims) == 1 and kinds <= {2, 5}:
            return _ogr_type(5 + 1000 * dims.pop())
        return 0
    return _ogr_type(int(types[0]))


def _ogr_type(iso):
    """The OGR geometry type of an ISO WKB type (OGR uses 0x80000000 for 2.5D z)."""
    kind, dims = iso % 1000, iso // 1000
    if dims == 1:
        return kind | 0x80000000
    return iso
