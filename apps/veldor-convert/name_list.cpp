// veldor-convert's file lists: a block of the list at a time, cut at the separator.
#include "name_list.h"

#include <algorithm>
#include <cstring>

#include "report.h"

namespace veldor::convert {

std::uint16_t NameList::Open(const std::string& name, char separator) {
  separator_ = separator;
  block_.assign(BlockSize, 0);
  at_ = count_ = 0;
  ended_ = false;
  error_ = 0;
  if (name == "-") {
    pc::AttachStandardFile(file_, 0);
  } else if (int handle = HandleNamed(name); handle >= 0) {
    pc::AttachStandardFile(file_, handle);
  } else {
    pc::AssignFile(file_, name);
    pc::OpenFile(file_, 1, pc::Access::Read);
  }
  return pc::TakeIoResult();
}

NameList::~NameList() {
  if (file_.isOpen()) {
    pc::CloseFile(file_);
    pc::TakeIoResult();
  }
}

bool NameList::Next(std::string& name) {
  name.clear();
  bool any = false;  // bytes of this name seen, including those past LongestKept
  for (;;) {
    if (at_ == count_) {
      if (ended_ || error_ != 0) {
        if (any) return true;  // the last name, without a separator after it
        return false;
      }
      // What has arrived, so each name is started as soon as its separator is here.
      std::uint32_t got = 0;
      pc::ReadAvailable(file_, block_.data(), BlockSize, &got);
      error_ = pc::TakeIoResult();
      if (got == 0) ended_ = true;
      at_ = 0;
      count_ = got;
      continue;
    }
    const char* start = block_.data() + at_;
    const void* found = std::memchr(start, separator_, count_ - at_);
    std::size_t length = found != nullptr
                             ? static_cast<std::size_t>(static_cast<const char*>(found) - start)
                             : count_ - at_;
    if (name.size() < LongestKept) name.append(start, std::min(length, LongestKept - name.size()));
    any = any || length > 0;
    at_ += length;
    if (found != nullptr) {
      ++at_;
      if (any) return true;
    }
  }
}

}  // namespace veldor::convert
