// SPDX-License-Identifier: GPL-3.0-or-later
#include "results_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ondrava::bench {

namespace {

using Figures = std::map<std::string, double>;
using Value = std::optional<double>;

// Reads "key=value" lines. A file that cannot be opened gives an empty map, so its figures count
// as missing and do not stop the table.
Figures Read(const std::filesystem::path& path) {
    Figures figures;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The key is everything before the first '=', untrimmed: a space before the sign would
        // become part of the key and lookups would miss it.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        try {
            // The right side is evaluated first, so a value that does not parse throws before the
            // key is created and leaves no zero behind. A repeated key keeps its last readable
            // value. std::stod also takes "inf", which Format prints in words.
            figures[line.substr(0, eq)] = std::stod(line.substr(eq + 1));
        } catch (const std::exception&) {
        }
    }
    return figures;
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Which of two values of a figure is the worse one.
bool Worse(const std::string& key, double a, double b) {
    // Only the key's ending counts, so one rule serves every pass prefix. A new figure for which
    // less is worse has to be added here, or Results would report its best run as the worst.
    if (EndsWith(key, "joins") || EndsWith(key, "margin_db") || EndsWith(key, "dip_db") ||
        EndsWith(key, "alive"))
        return a < b; // fewer joins, less margin, deeper dips, died
    // Drift may run either way, so its size decides: -3 ms is worse than +2 ms. The value itself
    // keeps its sign.
    if (EndsWith(key, "drift_ms")) return std::fabs(a) > std::fabs(b);
    return a > b; // gaps, errors, latencies, CPU, wake-ups
}

// The figures of one or more runs of the same passes; each is read as the
// worst over the runs.
class Results {
  public:
    // Each path adds one entry, even when nothing could be read from it, so Runs() counts the
    // files given and not those that held figures.
    explicit Results(const std::vector<std::filesystem::path>& paths) {
        for (const auto& path : paths)
            runs_.push_back(Read(path));
    }
    int Runs() const { return static_cast<int>(runs_.size()); }

    // The worst is chosen for each key by itself, so two figures shown side by side may come from
    // different runs.
    Value Get(const std::string& key) const {
        return Worst(key, [&](const Figures& f) -> Value {
            const auto it = f.find(key);
            if (it == f.end()) return std::nullopt;
            return it->second;
        });
    }
    // CPU seconds per minute of sweep.
    Value CpuPerMinute(const std::string& prefix) const { return PerSecond(prefix, "cpu_s", 60.0); }
    // Same calculation as the CPU figure, left at a scale of one second.
    Value WakeupsPerSecond(const std::string& prefix) const {
        return PerSecond(prefix, "wakeups", 1.0);
    }

  private:
    // The rate is worked out within each run before the runs are compared, so a count is never
    // divided by another run's duration. For CPU, 3 s used in a pass of 120 s gives 3 / 120 * 60 =
    // 1.5 s per minute.
    Value PerSecond(const std::string& prefix, const std::string& what, double scale) const {
        return Worst(prefix + "." + what, [&](const Figures& f) -> Value {
            const auto v = f.find(prefix + "." + what), s = f.find(prefix + ".seconds");
            // A run lacking either figure, or with no positive duration, has no rate and is passed
            // over; this also keeps the division away from zero.
            if (v == f.end() || s == f.end() || s->second <= 0) return std::nullopt;
            return v->second / s->second * scale;
        });
    }
    // The key serves only to pick the direction of comparison; `of` supplies the value. For a
    // drift key, runs of 1.5, -2.0 and 0.3 ms give -2.0.
    Value Worst(const std::string& key, const std::function<Value(const Figures&)>& of) const {
        Value worst;
        for (const auto& run : runs_) {
            const Value v = of(run);
            // The first value found is taken as it is and later ones must be strictly worse. Runs
            // without a value are skipped, so the result is empty only if no run has one.
            if (v && (!worst || Worse(key, *v, *worst))) worst = v;
        }
        return worst;
    }
    std::vector<Figures> runs_;
};

// Keeps two cases apart that have no number to print: a dash for a figure that is missing, words
// for one that is infinite.
std::string Format(Value value, const char* unit, int decimals) {
    if (!value) return "–";
    if (std::isinf(*value)) return "none found";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, *value, unit);
    return text;
}

