# SPDX-License-Identifier: MIT
"""lomir.dask over the partitions of a dask DataFrame: the same output as one machine, on a
distributed cluster of processes and on the threads scheduler."""

import functools
import pickle

import dask
import dask.dataframe as dd
import geopandas
import numpy as np
import pandas
import pytest
from shapely.geometry import LineString, Polygon

import lomir.dask
import lomir.geo
from conftest import partition, walk

# the threads scheduler beside the cluster, on purpose; tornado's own deprecation in distributed
pytestmark = [pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler:UserWarning"),
              pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")]


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    # one cluster for the whole file: starting one costs seconds
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as c:
        yield c


def lines_frame(count=400, seed=7):
    rng = np.random.default_rng(seed)
    sizes = rng.integers(2, 300, size=count)
    points = walk(int(sizes.sum()), seed=seed)
    offsets = np.r_[0, np.cumsum(sizes)]
    wkb = [LineString(points[a:b]).wkb for a, b in zip(offsets[:-1], offsets[1:])]
    return pandas.DataFrame({"id": np.arange(count), "size": sizes, "wkb": wkb}, index=np.arange(count) * 3)


def test_wkb_partitions_give_one_machines_output(client):
    frame = lines_frame()
    expected = frame.assign(wkb=lomir.geo.simplify(frame["wkb"], 2.0))
    ddf = dd.from_pandas(frame, npartitions=7)
    lazy = lomir.dask.simplify(ddf, 2.0, geometry="wkb")
    for result in (client.compute(lazy).result(), lazy.compute(scheduler="threads")):
        pandas.testing.assert_frame_equal(result, expected)
    # partitions left empty by a filter
    few = ddf[ddf["id"] < 50]
    pandas.testing.assert_frame_equal(lomir.dask.simplify(few, 2.0, geometry="wkb").compute(scheduler="threads"),
                                      expected[expected["id"] < 50])
    # the Series of WKB alone
    pandas.testing.assert_series_equal(
        lomir.dask.simplify(ddf["wkb"], 2.0, method="visvalingam-whyatt").compute(scheduler="threads"),
        lomir.geo.simplify(frame["wkb"], 2.0, method="visvalingam-whyatt"))


def test_geodataframe_partitions_keep_their_crs_and_columns(client):
    cells = partition(6, 4)
    frame = geopandas.GeoDataFrame({"cell": np.arange(len(cells))}, geometry=[Polygon(c) for c in cells],
                                   crs="EPSG:3857")
    ddf = dd.from_pandas(frame, npartitions=3)
    for topology in (False, True):
        result = client.compute(lomir.dask.simplify(ddf, 0.2, topology=topology)).result()
        assert isinstance(result, geopandas.GeoDataFrame) and result.crs == frame.crs
        assert result["cell"].tolist() == frame["cell"].tolist()
        if not topology:
            assert result.geometry.equals(lomir.geo.simplify(frame, 0.2).geometry)
        else:
            # the topology holds within each partition: each partition as one topology call
            parts = [lomir.geo.simplify(p, 0.2, topology=True) for p in (frame.iloc[0:8], frame.iloc[8:16],
                                                                         frame.iloc[16:24])]
            assert result.geometry.equals(pandas.concat(parts).geometry)
            assert result.is_valid.all()


def test_the_partition_function_pickles():
    frame = lines_frame(20)
    work = functools.partial(lomir.dask.simplify_partition, tolerance=1.0, geometry="wkb", method="radial")
    again = pickle.loads(pickle.dumps(work))
    pandas.testing.assert_frame_equal(again(frame), work(frame))
    ddf = lomir.dask.simplify(dd.from_pandas(frame, npartitions=2), 1.0, geometry="wkb", method="radial")
    graph = pickle.loads(pickle.dumps(dict(ddf.__dask_graph__())))
    assert len(graph) > 0
    with dask.config.set(scheduler="sync"):
        pandas.testing.assert_frame_equal(ddf.compute(), work(frame))


def test_a_frame_of_wkb_needs_its_column():
    with pytest.raises(TypeError, match="geometry="):
        lomir.dask.simplify_partition(lines_frame(3), 1.0)


def test_a_partition_is_left_as_it_was():
    # the output shares the other columns with the input; replacing the column must not reach it
    from geopandas.testing import assert_geodataframe_equal

    frame = lines_frame(30)
    cells = [Polygon(c) for c in partition(3, 2)]
    shapes = geopandas.GeoDataFrame({"cell": np.arange(len(cells)), "outline": geopandas.GeoSeries(cells)},
                                    geometry=cells)
    for data, column in ((frame, "wkb"), (shapes, "outline")):
        before = data.copy()
        out = lomir.dask.simplify_partition(data, 1.0, geometry=column)
        assert not out[column].equals(data[column])
        if column == "wkb":
            pandas.testing.assert_frame_equal(data, before)
        else:
            assert_geodataframe_equal(data, before)
            assert_geodataframe_equal(out.drop(columns=column), data.drop(columns=column))
