// SPDX-License-Identifier: MIT
#pragma once

// NumPy arrays in and out of the extension: the checks of what a call accepts, the one
// conversion of input that is not C-contiguous, and vectors handed to NumPy without a copy.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lomir::python {

namespace py = pybind11;

/// The coordinate types compiled in, each computed in its own arithmetic.
enum class Type { kFloat64, kFloat32, kInt64 };

/// What a coordinate array is: its type, its points and the coordinates per point.
struct Points {
    py::array array;  ///< C-contiguous, aligned, native byte order
    Type type;
    std::size_t n;  ///< points
    unsigned dim;   ///< coordinates per point
    bool flat;      ///< given as a 1-D array (one coordinate per point)

    template <class T>
    const T* Data() const {
        return static_cast<const T*>(array.data());
    }
};

/// Any array-like as an ndarray that the C++ code can read in place: the array itself when it
/// is C-contiguous, aligned and in native byte order, else one converted copy of the same dtype.
inline py::array Contiguous(py::handle object) {
    py::module_ numpy = py::module_::import("numpy");
    py::array array = py::isinstance<py::array>(object) ? py::reinterpret_borrow<py::array>(object)
                                                        : py::array(numpy.attr("asarray")(object));
    constexpr int kAligned = py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    const bool native = array.dtype().attr("isnative").cast<bool>();
    if (!native || !(array.flags() & py::array::c_style) || !(array.flags() & kAligned)) {
        py::object dtype = array.dtype().attr("newbyteorder")("=");
        array = py::array(numpy.attr("array")(array, py::arg("dtype") = dtype, py::arg("order") = "C"));
    }
    return array;
}

/// The name of an array's dtype, for messages.
inline std::string DtypeName(const py::array& array) { return py::str(array.dtype()).cast<std::string>(); }

/// The coordinate type of a dtype, or false when it is none of those compiled in.
inline bool TypeOf(const py::array& array, Type& type) {
    const char kind = array.dtype().kind();
    const auto size = array.itemsize();
    if (kind == 'f' && size == 8) {
        type = Type::kFloat64;
    } else if (kind == 'f' && size == 4) {
        type = Type::kFloat32;
    } else if (kind == 'i' && size == 8) {
        type = Type::kInt64;
    } else {
        return false;
    }
    return true;
}

/// `object` as the points of a call: an (n, d) array with d from 1 to 4 (a 1-D array is n points
/// of one coordinate) of float64, float32 or int64; anything else raises TypeError with what to pass.
inline Points ReadPoints(py::handle object, const char* name) {
    constexpr py::ssize_t kLargestDim = 4;
    py::array array = Contiguous(object);
    Points points{array, Type::kFloat64, 0, 0, false};
    if (!TypeOf(array, points.type)) {
        throw py::type_error(std::string(name) + " must hold float64, float32 or int64 coordinates, not " +
                             DtypeName(array) + "; convert them with " + name + ".astype(numpy.float64)");
    }
    if (array.ndim() == 1) {
        points.flat = true;
        points.n = static_cast<std::size_t>(array.shape(0));
        points.dim = 1;
    } else if (array.ndim() == 2 && array.shape(1) >= 1 && array.shape(1) <= kLargestDim) {
        points.n = static_cast<std::size_t>(array.shape(0));
        points.dim = static_cast<unsigned>(array.shape(1));
    } else {
        std::string shape = "(";
        for (py::ssize_t i = 0; i < array.ndim(); ++i) shape += (i ? ", " : "") + std::to_string(array.shape(i));
        shape += array.ndim() == 1 ? ",)" : ")";
        throw py::type_error(std::string(name) + " must be an (n, d) array of points with d from 1 to " +
                             std::to_string(kLargestDim) + " (or a 1-D array of n values), not of shape " + shape);
    }
    return points;
}

/// A vector handed to NumPy as a 1-D array, without a copy: the array owns it.
template <class V>
py::array_t<V> Adopt(std::vector<V>&& values) {
    auto* owned = new std::vector<V>(std::move(values));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<V>*>(p); });
    return py::array_t<V>({static_cast<py::ssize_t>(owned->size())}, {static_cast<py::ssize_t>(sizeof(V))},
                          owned->data(), owner);
}

/// An integer array-like as contiguous int64 values (converted once when it is another integer
/// type); `name` is for the TypeError of anything else.
inline py::array_t<std::int64_t> ReadOffsets(py::handle object, const char* name) {
    py::array array = Contiguous(object);
    const char kind = array.dtype().kind();
    if (array.ndim() != 1 || !(kind == 'i' || kind == 'u')) {
        throw py::type_error(std::string(name) + " must be a 1-D array of integers (n + 1 offsets), not " +
                             (array.ndim() != 1 ? std::to_string(array.ndim()) + "-D " : "") + "of " +
                             DtypeName(array));
    }
    if (kind == 'u' && array.itemsize() == 8) {
        // values of 2^63 and above are no int64: as a negative offset they are refused as such
        py::module_ numpy = py::module_::import("numpy");
        return py::array_t<std::int64_t>(array.attr("view")(numpy.attr("int64")));
    }
    return py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>(array);
}

}  // namespace lomir::python
