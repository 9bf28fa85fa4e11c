// SPDX-License-Identifier: MIT
// Writing a layer of features through GDAL's C++ API, as lomir-simplify's writer does
// (cli/src/gdal_io.cpp): the geometries from the flat arrays of wkb.h, the attributes from NumPy
// columns, all without the GIL once the columns are read.
#include "module.h"

#ifdef LOMIR_PYTHON_GDAL

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "arrays.h"
#include "wkb.h"

namespace lomir::python {

namespace {

// GDAL's messages of the calling thread, collected while a write runs
class GdalErrors {
public:
    // Passes this object's address to GDAL as user data, which the static handler needs to find
    // its way back. The address must stay valid until the pop, which is why copying is deleted
    // below.
    GdalErrors() { CPLPushErrorHandlerEx(&GdalErrors::Handler, this); }
    // Handlers form a stack, so objects of this type on one thread must be destroyed in reverse
    // order of construction; each pop removes whatever handler is on top.
    ~GdalErrors() { CPLPopErrorHandler(); }
    GdalErrors(const GdalErrors&) = delete;
    GdalErrors& operator=(const GdalErrors&) = delete;

    // the last failure since the last call, or "" if none
    std::string Take() {
        // Swapping with an empty string returns the message and clears it in one step, so a later
        // call can't report an old failure as its own.
        std::string e;
        e.swap(last);
        return e;
    }

private:
    // GDAL calls this through a plain function pointer, hence static, with the object recovered
    // from the handler's user data. Warnings and debug output are swallowed; of several failures
    // the newest replaces the others.
    static void CPL_STDCALL Handler(CPLErr level, CPLErrorNum, const char* message) {
        auto* self = static_cast<GdalErrors*>(CPLGetErrorHandlerUserData());
        if (level >= CE_Failure && self != nullptr) self->last = message ? message : "unknown GDAL error";
    }

