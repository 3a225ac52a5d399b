// veldor-convert's account of each story: message lines and the JSON Lines report, written with
// nlohmann's JSON library so that every name and message is escaped as JSON wants.
#include "report.h"

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "files/files.h"

namespace veldor::convert {

std::string StoryFile(const pc::FileStamp& stamp) {
  return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}

std::string StoryVersion(const pc::FileStamp& stamp) {
  std::string nanoseconds = std::to_string(stamp.changedNanoseconds);
  nanoseconds.insert(0, 9 - std::min<std::size_t>(9, nanoseconds.size()), '0');
  return StoryFile(stamp) + ":" + std::to_string(stamp.size) + ":" +
         std::to_string(stamp.changedSeconds) + "." + nanoseconds;
}

std::string ErrorText(std::uint16_t result) {
  if (result == pc::dos_error::SharingViolation) return "Sharing violation";
  if (result == pc::dos_error::FileExists) return "File exists";
  return std::string(DosErrorText(static_cast<std::uint8_t>(result)));
}

namespace {
bool progressShown = false;
}  // namespace

void ShowingProgressLine(bool shown) {
  progressShown = shown;
}

void WriteErrorLine(const std::string& text) {
  std::string line = progressShown ? "\r" + std::string(ProgressWidth, ' ') + "\r" : "";
  line += std::string(Program) + ": " + pc::Printable(text) + "\n";
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

namespace {

// How every line of the JSON report begins.
constexpr std::string_view ReportStart = "{\"input\":";

// True when an existing file may give way to the report: it is empty or holds a report already.
// Anything else (a story, a list of names, the settings file, given by mistake) is kept.
bool MayReplace(const std::string& name) {
  pc::DosFile existing;
  pc::AssignHostFile(existing, name);
  pc::OpenFile(existing, 1, pc::Access::Read);
  if (pc::TakeIoResult() != 0) return true;  // not a file that can be read: the create decides
  char start[ReportStart.size()] = {};
  std::uint32_t got = 0;
  pc::ReadBlock(existing, start, sizeof start, &got);
  pc::CloseFile(existing);
  pc::TakeIoResult();
  return got == 0 || std::string_view(start, got) == ReportStart;
}

}  // namespace

int HandleNamed(const std::string& name) {
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.size() > prefix.size() + 6)
      continue;
    int handle = 0;
    for (char c : name.substr(prefix.size())) {
      if (c < '0' || c > '9') return -1;
      handle = handle * 10 + (c - '0');
    }
    return handle;
  }
  return -1;
}

// The version a report line tells of, found without reading the line as JSON: the text of its
// "version" member, which holds only digits, colons and a dot. A name cannot hold the member's
// start, as every quote in a JSON text is written \". Empty when the line has none.
std::string_view VersionIn(std::string_view line) {
  constexpr std::string_view Member = "\"version\":\"";
  std::size_t at = line.find(Member);
  if (at == std::string_view::npos) return {};
  at += Member.size();
  std::size_t end = line.find('"', at);
  return end == std::string_view::npos ? std::string_view{} : line.substr(at, end - at);
}

// Reads a hot folder's report file line by line, left open at its end for the lines to come: the
// versions of the stories of `present` that its lines tell of as converted, and of those they
// tell of as failed. Only those are kept, never the text, and a line of another file is not even
// read as JSON. A last line cut short (by a kill) is ended, so the next line starts on a line of
// its own.
bool ReadEarlierReport(pc::DosFile& file, const std::set<std::string>& present,
                       std::set<std::string>& converted, std::set<std::string>& failed) {
  std::string line, block(65536, '\0');
  auto take = [&] {
    const std::string_view version = VersionIn(line);
    const std::size_t fileEnd = version.find(':', version.find(':') + 1);
    if (version.empty() || present.count(std::string(version.substr(0, fileEnd))) == 0) {
      line.clear();
      return;
    }
    nlohmann::json told = nlohmann::json::parse(line, nullptr, false);
    line.clear();
    if (!told.is_object() || !told.contains("version") || !told["version"].is_string()) return;
    std::string status = told.value("status", "");
    if (status == "converted") converted.insert(told["version"].get<std::string>());
    if (status == "failed") failed.insert(told["version"].get<std::string>());
  };
  char last = '\n';
  for (;;) {
    std::uint32_t got = 0;
    pc::ReadBlock(file, block.data(), static_cast<std::uint32_t>(block.size()), &got);
    if (pc::TakeIoResult() != 0) return false;
    if (got == 0) break;
    const std::string_view read(block.data(), got);
    last = read.back();
    for (std::size_t at = 0; at < got;) {
      std::size_t end = std::min(read.find('\n', at), read.size());
      line.append(read, at, end - at);
      if (end < got) take();
      at = end + 1;
    }
  }
  if (last != '\n') {
    take();
    pc::WriteBlock(file, "\n", 1);
    if (pc::TakeIoResult() != 0) return false;
  }
  return true;
}

