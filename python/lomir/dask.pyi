# SPDX-License-Identifier: MIT
from typing import Any, Optional, TypeVar

_Collection = TypeVar("_Collection")
_Partition = TypeVar("_Partition")

def simplify_partition(partition: _Partition, tolerance: float, geometry: Optional[str] = ..., **options: Any) -> _Partition: ...
def simplify(
    data: _Collection,
    tolerance: float,
    *,
    geometry: Optional[str] = ...,
    method: str = ...,
    topology: bool = ...,
    keep_shapes: bool = ...,
    threads: int = ...,
    **parameters: Any,
) -> _Collection: ...
