// The comparison table printed at the end of the bench run.
#pragma once

#include <filesystem>

namespace ondrava::bench {

// Reads the run's key=value lines and prints one Markdown table: each figure
// for our tone path, for the peer (sox run once per tone) and their ratio.
int PrintTable(const std::filesystem::path& results);

} // namespace ondrava::bench
