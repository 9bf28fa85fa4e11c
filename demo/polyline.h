// SPDX-License-Identifier: MIT
#pragma once

#include <QVector>
#include <QtGlobal>

namespace lomir {

/// Interleaved coordinates x0, y0, x1, y1, ...; the point count is the length divided by 2.
using Polyline = QVector<qreal>;

/// The container a simplification runs on: the index of the form's polyTypeComboBox, whose items
/// are in this order.
enum class PolylineType : int {
    FloatArray = 0,       ///< "float []"
    QVectorDouble = 1,    ///< "QVector <double>": the generated storage itself, no copy
    StdVectorDouble = 2,  ///< "std::vector <double>"
    StdListLongLong = 3,  ///< "std::list <long long>": coordinates truncated toward zero
};

/// The number of container types.
constexpr int kPolylineTypeCount = 4;

}  // namespace lomir
