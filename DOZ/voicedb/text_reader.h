// CTextReader: a text file read line by line with a position that can be remembered and
// restored (the indented text formats look one line ahead). The file is read whole when
// opened; text files of voice libraries are small.
// Thread safety: one reader per thread.
#pragma once

#include <cstddef>
#include <string>

class CTextReader {
 public:
  CTextReader() = default;
  // Reads the whole file; false when it cannot be opened or is larger than maxBytes.
  bool Open(const char* path, std::size_t maxBytes = 64u << 20);
  void SetText(std::string text);
  bool IsOpen() const { return open_; }
  bool AtEnd() const { return position_ >= text_.size(); }
  std::size_t Tell() const { return position_; }
  void Seek(std::size_t position) { position_ = position < text_.size() ? position : text_.size(); }
  // Reads one line without its line break ("\n", "\r\n" or a final line without one).
  // False at the end of the text.
  bool ReadLine(std::string& line);

 private:
  std::string text_;
  std::size_t position_ = 0;
  bool open_ = false;
};
