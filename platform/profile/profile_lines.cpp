// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/profile/profile_lines.h"

#include "platform/blanks.h"

#include <algorithm>

namespace ondrava {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void TrimmedText::Reset(std::size_t offset) {
    head_.clear();
    pendingBlanks_.clear();
    begin_ = end_ = offset;
    started_ = false;
    last_ = 0;
}

void TrimmedText::Add(char c, std::size_t offset) {
    if (IsBlank(c)) {
        // Blanks count only when something follows them; only those that
        // could still fit in the head are kept.
        if (started_ && head_.size() + pendingBlanks_.size() < capacity_) pendingBlanks_ += c;
        return;
    }
    if (!started_) {
        started_ = true;
        begin_ = offset;
    }
    head_ += pendingBlanks_;
    pendingBlanks_.clear();
    if (head_.size() < capacity_) head_ += c;
    end_ = offset + 1;
    last_ = c;
}

ProfileScanner::ProfileScanner(std::size_t capacity, LineHandler onLine)
    : onLine_(std::move(onLine)), name_(capacity), value_(capacity) {}

bool ProfileScanner::Feed(std::string_view chunk) {
    std::size_t i = 0;
    while (!bomDecided_ && i < chunk.size()) {
        bom_ += chunk[i++];
        if (kUtf8Bom.starts_with(bom_)) {
            if (bom_.size() < kUtf8Bom.size()) continue;
            bomDecided_ = true; // the mark is inside the first line's span, not its text
            offset_ = kUtf8Bom.size();
        } else {
            bomDecided_ = true;
            for (const char held : std::string(std::move(bom_)))
                Take(held);
        }
    }
    // The next CR and LF of the chunk, searched once each and reused, so that
    // a text with only one kind of line end is still searched in linear time.
    std::size_t nextLf = 0, nextCr = 0;
    bool lfKnown = false, crKnown = false;
    const auto next = [&](char c, std::size_t& at, bool& known) {
        if (!known || at < i) {
            const std::size_t found = chunk.find(c, i);
            at = found == std::string_view::npos ? chunk.size() : found;
            known = true;
        }
        return at;
    };
    while (i < chunk.size() && !stopped_) {
        if (state_ == State::LineStart) {
            // Runs of empty lines are passed over without a call per byte.
            const std::size_t from = i;
            for (;;) {
                if (i < chunk.size() && chunk[i] == '\n') {
                    ++i;
                } else if (i + 1 < chunk.size() && chunk[i] == '\r' && chunk[i + 1] == '\n') {
                    i += 2;
                } else {
                    break;
                }
            }
            if (i != from) {
                offset_ += i - from;
                lineBegin_ = textEnd_ = offset_;
                continue;
            }
        }
        if (state_ == State::Ignore) {
            const std::size_t stop =
                std::min(next('\n', nextLf, lfKnown), next('\r', nextCr, crKnown));
            offset_ += stop - i;
            i = stop;
            if (i == chunk.size()) break;
        }
        Take(chunk[i++]);
    }
    if (!chunk.empty() && !stopped_) lastByte_ = chunk.back();
    return !stopped_;
}

void ProfileScanner::Finish() {
    if (!bomDecided_) {
        bomDecided_ = true;
        for (const char held : std::string(std::move(bom_)))
            Take(held);
    }
    if (stopped_) return;
    if (state_ == State::AfterCr) {
        EndLine(offset_);
    } else if (offset_ > lineBegin_) {
        textEnd_ = offset_;
        EndLine(offset_);
    }
}

void ProfileScanner::Take(char c) {
    if (stopped_) return;
    const std::size_t at = offset_++;
    if (state_ == State::AfterCr) {
        // CR LF is one line end; a lone CR is one too.
        if (c == '\n') {
            EndLine(at + 1);
            return;
        }
        EndLine(at);
        if (stopped_) return;
    }
    if (c == '\n' || c == '\r') {
        textEnd_ = at;
        if (c == '\r') {
            state_ = State::AfterCr;
        } else {
            EndLine(at + 1);
        }
        return;
    }
    switch (state_) {
    case State::LineStart:
        if (IsBlank(c)) return;
        if (c == ';') {
            state_ = State::Ignore;
        } else if (c == '[') {
            // The name runs to the first "]"; anything after it is ignored.
            kind_ = ProfileLineKind::Section;
            name_.Reset(at + 1);
            state_ = State::SectionName;
        } else if (!wantKeys_) {
            state_ = State::Ignore;
        } else {
            // A key until proven otherwise: a line without "=" is none.
            name_.Reset(at);
            state_ = State::KeyName;
            KeyNameByte(c, at);
        }
        return;
    case State::SectionName:
        if (c == ']') {
            state_ = State::Ignore;
        } else {
            name_.Add(c, at);
        }
        return;
    case State::KeyName:
        KeyNameByte(c, at);
        return;
    case State::Value:
        value_.Add(c, at);
        return;
    case State::Ignore:
    case State::AfterCr:
        return;
    }
}

void ProfileScanner::KeyNameByte(char c, std::size_t at) {
    if (c == '=') {
        kind_ = ProfileLineKind::Key;
        value_.Reset(at + 1);
        state_ = State::Value;
    } else {
        name_.Add(c, at);
    }
}

void ProfileScanner::EndLine(std::size_t end) {
    const ProfileLine line{kind_, &name_, &value_, lineBegin_, textEnd_, end};
    if (kind_ != ProfileLineKind::Other && !onLine_(line)) stopped_ = true;
    lineBegin_ = end;
    textEnd_ = end;
    state_ = State::LineStart;
    kind_ = ProfileLineKind::Other;
}

bool SameProfileName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool NameIs(const TrimmedText& text, std::string_view name) {
    return text.Complete() && SameProfileName(text.Head(), name);
}

} // namespace ondrava
