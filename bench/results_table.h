// The comparison table printed at the end of the bench run.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace ondrava::bench {

struct TableSources {
    std::vector<std::filesystem::path> runs;       // the same passes repeated: the worst is shown
    std::optional<std::filesystem::path> loaded;   // beside stress-ng
    std::optional<std::filesystem::path> pipewire; // on PipeWire
};

// Reads the passes' key=value lines and prints one Markdown table: each figure
// for our tone path, for the peer (sox run once per tone) and their ratio,
// the worst of the repeated runs, then the loaded and PipeWire passes.
int PrintTable(const TableSources& sources);

} // namespace ondrava::bench