    std::string last;
};

// the reason a write failed, raised as OSError
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// one attribute column, read without the GIL
struct Column {
    // Stays -1 until WriteLayer has created the layer's fields; SetValue must not run before that.
    int field = -1;        // in the target layer
    char kind = 0;         // NumPy's dtype kind, 'O' for strings taken from objects
    std::size_t size = 0;  // bytes per value
    // Points into memory owned by the NumPy array that ReadColumn puts in its keep list, so a
    // Column is valid only as long as that list.
    const char* data = nullptr;
    // Distance in bytes between neighbouring values, not necessarily equal to size: an int32
    // column sliced with [::2] has size 4 and stride 8, and a reversed one has a negative stride.
    py::ssize_t stride = 0;
    const bool* mask = nullptr;  // masked (null) values, when the column is masked
    py::ssize_t maskStride = 0;
    long long unitsPerSecond = 0;      // datetime64: 0 for days
    std::vector<const char*> strings;  // 'O': UTF-8 of each value, null for None
    // Parallel to strings, in bytes; an entry stays 0 where the pointer is null.
    std::vector<std::size_t> lengths;
};

// the civil date of a count of days since 1970-01-01 (H. Hinnant's algorithm)
void CivilFromDays(long long z, int& year, int& month, int& day) {
    // Moves day zero to 1 March of year 0, so that a leap day falls at the end of a counted year
    // and needs no special case in the month arithmetic.
    z += 719468;
    // Division in C++ truncates toward zero, so negative counts are lowered first to get the
    // floor. That keeps doe within 0 to 146096 for dates before the shifted origin too.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes out the leap days to get a year from 0 to 399 within the 400-year cycle. For
    // 1970-01-01, z is 719468 after the shift, era 4, doe 135080 and yoe 369.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March as 0. Continuing the example, doy is 306 and mp is 10, which
    // gives day 1 and month 1.
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the counted year that began the previous March, so one is
    // added: 369 + 1600 + 1 = 1970.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Returns -1 for a unit that is not listed, which ReadColumn turns into a TypeError. Days are
// handled by the caller, since 0 is their marker.
long long UnitsPerSecond(const std::string& unit) {
    if (unit == "s") return 1;
    if (unit == "ms") return 1000;
    if (unit == "us") return 1000000;
    if (unit == "ns") return 1000000000;
    return -1;
}

// Needs the GIL. It resolves everything that involves Python objects into raw pointers, strides
// and lengths, so that SetValue can later run without the GIL. Every object those pointers lead
// into is appended to keep, which must outlive the returned Column.
Column ReadColumn(py::handle object, const std::string& name, std::size_t rows, std::vector<py::object>& keep) {
    py::module_ numpy = py::module_::import("numpy");
    Column c;
    py::object values = py::reinterpret_borrow<py::object>(object);
    if (py::isinstance(values, numpy.attr("ma").attr("MaskedArray"))) {
        // getmaskarray gives a full boolean array even when the masked array has no mask set, so
        // there is a value to read for each row.
        py::array mask = numpy.attr("ma").attr("getmaskarray")(values);
        keep.push_back(mask);
        c.mask = static_cast<const bool*>(mask.data());
        c.maskStride = mask.strides(0);
        values = numpy.attr("ma").attr("getdata")(values);
    }
    // An existing ndarray comes back as it is, without being made contiguous; this is why later
    // reads go through the stride.
    py::array array = numpy.attr("asarray")(values);
    // The row count comes from the geometry arrays. Checking it here is what lets SetValue index
    // without bounds checks.
    if (array.ndim() != 1 || static_cast<std::size_t>(array.shape(0)) != rows) {
        throw py::value_error("column " + name + " must hold one value per feature (" + std::to_string(rows) + ")");
    }
    c.kind = array.dtype().kind();
    if (c.kind == 'U') {
        // str values as UTF-8 bytes, once
        array = numpy.attr("char").attr("encode")(array, "utf-8");
        // The encoded array has a bytes dtype, so the kind must follow it. Data, stride and size
        // are read further down because they too must describe the new array and not the original
        // one.
        c.kind = 'S';
    }
    if (c.kind == 'M') {
        const auto unit = numpy.attr("datetime_data")(array.dtype()).cast<py::tuple>()[0].cast<std::string>();
        // Days get 0 to tell SetValue that there is no time of day to split off; the other
        // accepted units get their count per second.
        c.unitsPerSecond = unit == "D" ? 0 : UnitsPerSecond(unit);
        if (c.unitsPerSecond < 0) throw py::type_error("column " + name + ": datetime64 of unit " + unit);
    }
    // The array may be a temporary made by the conversions above, with no other owner; without
    // this reference the data pointer would dangle on return.
    keep.push_back(array);
    c.data = static_cast<const char*>(array.data());
    c.stride = array.strides(0);
    c.size = static_cast<std::size_t>(array.itemsize());
    if (c.kind == 'O') {
        c.strings.resize(rows);
        c.lengths.resize(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            // An object array stores PyObject pointers, so each slot is read as a borrowed
            // reference.
            PyObject* item = *reinterpret_cast<PyObject* const*>(c.data + static_cast<py::ssize_t>(i) * c.stride);
            // NaN is the one float that differs from itself, which is what the second half tests.
            // The skipped row keeps the null pointer that resize gave it, and SetValue writes that
            // as a null field.
            if (item == Py_None || (PyFloat_Check(item) && PyFloat_AS_DOUBLE(item) != PyFloat_AS_DOUBLE(item))) {
                continue;  // None, or pandas' NaN for a missing value: null
            }
            // Strings and bytes are used as they are, while other objects go through str(), so the
            // integer 5 becomes "5". Bytes are passed on without a check of their encoding.
            py::object text = PyUnicode_Check(item) ? py::reinterpret_borrow<py::object>(item)
                              : PyBytes_Check(item) ? py::reinterpret_borrow<py::object>(item)
                                                    : py::object(py::str(py::handle(item)));
            // The pointers taken below belong to this object: the bytes buffer itself, or the
            // UTF-8 form that a str caches. For a str() result this is the only reference.
            keep.push_back(text);
            if (PyBytes_Check(text.ptr())) {
                c.strings[i] = PyBytes_AS_STRING(text.ptr());
                c.lengths[i] = static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr()));
            } else {
                Py_ssize_t length = 0;
                // Returns null with a Python exception set when the text has no UTF-8 form, as
                // with a lone surrogate; the throw passes that exception on.
                c.strings[i] = PyUnicode_AsUTF8AndSize(text.ptr(), &length);
                if (c.strings[i] == nullptr) throw py::error_already_set();
                c.lengths[i] = static_cast<std::size_t>(length);
            }
        }
    } else if (c.kind != 'b' && c.kind != 'i' && c.kind != 'u' && c.kind != 'f' && c.kind != 'S' && c.kind != 'M') {
        throw py::type_error("column " + name + " holds " + DtypeName(array) +
                             ", which no GDAL field takes (numbers, booleans, strings, datetime64)");
    }
    return c;
}

// Copies the bytes out instead of dereferencing a cast pointer, because a strided column need not
// be aligned for V. The caller must pick a V whose size matches the column's.
template <class V>
V At(const Column& c, std::size_t i) {
    V v;
    std::memcpy(&v, c.data + static_cast<py::ssize_t>(i) * c.stride, sizeof(V));
    return v;
}

// The width and signedness of the dtype must both be matched before widening: the single byte 0xFF
// is -1 as 'i' and 255 as 'u'.
long long IntegerAt(const Column& c, std::size_t i) {
    switch (c.size) {
        case 1:
            return c.kind == 'i' ? At<std::int8_t>(c, i) : At<std::uint8_t>(c, i);
        case 2:
            return c.kind == 'i' ? At<std::int16_t>(c, i) : At<std::uint16_t>(c, i);
        case 4:
            return c.kind == 'i' ? At<std::int32_t>(c, i) : At<std::uint32_t>(c, i);
        default:
            return c.kind == 'i' ? At<std::int64_t>(c, i) : static_cast<long long>(At<std::uint64_t>(c, i));
    }
}

// Runs without the GIL and so touches only the raw pointers in the Column. text is a scratch
// buffer supplied by the caller, so its capacity is reused from one value to the next.
void SetValue(OGRFeature& feature, const Column& c, std::size_t i, std::string& text) {
    // Tested before the kind, so whatever lies beneath a masked entry is not converted. NumPy
    // booleans take one byte, so the byte stride also works as an index.
    if (c.mask != nullptr && c.mask[static_cast<py::ssize_t>(i) * c.maskStride]) {
        feature.SetFieldNull(c.field);
        return;
    }
    switch (c.kind) {
        case 'b':
            feature.SetField(c.field, At<bool>(c, i) ? 1 : 0);
            break;
        case 'i':
        case 'u':
            feature.SetField(c.field, static_cast<GIntBig>(IntegerAt(c, i)));
            break;
        case 'f': {
            const double v = c.size == 4 ? At<float>(c, i) : c.size == 8 ? At<double>(c, i) : 0.0;
            feature.SetField(c.field, v);
            break;
        }
        case 'S': {
            const char* p = c.data + static_cast<py::ssize_t>(i) * c.stride;
            // NumPy pads short byte strings with NULs but adds no terminator to one that fills the
            // full width. The search therefore stops at size, and the copy into text supplies the
            // terminator that SetField needs.
            const std::size_t n = static_cast<std::size_t>(std::find(p, p + c.size, '\0') - p);
            text.assign(p, n);
            feature.SetField(c.field, text.c_str());
            break;
        }
        case 'O':
            if (c.strings[i] == nullptr) {
                feature.SetFieldNull(c.field);
            } else {
                text.assign(c.strings[i], c.lengths[i]);
                feature.SetField(c.field, text.c_str());
            }
            break;
        case 'M': {
            const long long v = At<long long>(c, i);
            // NaT is stored as the smallest int64, so it has to be caught before the division
            // below treats it as a date.
            if (v == std::numeric_limits<long long>::min()) {  // NaT
                feature.SetFieldNull(c.field);
                break;
            }
            long long days = v, rest = 0;
            if (c.unitsPerSecond > 0) {
                const long long perDay = 86400 * c.unitsPerSecond;
                days = v / perDay;
                rest = v % perDay;
                // Turns truncation into floor so the time of day is not negative. One second
                // before 1970 has v = -1, giving days 0 and rest -1, corrected to days -1 and rest
                // 86399: 1969-12-31 23:59:59.
                if (rest < 0) rest += perDay, --days;
            }
            int year, month, day;
            CivilFromDays(days, year, month, day);
            // For 90061500 in milliseconds, days is 1 and rest 3661500, so seconds is 3661 and
            // fraction 0.5, written as 1970-01-02 01:01:01.5.
            const long long seconds = c.unitsPerSecond > 0 ? rest / c.unitsPerSecond : 0;
            const double fraction = c.unitsPerSecond > 0 ? static_cast<double>(rest % c.unitsPerSecond) /
                                                               static_cast<double>(c.unitsPerSecond)
                                                         : 0.0;
            // The whole and fractional seconds are added in double and narrowed to float once. The
            // final 0 marks the time zone as unknown, since datetime64 carries none.
            feature.SetField(c.field, year, month, day, static_cast<int>(seconds / 3600),
                             static_cast<int>(seconds / 60 % 60),
                             static_cast<float>(static_cast<double>(seconds % 60) + fraction), 0);
            break;
        }
        default:
            break;
    }
}

// Searches the driver's XML option list as text. The quotes are part of the pattern, so asking for
// FID does not match a longer option name that merely contains it. A driver without a list has no
// options.
bool HasCreationOption(GDALDriver* driver, const char* option) {
    const char* list = driver->GetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST);
    if (!list) return false;
    const std::string text(list);
    return text.find(std::string("name='") + option + "'") != std::string::npos ||
           text.find(std::string("name=\"") + option + "\"") != std::string::npos;
}