// "first (second)", e.g. a worst and its mean.
std::string Pair(const Results& r, const std::string& first, const std::string& second,
                 const char* unit, int decimals) {
    // Both figures go through Get separately, so with several runs the second is the worst of the
    // means, not the mean of the run that gave the first.
    return Format(r.Get(first), unit, decimals) + " (" + Format(r.Get(second), unit, decimals) +
           ")";
}

// Lower is better: ours / peer.
std::string Ratio(Value ours, Value peer) {
    // A peer value of exactly zero has no ratio and gives a dash. Three significant digits keep
    // small ratios readable: 0.5 against 12 prints 0.0417.
    if (!ours || !peer || *peer == 0.0) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", *ours / *peer);
    return text;
}

// Levels in dB: the difference says how much cleaner.
std::string DbDifference(Value ours, Value peer) {
    // Decibels are logarithmic, so a difference takes the place of a ratio: -70 against -40 prints
    // "-30 dB". Infinite levels are refused because the difference of two of them is not a number.
    if (!ours || !peer || std::isinf(*ours) || std::isinf(*peer)) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%+.0f dB", *ours - *peer);
    return text;
}

// Used for ratios of signed figures: drifts of -2 and 50 ms should give 0.04, not -0.04.
Value Magnitude(Value v) {
    if (v) return std::fabs(*v);
    return v;
}

// Turns a margin into a level relative to the tone: 60 dB of margin prints as -60 dB. It must be
// applied after Get, since Worse compares the margins as stored, where the smaller is worse.
Value Negate(Value v) {
    if (v) return -*v;
    return v;
}

// The defaults let a row without a peer fill in `ours` alone; the dashes then tell Compact that
// there is nothing to add.
struct Cells {
    std::string ours, peer = "–", ratio = "–";
};
// The figures arrive as an argument and are not captured, so the same row can be filled from the
// combined runs and again from each single pass.
struct Row {
    std::string figure;
    std::function<Cells(const Results&)> cells;
};

