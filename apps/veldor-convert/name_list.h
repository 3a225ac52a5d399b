// veldor-convert's file lists: input names read one at a time from a file or standard input,
// separated by line ends or by NUL bytes, so that a list of any length takes the same memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_services.h"
#include "platform/platform.h"

namespace veldor::convert {

class NameList {
 public:
  // Opens the list: "-" for standard input, otherwise the file of that DOS name, read only.
  // 0, or the DOS result of the open.
  std::uint16_t Open(const std::string& name, char separator);
  ~NameList();

  // The next name of the list; empty names (blank lines, two separators in a row) are passed
  // over. False at the end of the list, or when it cannot be read (Error() tells why).
  bool Next(std::string& name);
  std::uint16_t Error() const { return error_; }

 private:
  // A name longer than this keeps its first bytes only; it is refused for its length anyway.
  static constexpr std::size_t LongestKept = 4096;
  // The list is read at most this much at a time; names coming down a pipe are taken as soon
  // as each has arrived.
  static constexpr std::uint32_t BlockSize = 4096;

  pc::DosFile file_;
  char separator_ = '\n';
  std::vector<char> block_;
  std::size_t at_ = 0, count_ = 0;
  bool ended_ = false;
  std::uint16_t error_ = 0;
};

}  // namespace veldor::convert
