#pragma once
// The commit graph beside the history list: one lane per line of history,
// laid out from the commits it is given, top to bottom.

#include <cstdint>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "core/git/history.h"

namespace lumvane::core {

// A segment from lane `from` at this row's dot to lane `to` at the next row's.
struct GraphLine {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t color = 0;

    bool operator==(const GraphLine&) const = default;
};
void write_json(lumvane::base::JsonWriter& w, const GraphLine& l);

struct GraphRow {
    Commit commit;
    uint32_t column = 0;
    // Grows without bound; the app maps it onto its palette.
    uint32_t color = 0;
    std::vector<GraphLine> lines;
};
// The commit's keys flat in the same object as the layout's.
void write_json(lumvane::base::JsonWriter& w, const GraphRow& r);
// A page of rows: the answer of "history.log".
void write_json(lumvane::base::JsonWriter& w, const std::vector<GraphRow>& rows);

namespace history {

// `commits` in display order (children before parents); one row per commit.
std::vector<GraphRow> graph(std::vector<Commit> commits);

}  // namespace history
}  // namespace lumvane::core
