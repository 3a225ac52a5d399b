// Fuzz target for the conversion job: set-up codes, story header, buffer size and story all come
// from the input. The job runs through real files twice, at the fuzzed buffer size and at the
// largest one; the two outputs must be equal, and nothing of the story may be lost.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "conversion/conversion.h"
#include "platform/testing.h"

namespace {

// Drive C: of the machine: a fresh directory in memory-backed storage where there is one,
// removed at exit (the name is never destroyed, so the exit handler can still use it).
const std::string& Root() {
  static const std::string& root = *new std::string([] {
    std::string base = std::filesystem::is_directory("/dev/shm")
                           ? std::string("/dev/shm")
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/veldor-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] { std::filesystem::remove_all(Root()); });
    return pattern;
  }());
  return root;
}

void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// The host file that a DOS name of drive C:'s root stands for, whatever its case on the host.
std::string ReadHost(const std::string& dosName) {
  std::string path;
  for (const auto& entry : std::filesystem::directory_iterator(Root())) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == dosName) path = entry.path().string();
  }
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) std::abort();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Converts C:\IN.TXT into C:\OUT.TXT with a batch job and returns the output file.
std::string Convert(std::uint16_t bufferSize, const veldor::SetupCodes& codes,
                    const veldor::String255& header) {
  using namespace veldor;
  pc::ResetProgramGlobals();
  const std::uint32_t freeBefore = pc::MemAvail();
  pc::AssignFile(InputFile, "C:\\IN.TXT");
  pc::OpenFile(InputFile, 1);
  pc::AssignFile(OutputFile, "C:\\OUT.TXT");
  pc::CreateFile(OutputFile, 1);
  if (pc::TakeIoResult() != 0) std::abort();
  {
    CopyFilter job(bufferSize, codes, header);
    if (StatusCode != 0) std::abort();
    job.Run();
    if (StatusCode != 0) std::abort();
  }
  if (StatusCode != 0 || InputFile.isOpen() || OutputFile.isOpen()) std::abort();
  if (pc::MemAvail() != freeBefore) std::abort();  // both buffers given back
  return ReadHost("OUT.TXT");
}

bool Plain(std::uint8_t b) {
  return b >= 0x21 && b <= 0x7E && b != '"' && b != '#' && b != '-' && b != '=';
}

bool Control(std::uint8_t b) {
  return (b < 0x20 && b != 0x04 && b != 0x0D) || b >= 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veldor;
  static const bool started = [] {
    pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, Root());
    return true;
  }();
  (void)started;

  // Layout: buffer size (2 bytes), IndentSize, ParagraphMarker (length and 3 characters),
  // HeadingStartMarker (likewise), HeadingEndMarker, EndOfTextMarker, header length and
  // characters; the rest is the story.
  if (size < 14) return 0;
  const unsigned raw = data[0] | (data[1] << 8);
  // Mostly small blocks, so that stories cross many block ends; now and then a large one.
  const auto bufferSize = static_cast<std::uint16_t>(raw < 0x8000 ? 1 + raw % 1024 : raw);
  auto marker = [&](std::size_t at) {
    return std::string(reinterpret_cast<const char*>(data + at + 1), data[at] % 4);
  };
  SetupCodes codes;
  codes.IndentSize = data[2];
  codes.ParagraphMarker = marker(3);
  codes.HeadingStartMarker = marker(7);
  codes.HeadingEndMarker = data[11];
  codes.EndOfTextMarker = data[12];
  std::size_t at = 13;
  const std::size_t headerLength = std::min<std::size_t>(data[at++], size - 14);
  const std::string header(reinterpret_cast<const char*>(data + at), headerLength);
  at += headerLength;
  const std::string story(reinterpret_cast<const char*>(data + at), size - at);

  WriteHost(Root() + "/in.txt", story);
  const std::string small = Convert(bufferSize, codes, String255(header));
  const std::string large = Convert(65535, codes, String255(header));
  if (small != large) {
    std::fprintf(stderr, "output at %u-byte blocks differs from the output at 65535\n", bufferSize);
    std::abort();
  }

  std::string heading;
  if (!header.empty()) {
    heading = std::string(codes.HeadingStartMarker.view()) + header;
    heading += static_cast<char>(codes.HeadingEndMarker);
    heading.resize(std::min<std::size_t>(heading.size(), 255));
  }
  if (large.size() < heading.size() + 1 || large.compare(0, heading.size(), heading) != 0 ||
      static_cast<std::uint8_t>(large.back()) != codes.EndOfTextMarker) {
    std::abort();
  }
  const std::string body = large.substr(heading.size(), large.size() - heading.size() - 1);

  // A story of plain characters alone comes out whole.
  bool allPlain = true;
  for (unsigned char b : story) allPlain = allPlain && Plain(b);
  if (allPlain && body != story) std::abort();

  // The plain characters of any story come out in their order.
  std::size_t found = 0;
  for (unsigned char b : story) {
    if (!Plain(b)) continue;
    found = body.find(static_cast<char>(b), found);
    if (found == std::string::npos) std::abort();
    ++found;
  }

  // Each control byte or byte above 7Eh gives one '*', except an LF right after a CR, which
  // belongs to the line end.
  if (codes.ParagraphMarker.view().find('*') == std::string_view::npos) {
    std::size_t stars = 0;
    for (std::size_t i = 0; i < story.size(); ++i) {
      auto b = static_cast<unsigned char>(story[i]);
      if (b == '*' || Control(b)) ++stars;
      if (b == '\n' && i > 0 && story[i - 1] == '\r') --stars;
    }
    std::size_t written = 0;
    for (char c : body) written += c == '*';
    if (written != stars) std::abort();
  }
  return 0;
}
