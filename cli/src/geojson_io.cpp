// SPDX-License-Identifier: MIT
#include "run.h"
namespace lomir::cli {
bool IsGeoJsonFile(const std::string&) { return false; }
void RunGeoJson(const Options&, const std::string&, RunReport&, Progress&) {}
}
