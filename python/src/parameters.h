// SPDX-License-Identifier: MIT
#pragma once

// From Python's values to the C++ calls: the coordinate type and dimension of a call, its
// kernels, and its parameters in the coordinates' own type.

#include <pybind11/pybind11.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "arrays.h"
#include "kernels.h"

namespace lomir::python {

/// Calls f with a value of the coordinate type of `type`.
template <class F>
decltype(auto) WithType(Type type, F&& f) {
    // f is instantiated for all three coordinate types, and because the return type is deduced, it
    // must return the same type for each. The value handed over is a zero whose type alone carries
    // the choice. float64 leaves the switch to share the final return, so every path returns a
    // value.
    switch (type) {
        case Type::kFloat32:
            return f(float{});
        case Type::kInt64:
            return f(static_cast<long long>(0));
        case Type::kFloat64:
            break;
    }
    return f(double{});
}

template <class T>
const Kernels<T>& KernelsOf(unsigned dim) {
    // The run-time dimension picks a table instantiated at compile time. Anything other than 1, 2
    // or 3 gets the four-dimensional one, so the dimension must be validated before this call.
    switch (dim) {
        case 1:
            return KernelsFor<T, 1>();
        case 2:
            return KernelsFor<T, 2>();
        case 3:
            return KernelsFor<T, 3>();
        default:
            return KernelsFor<T, 4>();
    }
}

template <class T>
const char* TypeName() {
    // Any T that is neither double nor float is reported as int64, so a further coordinate type
    // would need its own branch here.
    if constexpr (std::is_same_v<T, double>) return "float64";
    if constexpr (std::is_same_v<T, float>) return "float32";
    return "int64";
}

// a distance in the coordinates' type: float64 and float32 take any number (float32 rounds it,
// beyond its range to an infinity), int64 an integer
template <class T>
T ToValue(py::handle value, const char* name) {
    // A floating target goes through Python's float conversion, so integers and other numbers are
    // taken too.
    if constexpr (std::is_floating_point_v<T>) {
        const double v = py::float_(py::reinterpret_borrow<py::object>(value));
        if constexpr (std::is_same_v<T, float>) {
            // The range is tested in double before narrowing, because converting an out-of-range
            // double to float is undefined in C++. For example, 1e39 becomes infinity and -1e39
            // negative infinity, while NaN fails both comparisons and reaches the cast unchanged.
            constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
            if (v > largest) return std::numeric_limits<float>::infinity();
            if (v < -largest) return -std::numeric_limits<float>::infinity();
        }
        return static_cast<T>(v);
    } else {
        // Integers, including NumPy's, skip the detour through double, which would round values
        // beyond 2^53: 9007199254740993 stays exact here.
        if (PyIndex_Check(value.ptr())) {
            py::int_ integer = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
            int overflow = 0;
            // When the integer does not fit, overflow becomes nonzero, and control falls through
            // to the shared error below.
            const long long v = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
            if (overflow == 0) return v;
        } else {
            const double v = py::float_(py::reinterpret_borrow<py::object>(value));
            // Whole floats are accepted, so 3.0 gives 3, while 2.5, NaN and infinities go on to
            // the error. The magnitude test must come before the cast, which is undefined for
            // values outside the range of long long.
            if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9223372036854775808.0) {
                return static_cast<long long>(v);
            }
        }
        throw py::value_error(std::string(name) +
                              " must be an integer for int64 coordinates (their arithmetic is "
                              "integer), not " +
                              py::repr(value).cast<std::string>());
    }
}

inline unsigned ToCount(const py::dict& args, const char* key, unsigned fallback) {
    // Only a missing key or None gives the fallback; an explicit 0 is kept as 0.
    if (!args.contains(key) || args[key].is_none()) return fallback;
    const py::object value = args[key];
    // Stricter than ToValue: even a whole float such as 3.0 is refused, with a TypeError, whereas
    // an integer out of range raises ValueError.
    if (!PyIndex_Check(value.ptr())) {
        throw py::type_error(std::string(key) + " must be an integer, not " + py::repr(value).cast<std::string>());
    }
    py::int_ integer = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
    // Without the upper bound the cast would wrap, turning 4294967296 into 0.
    if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<unsigned>::max())) {
        throw py::value_error(std::string(key) + " must lie between 0 and 4294967295, not " +
                              py::repr(value).cast<std::string>());
    }
    return static_cast<unsigned>(v);
}

template <class T>
Parameters<T> MakeParameters(const py::dict& args) {
    Parameters<T> p;
    // An absent or None key leaves the target at the value Parameters gave it.
    const auto value = [&](const char* key, T& target) {
        if (args.contains(key) && !args[key].is_none()) target = ToValue<T>(args[key], key);
    };
    value("tolerance", p.tolerance);
    value("min_tolerance", p.minTolerance);
    value("max_tolerance", p.maxTolerance);
    // The square starts from the Python value rather than p.tolerance, so it carries no float32
    // rounding and cannot overflow int64: a tolerance of 5000000000 would square to 2.5e19, past
    // the int64 range.
    if (args.contains("tolerance") && !args["tolerance"].is_none()) {
        // Visvalingam-Whyatt's area is the tolerance squared, in double
        const double t = py::float_(py::reinterpret_borrow<py::object>(args["tolerance"]));
        p.area = t * t;
    }
    p.lookAhead = ToCount(args, "look_ahead", 0);
    p.repeat = ToCount(args, "repeat", 1);
    p.n = ToCount(args, "n", 0);
    p.count = ToCount(args, "count", 0);
    p.ratio = ToCount(args, "ratio", 4);
    p.threads = ToCount(args, "threads", 1);
    return p;
}

// the tolerance at which the ring form copies a ring unchanged when it is 0: the routine's own
// tolerance, and 1 (never 0) for a routine without one
template <class T>
T RingTolerance(Routine routine, const Parameters<T>& p) {
    // For the routines that return 1, p.tolerance says nothing about the simplification wanted,
    // and handing on a 0 from there would leave rings unsimplified.
    switch (routine) {
        case Routine::kOpheim:
            return p.minTolerance;
        case Routine::kNthPoint:
        case Routine::kDouglasPeuckerVariant:
        case Routine::kVisvalingamWhyattCount:
            return T(1);
        default:
            return p.tolerance;
    }
}

template <class T>
LineRoutine<T> RoutineOf(const Kernels<T>& kernels, int routine, const Points& points) {
    // The bounds are checked before the number indexes the table; kCount itself is already out of
    // range. A null entry in range means the routine is not available for this type and dimension,
    // and points serves only to name the dimension in that message.
    if (routine < 0 || routine >= static_cast<int>(Routine::kCount)) throw py::value_error("lomir: unknown routine");
    const LineRoutine<T> f = kernels.routines[routine];
    if (f == nullptr) {
        throw py::type_error("the routine is not compiled in for " + std::string(TypeName<T>()) + " points in " +
                             std::to_string(points.dim) + " dimensions");
    }
    return f;
}

}  // namespace lomir::python
