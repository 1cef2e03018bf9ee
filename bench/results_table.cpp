#include "results_table.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace ondrava::bench {

namespace {

class Results {
  public:
    explicit Results(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            try {
                values_[line.substr(0, eq)] = std::stod(line.substr(eq + 1));
            } catch (const std::exception&) {
            }
        }
    }
    std::optional<double> Get(const std::string& key) const {
        const auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    // CPU seconds per minute of sweep.
    std::optional<double> CpuPerMinute(const std::string& prefix) const {
        const auto cpu = Get(prefix + ".cpu_s"), seconds = Get(prefix + ".seconds");
        if (!cpu || !seconds || *seconds <= 0) return std::nullopt;
        return *cpu / *seconds * 60.0;
    }

  private:
    std::map<std::string, double> values_;
};

std::string Format(std::optional<double> value, const char* unit, int decimals) {
    if (!value) return "–";
    if (std::isinf(*value)) return "none found";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, *value, unit);
    return text;
}

// Lower is better: ours / peer.
std::string Ratio(std::optional<double> ours, std::optional<double> peer) {
    if (!ours || !peer || *peer == 0.0) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", *ours / *peer);
    return text;
}

// Levels in dB: the difference says how much cleaner.
std::string DbDifference(std::optional<double> ours, std::optional<double> peer) {
    if (!ours || !peer || std::isinf(*ours) || std::isinf(*peer)) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%+.0f dB", *ours - *peer);
    return text;
}

void Row(const std::string& figure, const std::string& ours, const std::string& peer,
         const std::string& ratio) {
    std::printf("| %s | %s | %s | %s |\n", figure.c_str(), ours.c_str(), peer.c_str(),
                ratio.c_str());
}

std::optional<double> Negate(std::optional<double> v) {
    if (v) return -*v;
    return v;
}

} // namespace

