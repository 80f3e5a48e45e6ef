#pragma once
// A record's JSON text as the engine writes it.

#include <string>

#include "base/json_writer.h"

namespace lumvane::testing {

template <class T>
std::string written(const T& record) {
    std::string out;
    lumvane::base::JsonWriter w(out);
    write_json(w, record);
    return out;
}

}  // namespace lumvane::testing