// The order of this list is the order of the printed table. The helpers below build the cell
// functions for rows that share a layout.
std::vector<Row> Rows() {
    const auto gap = [](const std::string& ours, const std::string& peer) {
        // The keys are captured by copy: the parameters refer to temporaries made from string
        // literals, which are gone by the time the row is filled.
        return [=](const Results& r) {
            // The ratio compares the mean gaps, although the cells lead with the worst ones.
            return Cells{Pair(r, ours + ".max_gap_ms", ours + ".mean_gap_ms", " ms", 2),
                         Pair(r, peer + ".max_gap_ms", peer + ".mean_gap_ms", " ms", 1),
                         Ratio(r.Get(ours + ".mean_gap_ms"), r.Get(peer + ".mean_gap_ms"))};
        };
    };
    // For rows with one figure on each side and a plain ratio between them; `unit` is kept as a
    // pointer, so it has to be a string literal or live as long as the row.
    const auto versus = [](const std::string& ours, const std::string& peer, const char* unit,
                           int decimals) {
        return [=](const Results& r) {
            return Cells{Format(r.Get(ours), unit, decimals), Format(r.Get(peer), unit, decimals),
                         Ratio(r.Get(ours), r.Get(peer))};
        };
    };
    // Mean first, worst in brackets, the reverse of the gap rows. The part "key_to_x" reads
    // "ours_latency.key_to_x_ms" and "ours_latency.key_to_x_max_ms".
    const auto latencyPart = [](const std::string& part) {
        return [=](const Results& r) {
            return Cells{Pair(r, "ours_latency." + part + "_ms", "ours_latency." + part + "_max_ms",
                              " ms", 1)};
        };
    };
    const auto cpu = [](const std::string& label, int decimals) {
        return [=](const Results& r) {
            const Value perMinute = r.CpuPerMinute(label);
            // Has to come before the share of a core is worked out, which dereferences the value.
            if (!perMinute) return Cells{"–"};
            // Seconds per 60 s become a percentage by dividing by 0.6: 1.5 s per minute is 2.5 %
            // of a core.
            return Cells{Format(perMinute, " s", decimals) + " (" +
                         Format(*perMinute / 0.6, " % of a core", 2) + ")"};
        };
    };
    const auto wakeups = [](const std::string& label) {
        return [=](const Results& r) { return Cells{Format(r.WakeupsPerSecond(label), "", 1)}; };
    };
    // Labels are printed unescaped between the column bars, so a '|' in one would split its cell.
    return {
        {"Gap between tones, Duration = interval = 200 ms, worst (mean)",
         gap("ours_nt200", "peer200")},
        {"Gap between tones, design values 1000 / 1000 ms, worst (mean)",
         gap("ours_nt1000", "peer1000")},
        {"... underruns of our stream while a tone sounded (the server's word, from the "
         "output's log): 200 ms; 1000 ms; speaker ports 200 ms",
         [](const Results& r) {
             return Cells{Format(r.Get("ours_nt200.underruns"), "", 0) + "; " +
                          Format(r.Get("ours_nt1000.underruns"), "", 0) + "; " +
                          Format(r.Get("ours_9x200.underruns"), "", 0)};
         }},
        {"... the same 200 ms sweep rendered ahead and played by paplay (the server and the "
         "recording alone): worst gap (mean); joined / tones",
         [](const Results& r) {
             return Cells{
                 Pair(r, "server_alone200.max_gap_ms", "server_alone200.mean_gap_ms", " ms", 2) +
                 "; " + Format(r.Get("server_alone200.joins"), "", 0) + " / " +
                 Format(r.Get("server_alone200.tones"), "", 0)};
         }},
        {"... that sweep as paplay played it: tone length error, worst; drift; energy below "
         "12 kHz at onsets / ends and at joins, worst, under the tone",
         [](const Results& r) {
             // The tone count stands for the whole pass: without it the row is one dash instead of
             // a string of them.
             if (!r.Get("server_alone200.tones")) return Cells{"–"};
             return Cells{Format(r.Get("server_alone200.max_length_error_ms"), " ms", 2) + "; " +
                          Format(r.Get("server_alone200.drift_ms"), " ms", 2) + "; " +
                          Format(Negate(r.Get("server_alone200.edge_margin_db")), " dB", 0) +
                          " / " +
                          Format(Negate(r.Get("server_alone200.join_margin_db")), " dB", 0)};
         }},
        {"Joined boundaries (no silence) / tones, 200 ms run",
         [](const Results& r) {
             // Joins are read as the fewest over the runs and tones as the most: runs of 199 / 200
             // and 198 / 199 would show 198 / 200.
             return Cells{Format(r.Get("ours_nt200.joins"), "", 0) + " / " +
                              Format(r.Get("ours_nt200.tones"), "", 0),
                          Format(r.Get("peer200.joins"), "", 0) + " / " +
                              Format(r.Get("peer200.tones"), "", 0)};
         }},
        {"Deepest level dip at a join",
         [](const Results& r) { return Cells{Format(r.Get("ours_nt200.dip_db"), " dB", 1)}; }},
        {"Tone length error, 200 ms tones, worst (mean)",
         [](const Results& r) {
             return Cells{
                 Pair(r, "ours_nt200.max_length_error_ms", "ours_nt200.mean_length_error_ms", " ms",
                      2),
                 Pair(r, "peer200.max_length_error_ms", "peer200.mean_length_error_ms", " ms", 2),
                 Ratio(r.Get("ours_nt200.mean_length_error_ms"),
                       r.Get("peer200.mean_length_error_ms"))};
         }},
        {"Test tone (100 ms) length error, worst",
         versus("ours_test.max_length_error_ms", "peer_test.max_length_error_ms", " ms", 2)},
        {"Timing drift: last tone start vs first + ticks × interval, 200 × 200 ms",
         [](const Results& r) {
             // The cells show the drift with its sign; only the ratio uses magnitudes.
             return Cells{Format(r.Get("ours_nt200.drift_ms"), " ms", 2),
                          Format(r.Get("peer200.drift_ms"), " ms", 0),
                          Ratio(Magnitude(r.Get("ours_nt200.drift_ms")),
                                Magnitude(r.Get("peer200.drift_ms")))};
         }},
        {"Pitch error, worst over the band (tone service)",
         versus("ours_nt200.max_pitch_error_hz", "peer200.max_pitch_error_hz", " Hz", 3)},
        {"Pitch error against 1193181 / divisor (speaker ports)",
         [](const Results& r) {
             return Cells{Format(r.Get("ours_9x200.max_pitch_error_hz"), " Hz", 3)};
         }},
        {"Tone length error, speaker ports, 200 ms tones, worst (mean)",
         [](const Results& r) {
             return Cells{Pair(r, "ours_9x200.max_length_error_ms",
                               "ours_9x200.mean_length_error_ms", " ms", 2)};
         }},
        {"Energy below 12 kHz at onsets / ends, worst, under the tone",
         [](const Results& r) {
             const auto ours = Negate(r.Get("ours_nt200.edge_margin_db"));
             const auto peer = Negate(r.Get("peer200.edge_margin_db"));
             // Both levels are already negated here, so a negative difference means that ours lies
             // further under its tone.
             return Cells{Format(ours, " dB", 0), Format(peer, " dB", 0), DbDifference(ours, peer)};
         }},
        {"Energy below 12 kHz at joins, worst, under the tone",
         [](const Results& r) {
             return Cells{Format(Negate(r.Get("ours_nt200.join_margin_db")), " dB", 0)};
         }},
        {"Energy below 12 kHz at onsets / ends, speaker ports (square)",
         [](const Results& r) {
             return Cells{Format(Negate(r.Get("ours_9x200.edge_margin_db")), " dB", 0) +
                          ", joins " +
                          Format(Negate(r.Get("ours_9x200.join_margin_db")), " dB", 0)};
         }},
        {"Gap between tones, speaker ports, 200 / 200 ms, worst",
         [](const Results& r) { return Cells{Format(r.Get("ours_9x200.max_gap_ms"), " ms", 2)}; }},
        {"Start latency: request to first sample, mean (worst)",
         [](const Results& r) {
             return Cells{Pair(r, "ours_latency.mean_ms", "ours_latency.max_ms", " ms", 1),
                          Pair(r, "peer_latency.mean_ms", "peer_latency.max_ms", " ms", 1),
                          Ratio(r.Get("ours_latency.mean_ms"), r.Get("peer_latency.mean_ms"))};
         }},
        {"... key sent (xdotool started) to the X server's key event, mean (worst)",
         latencyPart("key_to_x")},
        {"... X key event to the tone asked of the sound output", latencyPart("x_to_handler")},
        {"... tone asked to its first samples handed to the server",
         latencyPart("handler_to_written")},
        {"... samples handed over to the first sample heard", latencyPart("written_to_heard")},
        {"Start latency from the key's X event to the first sample heard, mean (worst)",
         [](const Results& r) {
             // The peer's figures are the same as in the row for request to first sample; only our
             // side is counted from the X event here.
             return Cells{
                 Pair(r, "ours_latency.x_to_heard_ms", "ours_latency.x_to_heard_max_ms", " ms", 1),
                 Pair(r, "peer_latency.mean_ms", "peer_latency.max_ms", " ms", 1),
                 Ratio(r.Get("ours_latency.x_to_heard_ms"), r.Get("peer_latency.mean_ms"))};
         }},
        // The log's first request was made at start-up and its last after 7 s
        // of silence: both found no stream open.
        {"Start latency with no stream open: first press after start-up; press after 7 s of "
         "silence",
         [](const Results& r) {
             // The count is made an integer because it becomes part of a key: std::to_string of
             // the double would add decimals and match nothing. With several runs it is the
             // largest count, and runs without that request's key are passed over.
             const int last = static_cast<int>(r.Get("ours_latency.requests").value_or(0));
             return Cells{
                 Format(r.Get("ours_latency.request_1_ms"), " ms", 1) + "; " +
                 Format(r.Get("ours_latency.request_" + std::to_string(last) + "_ms"), " ms", 1)};
         }},
        {"CPU per minute of sweep, 1000 / 1000 ms",
         [](const Results& r) {
             return Cells{Format(r.CpuPerMinute("ours_nt1000"), " s", 2),
                          Format(r.CpuPerMinute("peer1000"), " s", 2),
                          Ratio(r.CpuPerMinute("ours_nt1000"), r.CpuPerMinute("peer1000"))};
         }},
        {"CPU per minute of sweep, tone service, 200 / 200 ms", cpu("ours_nt200", 2)},
        {"CPU per minute of sweep, speaker ports, 200 / 200 ms", cpu("ours_9x200", 2)},
        {"CPU per minute of sweep, speaker ports, 1000 / 1000 ms", cpu("ours_9x1000", 2)},
        {"... the same wait alone (the tick counter read in a loop, nothing else running)",
         cpu("wait_alone", 2)},
        {"CPU per minute, stopped (stream corked or released)", cpu("ours_stopped", 3)},
        {"Wake-ups per second, sweep 1000 / 1000 ms, tone service", wakeups("ours_nt1000")},
        {"Wake-ups per second, sweep 200 / 200 ms, tone service", wakeups("ours_nt200")},
        {"Wake-ups per second, sweep 1000 / 1000 ms, speaker ports", wakeups("ours_9x1000")},
        {"Wake-ups per second, sweep 200 / 200 ms, speaker ports", wakeups("ours_9x200")},
        {"... the same wait alone", wakeups("wait_alone")},
        {"Wake-ups per second, stopped (stream corked or released)", wakeups("ours_stopped")},
        {"Output stream corked or released after silence (sink inputs playing after 7 s)",
         [](const Results& r) {
             // The peer's text is fixed and not measured, so it is printed only when our own count
             // exists.
             const Value left = r.Get("ours_release.sink_inputs");
             if (!left) return Cells{"–"}; // no sound server to count them on
             return Cells{Format(left, "", 0), "0 (process ends)"};
         }},
        {"Sound server killed and restarted mid-sweep: sound back after restart",
         [](const Results& r) {
             // Three outcomes: no "alive" figure adds nothing, a positive one says so, and
             // anything else is a death. As the lowest value counts as the worst, one run that
             // died marks the combined column.
             return Cells{Format(r.Get("restart.resume_s"), " s", 2) +
                          (!r.Get("restart.alive")       ? ""
                           : *r.Get("restart.alive") > 0 ? ", still running"
                                                         : ", DIED")};
         }},
        {"... tick grid kept across the restart (phase shift)",
         [](const Results& r) { return Cells{Format(r.Get("restart.phase_shift_ms"), " ms", 1)}; }},
    };
}