int PrintTable(const std::filesystem::path& path) {
    const Results r(path);
    const auto g = [&](const std::string& key) { return r.Get(key); };
    std::printf("| Figure | Ondrava (ours) | sox once per tone (peer) | ours / peer |\n");
    std::printf("|---|---|---|---|\n");

    Row("Gap between tones, Duration = interval = 200 ms, worst (mean)",
        Format(g("ours_nt200.max_gap_ms"), " ms", 2) + " (" +
            Format(g("ours_nt200.mean_gap_ms"), " ms", 2) + ")",
        Format(g("peer200.max_gap_ms"), " ms", 1) + " (" +
            Format(g("peer200.mean_gap_ms"), " ms", 1) + ")",
        Ratio(g("ours_nt200.mean_gap_ms"), g("peer200.mean_gap_ms")));
    Row("Gap between tones, design values 1000 / 1000 ms, worst (mean)",
        Format(g("ours_nt1000.max_gap_ms"), " ms", 2) + " (" +
            Format(g("ours_nt1000.mean_gap_ms"), " ms", 2) + ")",
        Format(g("peer1000.max_gap_ms"), " ms", 1) + " (" +
            Format(g("peer1000.mean_gap_ms"), " ms", 1) + ")",
        Ratio(g("ours_nt1000.mean_gap_ms"), g("peer1000.mean_gap_ms")));
    Row("Joined boundaries (no silence) / tones, 200 ms run",
        Format(g("ours_nt200.joins"), "", 0) + " / " + Format(g("ours_nt200.tones"), "", 0),
        Format(g("peer200.joins"), "", 0) + " / " + Format(g("peer200.tones"), "", 0), "–");
    Row("Deepest level dip at a join", Format(g("ours_nt200.dip_db"), " dB", 1), "–", "–");
    Row("Tone length error, 200 ms tones, worst (mean)",
        Format(g("ours_nt200.max_length_error_ms"), " ms", 2) + " (" +
            Format(g("ours_nt200.mean_length_error_ms"), " ms", 2) + ")",
        Format(g("peer200.max_length_error_ms"), " ms", 2) + " (" +
            Format(g("peer200.mean_length_error_ms"), " ms", 2) + ")",
        Ratio(g("ours_nt200.mean_length_error_ms"), g("peer200.mean_length_error_ms")));
    Row("Test tone (100 ms) length error, worst",
        Format(g("ours_test.max_length_error_ms"), " ms", 2),
        Format(g("peer_test.max_length_error_ms"), " ms", 2),
        Ratio(g("ours_test.max_length_error_ms"), g("peer_test.max_length_error_ms")));
    Row("Timing drift: last tone start vs first + ticks × interval, 200 × 200 ms",
        Format(g("ours_nt200.drift_ms"), " ms", 2), Format(g("peer200.drift_ms"), " ms", 0),
        Ratio(Negate(g("ours_nt200.drift_ms")), Negate(g("peer200.drift_ms"))));
    Row("Pitch error, worst over the band (tone service)",
        Format(g("ours_nt200.max_pitch_error_hz"), " Hz", 3),
        Format(g("peer200.max_pitch_error_hz"), " Hz", 3),
        Ratio(g("ours_nt200.max_pitch_error_hz"), g("peer200.max_pitch_error_hz")));
    Row("Pitch error against 1193181 / divisor (speaker ports)",
        Format(g("ours_9x200.max_pitch_error_hz"), " Hz", 3), "–", "–");
    Row("Energy below 12 kHz at onsets / ends, worst, under the tone",
        Format(Negate(g("ours_nt200.edge_margin_db")), " dB", 0),
        Format(Negate(g("peer200.edge_margin_db")), " dB", 0),
        DbDifference(Negate(g("ours_nt200.edge_margin_db")), Negate(g("peer200.edge_margin_db"))));
    Row("Energy below 12 kHz at joins, worst, under the tone",
        Format(Negate(g("ours_nt200.join_margin_db")), " dB", 0), "–", "–");
    Row("Energy below 12 kHz at onsets / ends, speaker ports (square)",
        Format(Negate(g("ours_9x200.edge_margin_db")), " dB", 0) + ", joins " +
            Format(Negate(g("ours_9x200.join_margin_db")), " dB", 0),
        "–", "–");
    Row("Gap between tones, speaker ports, 200 / 200 ms, worst",
        Format(g("ours_9x200.max_gap_ms"), " ms", 2), "–", "–");
    Row("Start latency: request to first sample, mean (worst)",
        Format(g("ours_latency.mean_ms"), " ms", 1) + " (" +
            Format(g("ours_latency.max_ms"), " ms", 1) + ")",
        Format(g("peer_latency.mean_ms"), " ms", 1) + " (" +
            Format(g("peer_latency.max_ms"), " ms", 1) + ")",
        Ratio(g("ours_latency.mean_ms"), g("peer_latency.mean_ms")));
    // The log's first request was made at start-up and its last after 7 s of
    // silence: both found no stream open.
    Row("Start latency with no stream open: first press after start-up; press after 7 s of silence",
        Format(g("ours_latency.request_1_ms"), " ms", 1) + "; " +
            Format(g("ours_latency.request_" +
                     std::to_string(static_cast<int>(g("ours_latency.requests").value_or(0))) +
                     "_ms"),
                   " ms", 1),
        "–", "–");
    Row("CPU per minute of sweep, 1000 / 1000 ms", Format(r.CpuPerMinute("ours_nt1000"), " s", 2),
        Format(r.CpuPerMinute("peer1000"), " s", 2),
        Ratio(r.CpuPerMinute("ours_nt1000"), r.CpuPerMinute("peer1000")));
    Row("CPU per minute of sweep, speaker ports (spinning wait), 200 / 200 ms",
        Format(r.CpuPerMinute("ours_9x200"), " s", 1), "–", "–");
    Row("Output stream released after silence (sink inputs left after 7 s)",
        Format(g("ours_release.sink_inputs"), "", 0), "0 (process ends)", "–");
    Row("Sound server killed and restarted mid-sweep: sound back after restart",
        Format(g("restart.resume_s"), " s", 2) +
            (g("restart.alive").value_or(0) > 0 ? ", still running" : ", DIED"),
        "–", "–");
    Row("... tick grid kept across the restart (phase shift)",
        Format(g("restart.phase_shift_ms"), " ms", 1), "–", "–");
    return 0;
}

} // namespace ondrava::bench