CPLStringList Options(const std::vector<std::string>& options) {
    CPLStringList list;
    for (const std::string& o : options) list.AddString(o.c_str());
    return list;
}

using FieldSpec = std::tuple<std::string, int, int, int, int>;

// Writes one layer to a new dataset at `path`. The arguments are lomir.geo.write's, taken apart.
void WriteLayer(const std::string& path, const std::string& driverName, const std::string& layerName, py::handle crs,
                unsigned geometryType, const std::string& geometryName, const std::string& fidName,
                const std::vector<FieldSpec>& fields, const py::list& columnObjects, py::handle fidsObject,
                const py::dict& geometries, py::handle otherWkb, const std::vector<std::string>& layerOptionList,
                const std::vector<std::string>& datasetOptionList) {
    // Declared outside the block that releases the GIL, so its references are dropped only after
    // the GIL is held again. Until then it keeps alive the memory behind the columns and WKB
    // pointers.
    std::vector<py::object> keep;
    const GeometryArrays arrays = ReadGeometryArrays(geometries, keep);
    const std::size_t rows = arrays.count;
    // Fields and columns are paired by position from here on, so their counts must agree.
    if (static_cast<std::size_t>(py::len(columnObjects)) != fields.size()) {
        throw py::value_error("one column per field");
    }
    std::vector<Column> columns;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        columns.push_back(ReadColumn(columnObjects[k], std::get<0>(fields[k]), rows, keep));
    }
    py::array_t<std::int64_t> fids;
    if (!fidsObject.is_none()) {
        // Converts to contiguous int64, which allows plain indexing in the feature loop. When no
        // ids are given the array stays empty, and its size of 0 turns id writing off.
        fids = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>(
            py::reinterpret_borrow<py::object>(fidsObject));
        if (static_cast<std::size_t>(fids.size()) != rows) throw py::value_error("one id per feature");
    }
    // the WKB of the kinds that are passed on unchanged
    std::vector<std::pair<const char*, std::size_t>> other(rows, {nullptr, 0});
    if (!otherWkb.is_none()) {
        py::sequence items = py::reinterpret_borrow<py::sequence>(otherWkb);
        for (std::size_t i = 0; i < rows; ++i) {
            // Type 0 means no geometry, and the array kinds are encoded by WriteWkb, so their
            // items are not looked at and may be anything.
            if (arrays.types[i] == 0 || IsArrayKind(arrays.types[i])) continue;
            py::object item = items[i];
            if (!PyBytes_Check(item.ptr())) throw py::type_error("the WKB of geometry " + std::to_string(i));
            other[i] = {PyBytes_AS_STRING(item.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(item.ptr()))};
            keep.push_back(item);
        }
    }
    const std::string crsWkt = crs.is_none() ? std::string() : crs.cast<std::string>();

    // Carries the error text out of the block below: a Python exception can't be raised there
    // because the GIL is not held.
    std::string failure;
    {
        py::gil_scoped_release release;
        try {
            std::vector<unsigned char> wkb;
            std::vector<std::size_t> wkbOffsets;
            // Encodes all array geometries into one buffer; the bytes of row i run from
            // wkbOffsets[i] to wkbOffsets[i + 1].
            WriteWkb(arrays, wkb, wkbOffsets);

            GDALAllRegister();
            // Declared before the dataset so that it is destroyed after it. If a throw closes a
            // half-written dataset, the messages of that close still land here.
            GdalErrors errors;
            // WKT (CSV and the like) with every digit a double needs, as the tool writes it
            CPLConfigOptionSetter precision("OGR_WKT_PRECISION", "17", true);
            // The true in both setters means a value already configured is left alone; their
            // destructors restore the previous state.
            CPLConfigOptionSetter round("OGR_WKT_ROUND", "FALSE", true);
            GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
            if (driver == nullptr || !driver->GetMetadataItem(GDAL_DCAP_VECTOR) ||
                !driver->GetMetadataItem(GDAL_DCAP_CREATE)) {
                throw WriteError(driverName + ": no GDAL vector driver of that name creates files");
            }
            CPLStringList datasetOptions = Options(datasetOptionList);
            // Zero size, zero bands and an unknown data type are how GDAL is asked for a vector
            // dataset.
            GDALDatasetUniquePtr out(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, datasetOptions.List()));
            if (!out) throw WriteError(path + ": cannot be created: " + errors.Take());

            CPLStringList layerOptions = Options(layerOptionList);
            // Ids are kept only if the caller gave ids and a name for them and the driver
            // advertises an FID option; otherwise the driver numbers the features itself.
            const bool preserveFid = fids.size() > 0 && !fidName.empty() && HasCreationOption(driver, "FID");
            // As with the other defaults below, an option the caller set explicitly wins.
            if (preserveFid && !layerOptions.FetchNameValue("FID")) layerOptions.SetNameValue("FID", fidName.c_str());
            if (!geometryName.empty() && HasCreationOption(driver, "GEOMETRY_NAME") &&
                !layerOptions.FetchNameValue("GEOMETRY_NAME")) {
                layerOptions.SetNameValue("GEOMETRY_NAME", geometryName.c_str());
            }
            // The CSV driver leaves geometries out unless told how to write them.
            if (driverName == "CSV" && geometryType != wkbNone && !layerOptions.FetchNameValue("GEOMETRY")) {
                layerOptions.SetNameValue("GEOMETRY", "AS_WKT");
            }
            if ((driverName == "GeoJSON" || driverName == "GeoJSONSeq") &&
                !layerOptions.FetchNameValue("SIGNIFICANT_FIGURES")) {
                // 17 significant digits are enough for any double to be read back as the same
                // value.
                layerOptions.SetNameValue("SIGNIFICANT_FIGURES", "17");
            }
            OGRSpatialReference* srs = nullptr;
            if (!crsWkt.empty()) {
                srs = new OGRSpatialReference();
                // Keeps x before y, i.e. longitude before latitude, whatever axis order the
                // reference system itself declares.
                srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
                if (srs->importFromWkt(crsWkt.c_str()) != OGRERR_NONE) {
                    srs->Release();
                    throw WriteError(path + ": the spatial reference is not WKT GDAL reads");
                }
            }
            OGRLayer* layer = out->CreateLayer(layerName.c_str(), srs, static_cast<OGRwkbGeometryType>(geometryType),
                                               layerOptions.List());
            // Gives up this function's own reference, on success and failure alike; the layer
            // holds what it needs.
            if (srs) srs->Release();
            if (layer == nullptr)
                throw WriteError(path + ": layer " + layerName + " cannot be created: " + errors.Take());
            for (std::size_t k = 0; k < fields.size(); ++k) {
                const auto& [name, type, subtype, width, precision] = fields[k];
                OGRFieldDefn defn(name.c_str(), static_cast<OGRFieldType>(type));
                defn.SetSubType(static_cast<OGRFieldSubType>(subtype));
                defn.SetWidth(width);
                defn.SetPrecision(precision);
                const int before = layer->GetLayerDefn()->GetFieldCount();
                // TRUE lets the driver settle for an approximation of the requested field, so the
                // layer's definition may differ from defn.
                if (layer->CreateField(&defn, TRUE) != OGRERR_NONE) {
                    throw WriteError(path + ": field " + name + " cannot be created: " + errors.Take());
                }
                // a new field, perhaps with a laundered name, or one the layer had already (GPX's own)
                columns[k].field = layer->GetLayerDefn()->GetFieldCount() > before
                                       ? before
                                       : layer->GetLayerDefn()->GetFieldIndex(name.c_str());
            }

            bool transactions = out->TestCapability(ODsCTransactions) != 0;
            // A driver that claims transactions but fails to start one is written to without them.
            if (transactions && out->StartTransaction() != OGRERR_NONE) transactions = false;
            std::size_t inTransaction = 0;
            OGRFeatureDefn* defn = layer->GetLayerDefn();
            std::string text;
            for (std::size_t i = 0; i < rows; ++i) {
                OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(defn));
                for (const Column& c : columns) SetValue(*feature, c, i, text);
                // Must precede CreateFeature, which assigns an id of its own to a feature that has
                // none.
                if (preserveFid) feature->SetFID(fids.data()[i]);
                const std::uint32_t type = arrays.types[i];
                const unsigned char* bytes = nullptr;
                std::size_t size = 0;
                if (IsArrayKind(type)) {
                    bytes = wkb.data() + wkbOffsets[i];
                    size = wkbOffsets[i + 1] - wkbOffsets[i];
                } else if (type != 0) {
                    bytes = reinterpret_cast<const unsigned char*>(other[i].first);
                    size = other[i].second;
                }
                if (bytes != nullptr) {
                    OGRGeometry* geometry = nullptr;
                    if (OGRGeometryFactory::createFromWkb(bytes, nullptr, &geometry, size, wkbVariantIso) !=
                        OGRERR_NONE) {
                        throw WriteError(path + ": feature " + std::to_string(i) +
                                         ": its geometry is not WKB GDAL reads");
                    }
                    // Hands ownership of the geometry to the feature, so it must not be freed
                    // here.
                    feature->SetGeometryDirectly(geometry);
                }
                if (layer->CreateFeature(feature.get()) != OGRERR_NONE) {
                    const std::string error = errors.Take();
                    throw WriteError(path + ": feature " + std::to_string(i) + " cannot be written" +
                                     (error.empty() ? "" : ": " + error));
                }
                // Limits how much a single transaction holds. With 250000 rows there are commits
                // after 100000 and 200000, and the remaining 50000 are committed after the loop.
                if (transactions && ++inTransaction >= 100000) {
                    if (out->CommitTransaction() != OGRERR_NONE || out->StartTransaction() != OGRERR_NONE) {
                        throw WriteError(path + ": cannot be written: " + errors.Take());
                    }
                    inTransaction = 0;
                }
            }
            if (transactions && out->CommitTransaction() != OGRERR_NONE) {
                throw WriteError(path + ": cannot be written: " + errors.Take());
            }
            // Discards failures recorded by calls that nevertheless succeeded, so that the check
            // after closing sees only what closing reported.
            errors.Take();
            // Closing is when many drivers write out buffered data, so it is done here, where a
            // failure can still be reported, and not left to the destructor. release() prevents a
            // second close.
            GDALClose(GDALDataset::ToHandle(out.release()));
            if (const std::string error = errors.Take(); !error.empty()) {
                throw WriteError(path + ": cannot be written: " + error);
            }
        } catch (const WriteError& e) {
            failure = e.what();
        }
    }
    // The GIL is held again at this point. The exception is set first because error_already_set
    // picks up the pending Python error.
    if (!failure.empty()) {
        PyErr_SetString(PyExc_OSError, failure.c_str());
        throw py::error_already_set();
    }
}

}  // namespace

// The names given here are the keyword names Python callers use. has_gdal is set in both builds,
// so Python code can test it before calling.
void RegisterGdal(py::module_& m) {
    m.def("write_layer", &WriteLayer, py::arg("path"), py::arg("driver"), py::arg("layer"), py::arg("crs"),
          py::arg("geometry_type"), py::arg("geometry_name"), py::arg("fid_name"), py::arg("fields"),
          py::arg("columns"), py::arg("fids"), py::arg("geometries"), py::arg("other"), py::arg("layer_options"),
          py::arg("dataset_options"));
    m.attr("has_gdal") = true;
}

}  // namespace lomir::python

#else

namespace lomir::python {

void RegisterGdal(pybind11::module_& m) {
    // Accepts any arguments, so a call with the real signature reaches the ImportError and does
    // not fail with a TypeError about its parameters.
    m.def("write_layer", [](pybind11::args, pybind11::kwargs) {
        throw pybind11::import_error("lomir was built without GDAL: lomir.geo.write is not available");
    });
    m.attr("has_gdal") = false;
}

}  // namespace lomir::python

#endif
