/*
 * Turns a list of commits into the rows of a drawn history and writes those rows as JSON. The
 * commits pass one by one through a single Layout, whose lanes carry over from row to row, so
 * children must come before their parents or a lane waits for a commit already drawn. A lane keeps
 * its index while it waits, and no two lanes wait for the same id.
 */
#include "core/git/graph.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace lumvane::core {

void write_json(lumvane::base::JsonWriter& w, const GraphLine& l) {
    w.begin_object();
    w.key("color");
    w.number(l.color);
    w.key("from");
    w.number(l.from);
    w.key("to");
    w.number(l.to);
    w.end_object();
}

namespace {
void texts(lumvane::base::JsonWriter& w, const std::vector<std::string>& list) {
    w.begin_array();
    for (const auto& t : list) w.string(t);
    w.end_array();
}
}  // namespace

// The commit's keys and the layout's, merged in ascending order.
void write_json(lumvane::base::JsonWriter& w, const GraphRow& r) {
    const Commit& c = r.commit;
    w.begin_object();
    w.key("author");
    w.string(c.author);
    w.key("color");
    w.number(r.color);
    w.key("column");
    w.number(r.column);
    w.key("date");
    w.number(c.date);
    w.key("email");
    w.string(c.email);
    w.key("lines");
    lumvane::base::write_json_array(w, r.lines);
    w.key("parents");
    texts(w, c.parents);
    w.key("refs");
    texts(w, c.refs);
    w.key("sha");
    w.string(c.sha);
    w.key("subject");
    w.string(c.subject);
    w.end_object();
}

void write_json(lumvane::base::JsonWriter& w, const std::vector<GraphRow>& rows) {
    lumvane::base::write_json_array(w, rows);
}

namespace history {

namespace {

// A lane waits for the commit that will next be drawn in it.
struct Lane {
    std::string_view waits_for;
    uint32_t color = 0;
};
using LaneTable = std::vector<std::optional<Lane>>;

std::optional<uint32_t> lowest_waiting(const LaneTable& lanes, std::string_view id) {
    for (size_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i] && lanes[i]->waits_for == id) return static_cast<uint32_t>(i);
    }
    return std::nullopt;
}

// Gaps are filled before the table grows. The slot returned is still empty: the caller must fill
// it before asking again, or it gets the same index twice.
uint32_t lowest_free(LaneTable& lanes) {
    for (size_t i = 0; i < lanes.size(); ++i) {
        if (!lanes[i]) return static_cast<uint32_t>(i);
    }
    lanes.emplace_back();
    return static_cast<uint32_t>(lanes.size() - 1);
}

class Layout {
  public:
    // Take M with parents A and B, then A with parent B, then B. M takes column 0 in colour 0,
    // leaves lane 0 to A and opens lane 1 in colour 1 for B. A, in column 0, finds B awaited in
    // lane 1 and draws a line from 0 to 1. B lands in column 1 and leaves no lanes.
    GraphRow place(const Commit& c) {
        GraphRow row;
        LaneTable incoming = lanes_;

        auto column = lowest_waiting(lanes_, c.sha);
        if (!column) {
            column = lowest_free(lanes_);
            lanes_[*column] = Lane{c.sha, next_color_++};
        }
        row.column = *column;
        row.color = lanes_[*column]->color;

        // Freed before the parents are placed, so that this column can be used again: by the first
        // parent or, when that one is already awaited elsewhere, by a later one.
        for (auto& lane : lanes_) {
            if (lane && lane->waits_for == c.sha) lane.reset();
        }

        std::vector<uint32_t> parent_lanes;
        for (size_t p = 0; p < c.parents.size(); ++p) {
            std::string_view parent = c.parents[p];
            if (auto waiting = lowest_waiting(lanes_, parent)) {
                parent_lanes.push_back(*waiting);
            } else if (p == 0) {
                lanes_[row.column] = Lane{parent, row.color};
                parent_lanes.push_back(row.column);
            } else {
                uint32_t slot = lowest_free(lanes_);
                lanes_[slot] = Lane{parent, next_color_++};
                parent_lanes.push_back(slot);
            }
        }

        while (!lanes_.empty() && !lanes_.back()) lanes_.pop_back();

        // Gaps between lanes are kept, since closing them would shift the lanes to their right. A
        // parent that was already awaited gets two lines into its lane: one from this commit, one
        // from the row above.
        for (size_t i = 0; i < lanes_.size(); ++i) {
            if (!lanes_[i]) continue;
            auto to = static_cast<uint32_t>(i);
            uint32_t color = lanes_[i]->color;
            if (std::find(parent_lanes.begin(), parent_lanes.end(), to) != parent_lanes.end()) {
                row.lines.push_back({row.column, to, color});
            }
            if (auto from = lowest_waiting(incoming, lanes_[i]->waits_for)) {
                row.lines.push_back({*from, to, color});
            }
        }
        return row;
    }

  private:
    LaneTable lanes_;
    uint32_t next_color_ = 0;
};

}  // namespace

std::vector<GraphRow> graph(std::vector<Commit> commits) {
    std::vector<GraphRow> rows;
    rows.reserve(commits.size());
    // Lanes refer to the ids inside `commits`, so the commits move into their
    // rows only once the whole layout is done.
    Layout layout;
    for (const auto& c : commits) rows.push_back(layout.place(c));
    for (size_t i = 0; i < rows.size(); ++i) rows[i].commit = std::move(commits[i]);
    return rows;
}

}  // namespace history
}  // namespace lumvane::core
