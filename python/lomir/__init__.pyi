# SPDX-License-Identifier: MIT
from typing import Any, Dict, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
DEFAULT_METHOD: str

_Points = npt.ArrayLike
_Offsets = npt.ArrayLike

def methods() -> Dict[str, str]: ...
def simplify(
    points: _Points,
    tolerance: Optional[float] = ...,
    *,
    method: str = ...,
    count: Optional[int] = ...,
    return_indices: bool = ...,
    ring: bool = ...,
    drop_collapsed: bool = ...,
    min_tolerance: Optional[float] = ...,
    max_tolerance: Optional[float] = ...,
    look_ahead: Optional[int] = ...,
    repeat: Optional[int] = ...,
    n: Optional[int] = ...,
    ratio: Optional[int] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def simplify_many(
    coords: _Points,
    offsets: _Offsets,
    tolerance: Optional[float] = ...,
    *,
    method: str = ...,
    count: Optional[int] = ...,
    return_indices: bool = ...,
    rings: Union[None, bool, npt.ArrayLike] = ...,
    drop_collapsed: bool = ...,
    threads: int = ...,
    min_tolerance: Optional[float] = ...,
    max_tolerance: Optional[float] = ...,
    look_ahead: Optional[int] = ...,
    repeat: Optional[int] = ...,
    n: Optional[int] = ...,
    ratio: Optional[int] = ...,
) -> Tuple[np.ndarray, np.ndarray]: ...
def simplify_topology(
    coords: _Points,
    ring_offsets: _Offsets,
    polygon_offsets: Optional[_Offsets],
    tolerance: float,
    *,
    return_indices: bool = ...,
) -> Tuple[np.ndarray, np.ndarray]: ...

class TopologyPlace(NamedTuple):
    part: int
    polygon: Optional[int]
    from_point: int
    to_point: int

class TopologyFault(NamedTuple):
    kind: str
    description: str
    first: TopologyPlace
    second: TopologyPlace

def find_topology_faults(
    coords: _Points, ring_offsets: _Offsets, polygon_offsets: Optional[_Offsets] = ...
) -> Optional[TopologyFault]: ...

class Ranks(np.ndarray):
    @property
    def method(self) -> str: ...
    def select(
        self,
        tolerance: Optional[float] = ...,
        *,
        count: Optional[int] = ...,
        return_indices: bool = ...,
        threads: int = ...,
    ) -> Union[np.ndarray, Tuple[np.ndarray, np.ndarray]]: ...

def rank(points: _Points, *, method: str = ...) -> Ranks: ...
def rank_many(coords: _Points, offsets: _Offsets, *, method: str = ..., threads: int = ...) -> Ranks: ...
def max_error(points: _Points, simplified: Optional[_Points] = ..., *, indices: Optional[npt.ArrayLike] = ...) -> float: ...

class PositionalErrors(NamedTuple):
    max: float
    sum: float
    mean: float
    std: float
    valid: bool

def positional_errors(points: _Points, simplified: _Points) -> PositionalErrors: ...
