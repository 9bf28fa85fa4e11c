# SPDX-License-Identifier: MIT
"""lomir.dask: simplify the partitions of a dask DataFrame, for data beyond one machine.

:func:`simplify` maps :func:`lomir.geo.simplify` over the partitions: each is a pandas DataFrame
with a column of WKB (bytes), a pandas Series of WKB, or a GeoDataFrame. The function it maps is
a plain module-level function bound with functools.partial, so it pickles and runs on a
``distributed`` cluster of processes as well as on dask's threads scheduler, where the released
GIL lets the partitions run in parallel (pass ``threads=1``, the default, so that dask alone
shares the cores).

The per-feature methods give the same output on partitions as on one machine: each feature is
simplified on its own. The topology of ``topology=True`` is kept within each partition only: two
neighbouring polygons in different partitions are simplified apart, and their shared border may
open or overlap. To keep it across a whole map, partition by space so that each partition holds
whole regions (neighbours that share borders in the same partition, e.g. by country, or with a
spatial shuffle such as dask-geopandas' ``spatial_shuffle``), and run one topology call per
partition; or, when it fits in memory, simplify the whole set once with
``lomir.geo.simplify(..., topology=True)``.
"""

import functools

from . import DEFAULT_METHOD

__all__ = ["simplify", "simplify_partition"]


def simplify_partition(partition, tolerance, geometry=None, **options):
    """One partition simplified: what :func:`simplify` runs on each.

    Parameters
    ----------
    partition : pandas.DataFrame, pandas.Series or geopandas.GeoDataFrame
        A DataFrame with a WKB column `geometry`, a Series of WKB, or a GeoDataFrame (its
        active geometry, or the geometry column `geometry`).
    tolerance : float
    geometry : str, optional
        The column to simplify; for a pandas DataFrame it is required.
    **options
        As :func:`lomir.geo.simplify` takes them.

    Returns
    -------
    A new partition with the column simplified; its other columns are the input's own.
    """
    import pandas

    from . import geo

    if isinstance(partition, pandas.Series):
        return geo.simplify(partition, tolerance, **options)
    try:
        import geopandas
    except ImportError:
        geopandas = None
    if geopandas is not None and isinstance(partition, geopandas.GeoDataFrame):
        if geometry is None or geometry == partition.geometry.name:
            return geo.simplify(partition, tolerance, **options)
        return _replaced(partition, geometry, geo.simplify(geopandas.GeoSeries(partition[geometry]), tolerance,
                                                           **options))
    if geometry is None:
        raise TypeError("a partition of a pandas DataFrame needs geometry=, the name of its WKB column")
    return _replaced(partition, geometry, geo.simplify(partition[geometry], tolerance, **options))


def _replaced(partition, column, values):
    """The partition with one column replaced: its other columns shared, not copied (a copy of
    every attribute of every partition would be made one at a time, under the GIL); the
    partition itself is left as it was."""
    out = partition.copy(deep=False)
    out[column] = values
    return out


def simplify(data, tolerance, *, geometry=None, method=DEFAULT_METHOD, topology=False, keep_shapes=True,
             threads=1, **parameters):
    """Simplify the geometries of every partition of a dask DataFrame or Series, lazily.

    Parameters
    ----------
    data : dask.dataframe.DataFrame or dask.dataframe.Series
        Partitions of pandas DataFrames with a WKB column (name it with `geometry`), of
        GeoDataFrames, or a Series of WKB.
    tolerance : float
        The distance tolerance, in the coordinates' units.
    geometry : str, optional
        The column to simplify: required for a DataFrame of WKB; a GeoDataFrame's active
        geometry by default.
    method, topology, keep_shapes, threads, **parameters
        As :func:`lomir.geo.simplify` takes them; `topology` holds within each partition only
        (see the module's documentation for whole maps).

    Returns
    -------
    The same kind of dask collection, its geometries simplified when computed.

    Examples
    --------
    >>> import dask.dataframe as dd, pandas, lomir.dask
    >>> from shapely.geometry import LineString
    >>> lines = [LineString([(0, 0), (1, 0.01 * i), (2, 0)]).wkb for i in range(4)]
    >>> ddf = dd.from_pandas(pandas.DataFrame({"id": range(4), "wkb": lines}), npartitions=2)
    >>> out = lomir.dask.simplify(ddf, 0.025, geometry="wkb").compute(scheduler="threads")
    >>> [len(b) for b in out["wkb"]]
    [41, 41, 41, 57]
    """
    options = dict(method=method, topology=topology, keep_shapes=keep_shapes, threads=threads, **parameters)
    work = functools.partial(simplify_partition, tolerance=tolerance, geometry=geometry, **options)
    # the output has the input's columns and dtypes, so dask's check of each partition against the
    # meta (a quarter of the scheduler's own cost per compute) is left out
    return data.map_partitions(work, meta=data._meta, enforce_metadata=False)
