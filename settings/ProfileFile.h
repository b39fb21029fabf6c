// Profile (INI) files: "[Section]" lines, then "Key=Value" lines.
// Section and key names match without regard to ASCII case; blanks around names and values are
// ignored; a value in matching double quotes reads without them; a read returns at most 255
// bytes. Writing a value changes only that key's line (or adds one), so every other line, comment
// and line end stays byte for byte. Values are bytes and are kept as they are (a file edited on
// a Japanese system may hold CP932 text).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel {

// Longest value a read returns, in bytes; longer values are cut.
inline constexpr std::size_t kProfileValueLimit = 255;

// One profile file held in memory. Load or parse it, read and change keys, then Save once: the
// file is replaced atomically, so a failed save leaves the old file whole.
class ProfileDocument {
 public:
  // An empty document; its first Set starts a file whose lines end in CR LF.
  ProfileDocument() = default;

  // Reads CR LF, LF and lone CR line ends alike, each line keeping its own for Serialize. A UTF-8
  // byte-order mark at the start is read as such (not as part of the first line) and kept.
  static ProfileDocument Parse(std::string_view bytes);

  // A missing file (or folder) gives an empty document. Throws FileError when the file exists
  // but cannot be read (including when the path is a folder).
  static ProfileDocument Load(const std::filesystem::path& file);

  // The value of Section/Key, or `defaultValue` (less trailing blanks) when there is none; cut
  // at the first NUL byte and at kProfileValueLimit bytes. When a name occurs twice, only the
  // first section of that name, and the first key of that name within it, count.
  std::string Get(std::string_view section, std::string_view key, std::string_view defaultValue) const;

  // Sets Section/Key. An existing key line is rewritten in place (keeping the file's spelling of
  // the name and the line's end); a new key goes after the last non-blank line of its section; a
  // new section goes at the end of the file. Throws std::invalid_argument for names or values
  // that cannot be stored on one line (CR, LF, NUL; "]" in a section name; "=" in a key name;
  // empty names).
  void Set(std::string_view section, std::string_view key, std::string_view value);

  // Every key of one section at once, for reading many keys of it: each Get is then a lookup
  // instead of a walk through the file. Reads exactly as ProfileDocument::Get does.
  class SectionReader {
   public:
    std::string Get(std::string_view key, std::string_view defaultValue) const;

   private:
    friend class ProfileDocument;
    std::unordered_map<std::string, std::string> values_;  // ASCII-folded name -> value as read
  };
  SectionReader ReadSection(std::string_view section) const;

  // Sets many keys of one section in one pass through the file, with the same result as calling
  // Set for each in turn (a key is meant to be named once; if twice, its first value counts).
  // Set is this with one key.
  // Throws std::invalid_argument, before changing anything, for what Set would refuse.
  void SetSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& keys);

  // The whole file as bytes.
  std::string Serialize() const;

  // Replaces `file` with Serialize() atomically. Throws FileError naming the file and the reason.
  void Save(const std::filesystem::path& file) const;

 private:
  enum class LineKind { Other, Section, Key };
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", "\r", or "" for a last line without one
    LineKind kind = LineKind::Other;
    std::string name;   // section or key name, blanks trimmed
    std::string value;  // key value, blanks trimmed
  };

  static Line ClassifyLine(std::string text, std::string end);
  // Index of the first section line named `section`, or lines_.size().
  std::size_t FindSection(std::string_view section) const;
  // One past the last line of the section that starts at `header`.
  std::size_t SectionEnd(std::size_t header) const;
  // Index of the first key line named `key` in the section at `header`, or lines_.size().
  std::size_t FindKey(std::size_t header, std::string_view key) const;
  // Where keys added to the section at `header` go: after its last non-blank line.
  std::size_t KeyInsertionPoint(std::size_t header) const;
  // The line end used for lines this document adds: the file's first, else CR LF.
  std::string NewLineEnd() const;
  // Inserts `texts` as lines before line `at`, each with NewLineEnd().
  void InsertLines(std::size_t at, const std::vector<std::string>& texts);

  std::string byteOrderMark_;  // empty, or the UTF-8 byte-order mark the file began with
  std::vector<Line> lines_;
};

}  // namespace vantrel