bool Report::Open(const Options& options) {
  json_ = options.jsonReport;
  if (!json_) return true;
  const std::string& name = options.reportFile;
  if (name.empty()) {
    pc::AttachStandardFile(file_, 1);
  } else if (int handle = ReportHandle(name); handle >= 0) {
    pc::AttachStandardFile(file_, handle);
  } else {
    pc::AssignHostFile(file_, name);
    pc::FileKind kind = pc::KindOf(file_);
    if (kind == pc::FileKind::Other) {
      // A FIFO, a terminal or a device: written as a stream, never read or cut.
      pc::OpenFile(file_, 1, pc::Access::Write);
    } else {
      const bool exists = kind == pc::FileKind::Regular;
      if (exists && !MayReplace(name)) {
        WriteErrorLine(name + ": not replaced by the report: it holds no report");
        return false;
      }
      if (!options.watch.empty() && exists) {
        // A hot folder's report tells of every story across its restarts: its earlier lines are
        // read once the watched directory is listed (ReadEarlier).
        pc::OpenFile(file_, 1, pc::Access::ReadWrite);
        if (std::uint16_t opened = pc::TakeIoResult(); opened != 0) {
          WriteErrorLine(name + ": " + ErrorText(opened));
          return false;
        }
        unread_ = true;
        reportName_ = name;
      } else {
        pc::CreateFile(file_, 1);
      }
      kept_ = !options.watch.empty();
    }
  }
  if (std::uint16_t result = pc::TakeIoResult(); result != 0) {
    WriteErrorLine((options.reportFile.empty() ? std::string("-") : options.reportFile) + ": " +
                   ErrorText(result));
    return false;
  }
  return true;
}

bool Report::ReadEarlier(const std::set<std::string>& present) {
  if (!unread_) return true;
  unread_ = false;
  if (ReadEarlierReport(file_, present, converted_, failed_)) return true;
  // Lines written now could land over earlier ones: none is.
  WriteErrorLine(reportName_ + ": the earlier report could not be read");
  unreadable_ = true;
  intact_ = false;
  return false;
}

Report::~Report() {
  if (file_.isOpen()) {
    pc::CloseFile(file_);
    pc::TakeIoResult();
  }
}

bool Report::Add(const StoryResult& result, bool everyStory) {
  auto tell = [&] {
    if (!result.converted) {
      WriteErrorLine(result.Message() +
                     (result.movedTo.empty() ? "" : "; moved to " + result.movedTo));
    } else if (everyStory && !json_) {
      WriteErrorLine(result.input + ": converted to " + result.output +
                     (result.before ? " before" : "") +
                     (result.movedTo.empty() ? "" : "; moved to " + result.movedTo));
    }
  };
  if (!everyStory) tell();
  if (json_ && !AddLine(result, everyStory)) return false;
  if (everyStory) tell();
  return true;
}

bool Report::AddLine(const StoryResult& result, bool everyStory) {
  // The earlier lines are passed over before the first one is added, whatever is kept of them.
  if (unread_) ReadEarlier({});
  if (unreadable_) return true;  // no line is added at all, as the start said
  using Json = nlohmann::ordered_json;
  // A text, or null where there is none.
  auto textOrNull = [](const std::string& text) { return text.empty() ? Json() : Json(text); };
  Json line;
  line["input"] = result.input;
  line["output"] = textOrNull(result.output);
  line["status"] = result.before ? "converted_before" : result.converted ? "converted" : "failed";
  line["bytes_in"] = result.bytesIn;
  line["bytes_out"] = result.bytesOut;
  line["message"] = textOrNull(result.converted ? std::string() : result.Message());
  if (everyStory) line["moved_to"] = textOrNull(result.movedTo);
  if (!result.version.empty()) line["version"] = result.version;
  // Names are the host's bytes; any that are not UTF-8 are shown as U+FFFD.
  std::string text = (cut_ ? "\n" : "") +
                     line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::uint32_t put = 0;
  pc::WriteBlock(file_, text.data(), static_cast<std::uint32_t>(text.size()), &put);
  if (pc::TakeIoResult() == 0 && put == text.size()) {
    cut_ = false;
    return true;
  }
  intact_ = false;
  if (!everyStory) {
    if (!told_) WriteErrorLine("the report could not be written in full");
    told_ = true;
    return false;
  }
  // A hot folder writes its line again later: the part written now is taken back, so the file
  // holds whole lines only.
  if (put != 0) {
    const std::int64_t size = pc::FileSize(file_);
    bool takenBack = pc::TakeIoResult() == 0 && size >= put;
    if (takenBack) pc::TruncateFile(file_, size - put);
    takenBack = pc::TakeIoResult() == 0 && takenBack;
    cut_ = !takenBack;
  }
  return false;
}

}  // namespace veldor::convert
