// SPDX-License-Identifier: MIT
#pragma once

// The parts of lomir._lomir defined outside module.cpp, each registering its functions.

#include <pybind11/pybind11.h>

namespace lomir::python {

/// WKB in and out: from_wkb and to_wkb (wkb.cpp).
void RegisterWkb(pybind11::module_& m);

/// Writing a layer through GDAL: write_layer (gdal_writer.cpp).
void RegisterGdal(pybind11::module_& m);

}  // namespace lomir::python
