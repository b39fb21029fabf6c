#include "settings/ProfileFile.h"

#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "io/Files.h"
#include "io/OutputFile.h"

namespace vantrel {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// ASCII case only: bytes of CP932 double-byte characters must not fold into each other.
char FoldAscii(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void CheckStorable(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || HasLineBreakOrNul(section) || section.find(']') != std::string_view::npos)
    throw std::invalid_argument("profile section name cannot be stored: '" + std::string(section) + "'");
  if (key.empty() || HasLineBreakOrNul(key) || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';')
    throw std::invalid_argument("profile key name cannot be stored: '" + std::string(key) + "'");
  if (HasLineBreakOrNul(value))
    throw std::invalid_argument("profile value for key '" + std::string(key) + "' cannot be stored on one line");
}

// What a read hands back: the text up to the first NUL, at most kProfileValueLimit bytes.
std::string LimitValue(std::string_view value) {
  value = value.substr(0, value.find('\0'));
  return std::string(value.substr(0, kProfileValueLimit));
}

// A key line's value as a read gives it: without one pair of enclosing double quotes.
std::string ReadValue(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return LimitValue(value);
}

// What a read gives for a key that is not there: the default less trailing blanks, as a read.
std::string DefaultRead(std::string_view defaultValue) {
  const auto last = defaultValue.find_last_not_of(' ');
  return LimitValue(defaultValue.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& ch : folded) ch = FoldAscii(ch);
  return folded;
}

// The UTF-8 byte-order mark some editors put at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ProfileDocument::Line ProfileDocument::ClassifyLine(std::string text, std::string end) {
  Line line;
  line.text = std::move(text);
  line.end = std::move(end);
  const std::string_view trimmed = Trim(line.text);
  if (!trimmed.empty() && trimmed.front() == '[') {
    const std::string_view inside = trimmed.substr(1);
    line.kind = LineKind::Section;
    line.name = std::string(Trim(inside.substr(0, inside.find(']'))));
  } else if (!trimmed.empty() && trimmed.front() != ';' && trimmed.find('=') != std::string_view::npos) {
    const auto equals = trimmed.find('=');
    line.kind = LineKind::Key;
    line.name = std::string(Trim(trimmed.substr(0, equals)));
    line.value = std::string(Trim(trimmed.substr(equals + 1)));
  }
  return line;
}

ProfileDocument ProfileDocument::Parse(std::string_view bytes) {
  ProfileDocument document;
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    document.byteOrderMark_ = kByteOrderMark;
    bytes.remove_prefix(kByteOrderMark.size());
  }
  while (!bytes.empty()) {
    // A line ends at CR LF, LF, or a CR alone (files from old Macintosh editors).
    const auto breakAt = bytes.find_first_of("\r\n");
    const std::string_view text = bytes.substr(0, breakAt);
    std::string_view end;
    if (breakAt == std::string_view::npos) {
      bytes = {};
    } else {
      end = bytes.substr(breakAt, bytes.substr(breakAt, 2) == "\r\n" ? 2 : 1);
      bytes.remove_prefix(breakAt + end.size());
    }
    document.lines_.push_back(ClassifyLine(std::string(text), std::string(end)));
  }
  return document;
}

ProfileDocument ProfileDocument::Load(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (error) throw FileError(file, "read", error.value());
  return Parse(ReadFileBytes(file));
}

std::size_t ProfileDocument::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == LineKind::Section && SameName(lines_[i].name, section)) return i;
  return lines_.size();
}

std::size_t ProfileDocument::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != LineKind::Section) ++i;
  return i;
}

std::size_t ProfileDocument::FindKey(std::size_t header, std::string_view key) const {
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == LineKind::Key && SameName(lines_[i].name, key)) return i;
  return lines_.size();
}

std::string ProfileDocument::NewLineEnd() const {
  for (const Line& line : lines_)
    if (!line.end.empty()) return line.end;
  return "\r\n";
}

