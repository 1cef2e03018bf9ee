// SPDX-License-Identifier: GPL-3.0-or-later
// The skin file: a small text format of colours, metrics and fonts that the
// skin engine paints the window with. Qt-free, so that it can be fuzzed and
// tested on its own.
//
// Grammar (EBNF; a file that does not match it is rejected as a whole):
//
//   skin-file = header , { line } ;
//   header    = "ondrava-skin" , blanks , "1" , [ blanks ] , eol ;
//   line      = [ blanks ] , [ comment | section | entry ] , [ blanks ] , eol ;
//   comment   = "#" , { any character but CR or LF } ;
//   section   = "[" , ( "colors" | "metrics" | "fonts" ) , "]" ;
//   entry     = key , [ blanks ] , "=" , [ blanks ] , value ;
//   key       = letter , { letter | digit | "." | "-" } ;  (lower case)
//   value     = colour | number | font ;      (the key decides which)
//   colour    = "#" , 6 * hex-digit ;         (RRGGBB)
//   number    = digit , { digit } ;           (at most 4 digits, range per key)
//   font      = '"' , family , '"' , blanks , number , [ blanks , "bold" ] ;
//   family    = 1 to 64 printable characters but '"' ;
//   blanks    = ( " " | TAB ) , { " " | TAB } ;
//   eol       = LF | CR , LF | end of file ;
//
// Every key of SkinKeys() must appear exactly once, in its own section; an
// unknown section or key, a repeated key, a control character, a file over
// 64 KiB or a value out of its range rejects the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace ondrava::skin {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct FontSpec {
    std::string family;
    int pixelSize = 12;
    bool bold = false;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

struct Skin {
    // [colors]
    Rgb window, text;
    Rgb caption, captionInactive, captionText, captionTextInactive;
    Rgb frame, frameLight;
    Rgb buttonFace, buttonHover, buttonPressed, buttonText, buttonBorder;
    Rgb panelFace, panelBorder;
    Rgb tabFace, tabSelected, tabText;
    Rgb checkMark, progressGroove, progressChunk;
    Rgb menuBackground, menuText, menuHighlight, menuHighlightText, menuSeparator;
    // [metrics]
    int captionHeight = 0;     // pixels of the caption bar
    int borderWidth = 0;       // pixels of the sizing border around it all
    int captionButtonSize = 0; // square caption buttons
    int cornerRadius = 0;      // rounding of buttons and panels
    // [fonts]
    FontSpec captionFont, controlFont;
};

// One key of the format and where its value goes.
struct IntRange {
    int Skin::*field;
    int min, max;
};
struct SkinKey {
    std::string_view section;
    std::string_view name;
    std::variant<Rgb Skin::*, IntRange, FontSpec Skin::*> target;
};
std::span<const SkinKey> SkinKeys();

inline constexpr std::size_t kMaxSkinFileSize = 64 * 1024;

class ESkinFormat : public std::runtime_error {
  public:
    ESkinFormat(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
    int Line() const { return line_; }

  private:
    int line_;
};

// Reads a whole skin file's text; throws ESkinFormat when it breaks the grammar.
Skin ParseSkin(std::string_view text);

// True when the name ends in ".ksp" in any case.
bool HasSkinExtension(std::string_view fileName);

// The skin in FILE, or nothing when the name lacks the ".ksp" ending, the
// file is missing or unreadable, or its text is malformed. Never throws.
std::optional<Skin> LoadSkinFile(const std::filesystem::path& file) noexcept;

} // namespace ondrava::skin