// A pass of its own in one cell: "ours; peer (ratio)".
std::string Compact(const Cells& c) {
    // Tests how the cell starts, not the whole cell, so "– (–)" from Pair or "– / –" also counts
    // as empty.
    if (c.ours.rfind("–", 0) == 0 && c.peer.rfind("–", 0) == 0) return "–";
    std::string text = c.ours;
    // A peer without a leading figure is dropped, while a missing figure of ours stays as a dash
    // in front of the peer's.
    if (c.peer.rfind("–", 0) != 0) text += "; peer " + c.peer;
    if (c.ratio != "–") text += " (" + c.ratio + ")";
    return text;
}

} // namespace

// Writes a Markdown table to standard output: four fixed columns, then one for each pass in
// sources.passes.
int PrintTable(const TableSources& sources) {
    const Results runs(sources.runs);
    // Each pass gets its own Results, so its cells show that pass alone and do not enter the worst
    // of the runs.
    std::vector<Results> passes;
    for (const auto& column : sources.passes)
        passes.emplace_back(std::vector{column.results});

    std::printf("| Figure | Ondrava (ours), worst of %d | sox once per tone (peer) | ours / peer",
                runs.Runs());
    for (const auto& column : sources.passes)
        std::printf(" | %s: ours; peer (ratio)", column.heading.c_str());
    std::printf(" |\n|---|---|---|---");
    // The rule under the heading needs as many cells as the heading itself, or Markdown does not
    // take the lines as a table.
    for (size_t i = 0; i < passes.size(); ++i)
        std::printf("|---");
    std::printf("|\n");
    for (const auto& row : Rows()) {
        const Cells c = row.cells(runs);
        std::printf("| %s | %s | %s | %s", row.figure.c_str(), c.ours.c_str(), c.peer.c_str(),
                    c.ratio.c_str());
        // Passes were built in the order of sources.passes, the order of the headings, so each
        // cell falls under its own heading.
        for (const auto& pass : passes)
            std::printf(" | %s", Compact(row.cells(pass)).c_str());
        std::printf(" |\n");
    }
    return 0;
}

} // namespace ondrava::bench
