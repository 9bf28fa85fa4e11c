# SPDX-License-Identifier: MIT
import os
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, TypeVar, Union

import numpy as np
import numpy.typing as npt

_Data = TypeVar("_Data")

class Geometries:
    types: np.ndarray
    geometry_offsets: np.ndarray
    member_offsets: np.ndarray
    part_offsets: np.ndarray
    rings: np.ndarray
    coords: np.ndarray
    z: Optional[np.ndarray]
    m: Optional[np.ndarray]
    kept: Optional[np.ndarray]
    wkb: Optional[np.ndarray]
    def __init__(self, arrays: Dict[str, Any], wkb: Optional[np.ndarray] = ...) -> None: ...
    @classmethod
    def from_wkb(cls, wkb: Sequence[Optional[bytes]]) -> "Geometries": ...
    def to_wkb(self) -> np.ndarray: ...
    def __len__(self) -> int: ...
    def simplify(
        self,
        tolerance: Optional[float] = ...,
        *,
        method: str = ...,
        topology: bool = ...,
        keep_shapes: bool = ...,
        threads: int = ...,
        **parameters: Any,
    ) -> "Geometries": ...
    def vertices(self) -> int: ...

class Field(NamedTuple):
    name: str
    type: int
    subtype: int = ...
    width: int = ...
    precision: int = ...

class Features:
    geometries: Geometries
    columns: Dict[str, np.ndarray]
    fids: Optional[np.ndarray]
    crs: Optional[str]
    name: str
    geometry_type: int
    geometry_name: str
    fid_name: str
    fields: List[Field]
    def __init__(
        self,
        geometries: Geometries,
        columns: Optional[Dict[str, np.ndarray]] = ...,
        *,
        fids: Optional[np.ndarray] = ...,
        crs: Optional[str] = ...,
        name: str = ...,
        geometry_type: int = ...,
        geometry_name: str = ...,
        fid_name: str = ...,
        fields: Optional[List[Field]] = ...,
    ) -> None: ...
    def __len__(self) -> int: ...
    def replace(self, geometries: Geometries) -> "Features": ...
    def to_geopandas(self) -> Any: ...

def from_geopandas(data: Any) -> Geometries: ...
def simplify(
    data: _Data,
    tolerance: Optional[float] = ...,
    *,
    method: str = ...,
    topology: bool = ...,
    keep_shapes: bool = ...,
    threads: int = ...,
    **parameters: Any,
) -> _Data: ...
def read(path: Union[str, os.PathLike], layer: Union[None, str, int] = ...) -> Features: ...
def write(
    path: Union[str, os.PathLike],
    data: Any,
    *,
    layer: Optional[str] = ...,
    driver: Optional[str] = ...,
    overwrite: bool = ...,
    layer_options: Optional[List[str]] = ...,
    dataset_options: Optional[List[str]] = ...,
) -> None: ...
