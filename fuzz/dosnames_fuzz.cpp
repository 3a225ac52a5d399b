// Fuzz target for DOS name expansion and splitting: any name expands to a full name of at most
// 79 characters (drive, root, upper case, no "." or ".." steps) that expands to itself again,
// and any path splits into parts within their limits that, when nothing was cut, spell it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/testing.h"

namespace {

bool HasDotStep(std::string_view full) {
  std::size_t start = 3;  // after "X:\"
  while (start <= full.size()) {
    std::size_t end = full.find('\\', start);
    if (end == std::string_view::npos) end = full.size();
    std::string_view step = full.substr(start, end - start);
    if (step == "." || step == "..") return true;
    start = end + 1;
  }
  return false;
}

void CheckSplit(std::string_view path) {
  veldor::pc::SplitName split = veldor::pc::SplitPath(path);
  if (split.directory.size() > 67 || split.name.size() > 8 || split.extension.size() > 4)
    std::abort();
  if (!split.extension.empty() && split.extension[0] != '.') std::abort();
  std::size_t last = path.find_last_of("\\:");
  std::size_t nameStart = last == std::string_view::npos ? 0 : last + 1;
  std::string_view rest = path.substr(nameStart);
  std::size_t dot = rest.find('.');
  std::size_t nameLength = dot == std::string_view::npos ? rest.size() : dot;
  bool cut = nameStart > 67 || nameLength > 8 || rest.size() - nameLength > 4;
  if (!cut && split.directory + split.name + split.extension != path) std::abort();
  if (split.directory != path.substr(0, split.directory.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    veldor::pc::StartHeadless();
    return true;
  }();
  (void)started;
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  const std::string full = veldor::pc::ExpandPath(name);
  if (full.size() > 79 || full.size() < 3) std::abort();
  if (full[0] < 'A' || full[0] > 'Z' || full[1] != ':' || full[2] != '\\') std::abort();
  for (char c : full) {
    if (c >= 'a' && c <= 'z') std::abort();
  }
  if (full.find("\\\\") != std::string::npos) std::abort();
  // A name cut at 79 characters may end in the middle of a step; a whole one is final.
  if (full.size() < 79) {
    if (HasDotStep(full)) std::abort();
    if (veldor::pc::ExpandPath(full) != full) std::abort();
  }

  CheckSplit(name);
  CheckSplit(full);
  return 0;
}
