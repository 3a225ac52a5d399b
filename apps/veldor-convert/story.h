// veldor-convert's conversion of one story: the output it gets, the conversion job (or, for an
// input encoding, the decoded text through the same rules), and the new version of the output
// put in place only when whole.
#pragma once

#include <memory>
#include <string>

#include "conversion/conversion.h"
#include "decode.h"
#include "options.h"
#include "report.h"

namespace veldor::convert {

// One input of the run and the output it gets. Inputs are host names, as the host spells them.
// An output is a DOS name where today's DOS name leads to exactly the file meant (an 8.3 input,
// an --output of an 8.3 name), so such outputs keep the names they always had; any other output
// is a host name, never cut.
struct Task {
  std::string input;           // as named
  bool inputIsHost = true;     // input is a host name; else a DOS name (an alias, another case)
  bool standardInput = false;  // "-" on the command line: standard input to standard output
  std::string outputName;      // as reported: the DOS name, or the host name as formed
  bool outputIsHost = false;   // outputName is a host name
  std::string story;           // a hot folder's story, which its output is tagged with
};

// Binds the task's input and output to file variables (a host name, or a DOS name).
void AssignInput(pc::DosFile& file, const Task& task);
void AssignOutput(pc::DosFile& file, const Task& task);

// The output of one input, in `task`: beside it (or in --output-dir, or --output), its own
// host name with the extension replaced by ".out", or for an 8.3 name today's DOS output name.
// False, with the refusal in `refusal`, when the input's name is unusable (off drive C:, or
// holding a character no DOS name can hold; `refusal.offDrive` tells the first) or the output
// would be the input: by the prompt's text test, or because both names lead to one file.
// `onDrive`: the caller has already found the name on drive C: (the command line's names are
// checked before the run starts), so it is not checked again.
bool OutputNameFor(const Options& options, const std::string& input, Task& task,
                   StoryResult& refusal, bool onDrive = false);

// The characters no DOS name can hold, which a name of the batch is refused for.
bool HoldsNoDosCharacter(const std::string& name);
// Why a name lies off drive C: (veldor's own words), or empty when it lies on it. `root` is the
// root setting; a relative name is also checked in its absolute form, so ".." cannot climb out.
// `working`: the host's working directory where the caller has read it; empty, it is read.
std::string OffDriveReason(const std::string& name, const std::string& root,
                           const std::string& working = {});

// A refusal of `input` for the reason `text`.
StoryResult Refusal(const std::string& input, const std::string& text);

class CountingJob;

class StoryConverter {
 public:
  StoryConverter();
  ~StoryConverter();
  StoryConverter(const StoryConverter&) = delete;
  StoryConverter& operator=(const StoryConverter&) = delete;

  // Takes the run's codes and header, and the decoder of its input encoding. False, with the
  // message written, when ICU cannot provide the decoder.
  bool Prepare(const Options& options, const SetupCodes& codes, const String255& header);

  // Converts one story. The input (and the settings file) are only read. An output file is
  // written as a new version beside it and put in its place only once the whole story, its end
  // marker and the close have gone well; any failure removes the new version and leaves what was
  // there before. Without --force the new version never replaces a file, not even one that
  // appeared while the story was being converted.
  // With `aside`, a whole new version is not put in place but handed over closed in `*aside`
  // (the result tells of it as converted): the caller commits it, and tells Placed how it went.
  StoryResult Convert(const Task& task, pc::DosFile* aside = nullptr);
  // The result of a story converted aside, once its version's commit gave `committed`.
  static void Placed(const Task& task, std::uint16_t committed, StoryResult& result);

 private:
  const Options* options_ = nullptr;
  SetupCodes codes_;
  String255 header_;
  std::unique_ptr<AsciiDecoder> decoder_;
  std::unique_ptr<CountingJob> job_;  // made at the first story, kept for the others
};

}  // namespace veldor::convert
