// The DOS process services: the environment (PATH in DOS form), the search for a file along a
// list of directories, and the command-line arguments.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "platform/machine_state.h"

namespace veldor::pc {

// The host PATH with each directory inside the root in its DOS form; relative entries count from
// the working directory, and directories outside the root or missing are left out.
std::string GetEnvironment(std::string_view name) {
  std::string key = AsciiUpper(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return "";
  if (key != "PATH") return value;
  std::string list;
  for (const std::string& entry : dos::SplitOn(value, ':')) {
    std::string directory = entry.empty() ? "." : entry;
    char buffer[PATH_MAX];
    if (::realpath(directory.c_str(), buffer) == nullptr) continue;
    std::optional<std::vector<std::string>> parts = dos::DosPartsOfHost(buffer);
    if (!parts) continue;
    list += (list.empty() ? "" : ";") + dos::DosPath('C', *parts);
  }
  return list;
}

namespace {

bool ExistingFile(std::string_view name) {
  dos::Location where = dos::Locate(name);
  struct stat info {};
  return where.error == 0 && !where.host.empty() && dos::StatInRoot(where.host, info) &&
         !S_ISDIR(info.st_mode);
}

}  // namespace

std::string SearchFile(std::string_view name, std::string_view directoryList) {
  if (name.find_first_not_of(' ') == std::string_view::npos) return "";
  if (ExistingFile(name)) return ExpandPath(name);
  for (const std::string& directory : dos::SplitOn(directoryList, ';')) {
    if (directory.empty()) continue;
    std::string candidate = directory;
    if (candidate.back() != '\\' && candidate.back() != ':' && candidate.back() != '/')
      candidate += '\\';
    candidate += name;
    if (ExistingFile(candidate)) return ExpandPath(candidate);
  }
  return "";
}

int ArgumentCount() {
  return static_cast<int>(CurrentConfig().arguments.size());
}

std::string Argument(int n) {
  const std::vector<std::string>& arguments = CurrentConfig().arguments;
  if (n < 1 || n > static_cast<int>(arguments.size())) return "";
  return arguments[static_cast<std::size_t>(n - 1)];
}

}  // namespace veldor::pc
