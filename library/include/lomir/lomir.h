// SPDX-License-Identifier: MIT
#pragma once

/// \file lomir.h
/// Every lomir routine: generic n-dimensional polyline simplification, one polyline at a time or
/// many at once (`SimplifyEach`), and the downsampling of plot series.

#include "coordinates.h"
#include "core.h"
#include "douglas_peucker.h"
#include "douglas_peucker_classic.h"
#include "douglas_peucker_reference.h"
#include "douglas_peucker_variant.h"
#include "indices.h"
#include "lang.h"
#include "lttb.h"
#include "m4.h"
#include "max_error.h"
#include "min_max.h"
#include "nth_point.h"
#include "opheim.h"
#include "perpendicular_distance.h"
#include "positional_errors.h"
#include "radial_distance.h"
#include "rank.h"
#include "reumann_witkam.h"
#include "ring.h"
#include "simplify_each.h"
#include "topology.h"
#include "visvalingam_whyatt.h"
