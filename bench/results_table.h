// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison table printed at the end of the bench run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ondrava::bench {

struct TableSources {
    struct Column {
        std::string heading; // e.g. "PipeWire, quantum 2048"
        std::filesystem::path results;
    };
    std::vector<std::filesystem::path> runs; // the same passes repeated: the worst is shown
    std::vector<Column> passes;              // one pass each: beside stress-ng, on PipeWire...
};

// Reads the passes' key=value lines and prints one Markdown table: each figure
// for our tone path, for the peer (sox run once per tone) and their ratio,
// the worst of the repeated runs, then a column for each further pass.
int PrintTable(const TableSources& sources);

} // namespace ondrava::bench
