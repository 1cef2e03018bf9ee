// SPDX-License-Identifier: GPL-3.0-or-later
// Reads profile (INI) text line by line and says what each line is, following
// the rules of the Windows private-profile functions. The text arrives in
// chunks of any size, so a file of any length is read with bounded memory;
// every line is reported with its byte offsets so that an editor can change
// one value and copy everything else back byte for byte.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ondrava {

enum class ProfileLineKind {
    Section, // "[name]" after optional blanks
    Key,     // "name=value", not a comment, not a section header
    Other,   // comments (";" first), blank lines, lines without "="
};

// A name or value with the blanks around it dropped. Only its first
// `capacity` bytes are kept; its length, last byte and place are exact.
class TrimmedText {
  public:
    explicit TrimmedText(std::size_t capacity) : capacity_(capacity) {}

    void Reset(std::size_t offset);
    void Add(char c, std::size_t offset);

    std::string_view Head() const { return head_; }
    std::size_t Length() const { return end_ - begin_; }
    bool Complete() const { return head_.size() == Length(); }
    char Last() const { return last_; }
    // Offsets of the text without its blanks; an empty text sits where it began.
    std::size_t Begin() const { return begin_; }
    std::size_t End() const { return end_; }

  private:
    std::size_t capacity_;
    std::string head_;
    std::string pendingBlanks_; // blanks after the last kept byte, while there is room
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool started_ = false;
    char last_ = 0;
};

struct ProfileLine {
    ProfileLineKind kind = ProfileLineKind::Other;
    const TrimmedText* name = nullptr;  // Section and Key lines
    const TrimmedText* value = nullptr; // Key lines: the raw value, quotes kept
    std::size_t begin = 0;              // offset of the first byte of the line
    std::size_t textEnd = 0;            // offset just past the text, before the line end
    std::size_t end = 0;                // offset just past the line end (LF, CR LF or CR)

    bool HasLineEnd() const { return end != textEnd; }
};

// Feeds text through; calls `onLine` for every section line and, while keys
// are wanted, every key line, in order; it returns false to stop. Other lines
// (comments, blank lines, lines without "="), and key lines while keys are
// not wanted, are skipped at the speed of a memory search. A final line
// without a line end counts. A leading UTF-8 byte order mark (Notepad writes
// one) is not part of the first line's text, but stays inside its span.
class ProfileScanner {
  public:
    using LineHandler = std::function<bool(const ProfileLine&)>;

    // Names and values are kept up to `capacity` bytes.
    ProfileScanner(std::size_t capacity, LineHandler onLine);

    // Whether key lines are reported; a reader wants only those of its section.
    void SetWantKeys(bool want) { wantKeys_ = want; }

    // False once the handler has asked to stop.
    bool Feed(std::string_view chunk);
    void Finish();

    std::size_t Size() const { return offset_; }
    bool EndsWithLineEnd() const { return lastByte_ == '\n' || lastByte_ == '\r'; }

  private:
    enum class State { LineStart, Ignore, SectionName, KeyName, Value, AfterCr };

    void Take(char c);
    void KeyNameByte(char c, std::size_t at);
    void EndLine(std::size_t end);
    void StartLine();

    LineHandler onLine_;
    TrimmedText name_;
    TrimmedText value_;
    State state_ = State::LineStart;
    ProfileLineKind kind_ = ProfileLineKind::Other;
    std::size_t offset_ = 0;
    std::size_t lineBegin_ = 0;
    std::size_t textEnd_ = 0;
    std::string bom_; // the first bytes while they may still be a byte order mark
    bool bomDecided_ = false;
    bool stopped_ = false;
    bool wantKeys_ = false;
    char lastByte_ = 0;
};

// Section and key names match without regard to ASCII case.
bool SameProfileName(std::string_view a, std::string_view b);

// Whether `text` is the whole of `name` and matches it.
bool NameIs(const TrimmedText& text, std::string_view name);

} // namespace ondrava