void ProfileDocument::InsertLines(std::size_t at, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  const std::string end = NewLineEnd();
  // The line before the new ones needs an end of its own when it was the file's unterminated last
  // line.
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = end;
  std::vector<Line> added;
  added.reserve(texts.size());
  for (const std::string& text : texts) added.push_back(ClassifyLine(text, end));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
}

std::size_t ProfileDocument::KeyInsertionPoint(std::size_t header) const {
  // New keys join the end of their section, ahead of the blank lines that set off the next one.
  std::size_t at = SectionEnd(header);
  while (at > header + 1 && Trim(lines_[at - 1].text).empty()) --at;
  return at;
}

std::string ProfileDocument::Get(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  const std::size_t header = FindSection(Trim(section));
  if (header < lines_.size()) {
    const std::size_t at = FindKey(header, Trim(key));
    if (at < lines_.size()) return ReadValue(lines_[at].value);
  }
  return DefaultRead(defaultValue);
}

void ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  SetSection(section, {{std::string(key), std::string(value)}});
}

ProfileDocument::SectionReader ProfileDocument::ReadSection(std::string_view section) const {
  SectionReader reader;
  const std::size_t header = FindSection(Trim(section));
  if (header == lines_.size()) return reader;
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == LineKind::Key)
      reader.values_.try_emplace(FoldedName(lines_[i].name), ReadValue(lines_[i].value));
  return reader;
}

std::string ProfileDocument::SectionReader::Get(std::string_view key, std::string_view defaultValue) const {
  if (const auto found = values_.find(FoldedName(Trim(key))); found != values_.end()) return found->second;
  return DefaultRead(defaultValue);
}

void ProfileDocument::SetSection(std::string_view section,
                                 const std::vector<std::pair<std::string, std::string>>& keys) {
  if (keys.empty()) return;
  section = Trim(section);
  // Everything is checked before anything changes.
  std::vector<std::string_view> names;                  // key names, blanks trimmed
  std::unordered_map<std::string, std::size_t> wanted;  // folded key -> index of its first mention
  for (std::size_t i = 0; i < keys.size(); ++i) {
    names.push_back(Trim(keys[i].first));
    CheckStorable(section, names[i], keys[i].second);
    wanted.try_emplace(FoldedName(names[i]), i);
  }
  const std::size_t header = FindSection(section);
  if (header == lines_.size()) {  // a new section at the end: `header` is where it goes
    std::string sectionLine = "[";
    sectionLine.append(section).append("]");
    InsertLines(header, {sectionLine});
  }
  // Keys already in the section change in place (the first of a name only), in one pass. A value
  // that is already there leaves its line exactly as the file has it; a changed one keeps the
  // name as the file spells it.
  const std::size_t end = SectionEnd(header);
  std::vector<bool> placed(keys.size(), false);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind != LineKind::Key) continue;
    const auto found = wanted.find(FoldedName(lines_[i].name));
    if (found == wanted.end() || placed[found->second]) continue;
    placed[found->second] = true;
    const std::string& value = keys[found->second].second;
    if (lines_[i].value == value) continue;
    lines_[i] = ClassifyLine(lines_[i].name + "=" + value, lines_[i].end);
  }
  // The others join the end of the section together, in the order given.
  std::vector<std::string> added;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (placed[i] || wanted.at(FoldedName(names[i])) != i) continue;
    added.push_back(std::string(names[i]) + "=" + keys[i].second);
  }
  InsertLines(KeyInsertionPoint(header), added);
}

std::string ProfileDocument::Serialize() const {
  std::string bytes = byteOrderMark_;
  for (const Line& line : lines_) {
    bytes += line.text;
    bytes += line.end;
  }
  return bytes;
}

void ProfileDocument::Save(const std::filesystem::path& file) const {
  ReplaceFileAtomically(file, Serialize(), LinkHandling::ReplaceTarget);
}

}  // namespace vantrel
