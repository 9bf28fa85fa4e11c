# SPDX-License-Identifier: MIT
# Debian packages, one per install component (cmake/install-rules.cmake):
#   liblomir-dev  headers, CMake package and pkg-config file; Architecture: all
#   lomir-demo    the demo program and its desktop entry; depends on the Qt 6 runtime
#   lomir-tools   lomir-simplify and its man page; depends on GDAL and simdjson
#   python3-lomir the Python package lomir; depends on Debian's Python 3 and NumPy (and GDAL)
# `make package` builds them into the build directory.

include("${CMAKE_CURRENT_LIST_DIR}/docs.cmake")

set(CPACK_PACKAGE_NAME "lomir")
set(CPACK_PACKAGE_VENDOR "lomir developers")
set(CPACK_PACKAGE_CONTACT "lomir developers <lomir@example.invalid>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# CPackDeb puts any other summary in front of each component's description; left at CPack's
# default, the first line of each description below is that package's own synopsis
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL dev)
if(TARGET lomir-demo)
    list(APPEND CPACK_COMPONENTS_ALL demo)
endif()
if(TARGET lomir-simplify)
    list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
if(TARGET lomir-python-extension)
    list(APPEND CPACK_COMPONENTS_ALL python)
endif()

# <name>_<version>-<release>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME "liblomir-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "generic n-dimensional polyline simplification (C++17 headers)
lomir is a header-only C++17 library of polyline simplification routines:
nth point, radial distance, perpendicular distance, Reumann-Witkam, Opheim,
Lang, Douglas-Peucker and a Douglas-Peucker variant that keeps a given number
of points, plus positional error statistics. Every routine is a function
template over the dimension and the iterator types, so it works on
interleaved coordinates in any container.
.
This package contains the headers, the CMake package (find_package(lomir))
and the pkg-config file (lomir.pc).")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME "lomir-demo")
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION science)
# the libraries come from dpkg-shlibdeps; Qt's platform plugins are loaded at run time, so no
# library dependency finds them, and libqt6gui6 only recommends them
set(CPACK_DEBIAN_DEMO_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "demonstration of the lomir polyline simplification routines
A Qt 6 desktop program that generates random polylines, simplifies them with
any of the lomir routines in one of four container types, times each run,
reports the positional errors of the result and draws both polylines.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "lomir-tools")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "simplify the lines and polygons of GIS vector files
lomir-simplify runs the lomir polyline simplification routines on vector
files: GeoJSON, Shapefile, GeoPackage, GPX, FlatGeobuf, CSV and every other
vector format GDAL reads. Every feature keeps its attributes, order, spatial
reference and geometry type; rings stay valid rings; tolerances can be given
in metres on longitude/latitude; the output is written under a temporary name
and renamed only when the run succeeded.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-lomir")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# the extension is built for one Python version; GDAL and the C++ runtime come from dpkg-shlibdeps
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${LOMIR_PYTHON_VERSION}~), python3 (<< ${LOMIR_PYTHON_NEXT_VERSION}), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-shapely, python3-geopandas, python3-gdal")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "polyline simplification for Python (NumPy, GeoArrow, geopandas, dask)
lomir's routines over NumPy arrays: Douglas-Peucker (classic, with radial
thinning, and by count), Visvalingam-Whyatt, Reumann-Witkam, Opheim, Lang,
radial and perpendicular distance, nth point, ranks and topology-preserving
simplification of whole polygon sets, with kept indices so that attributes
follow. lomir.geo simplifies GeoSeries, GeoDataFrames and GIS files (read
through GDAL's Arrow reader, written through GDAL), lomir.dask the partitions
of a dask DataFrame.")

include(CPack)
