#!/bin/sh
# SPDX-License-Identifier: MIT
# The Python package's install paths, as the README gives them, on a copy of the source tree
# (pip builds in place, writing build/ and lomir.egg-info beside setup.py), with no package
# registry (PIP_NO_INDEX: anything pip would fetch fails the test instead):
#   python3 -m venv --system-site-packages env && env/bin/pip install --no-build-isolation ./python
#   python3 -m pip install --no-build-isolation --target DIR ./python
# Each install is then imported from elsewhere and runs a simplification, lomir.geo and help().
# usage: python_install.sh <python> <source directory> <work directory>
set -eu
python=$1
source=$2
work=$3

rm -rf "$work"
mkdir -p "$work/lomir"
tar -C "$source" --exclude='./build*' --exclude=./.git --exclude=./python/build --exclude='*.egg-info' \
    --exclude=__pycache__ -cf - . | tar -C "$work/lomir" -xf -
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

check() {
    # $1: the interpreter, $2: where lomir must come from
    (cd "$work" && "$1" - "$2" <<'PY'
import os, pydoc, sys
import numpy as np
import lomir, lomir.geo, lomir.dask
where = os.path.realpath(sys.argv[1])
assert os.path.realpath(lomir.__file__).startswith(where), (lomir.__file__, where)
kept = lomir.simplify(np.array([[0, 0], [1, 0.1], [2, -0.1], [3, 5], [4, 6], [5, 7]]), 0.5, return_indices=True)
assert kept.tolist() == [0, 2, 3, 5], kept
assert "douglas-peucker-classic" in pydoc.render_doc(lomir.simplify)
stub = os.path.join(os.path.dirname(lomir.__file__), "__init__.pyi")
assert os.path.exists(stub), stub
print("lomir", lomir.__version__, "from", os.path.dirname(lomir.__file__))
PY
    )
}

cd "$work/lomir"
"$python" -m venv --system-site-packages env
env/bin/pip install --no-build-isolation ./python >"$work/venv.log" 2>&1 || { cat "$work/venv.log"; exit 1; }
check "$work/lomir/env/bin/python" "$work/lomir/env"

"$python" -m pip install --no-build-isolation --target "$work/target" ./python >"$work/target.log" 2>&1 ||
    { cat "$work/target.log"; exit 1; }
(export PYTHONPATH="$work/target" && check "$python" "$work/target")
