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

// One input of the run and the output it gets.
struct Task {
  std::string input;
  FileName outputName;
};

// The output name of one input, by the rules of the output prompt. False, with the refusal in
// `refusal`, when the input's name is unusable or the output would be the input: by the prompt's
// text test, or because both names lead to one file (a name without extension, a relative or
// aliased spelling, a link).
bool OutputNameFor(const Options& options, const std::string& input, FileName& outputName,
                   StoryResult& refusal);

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
  StoryResult Convert(const Task& task);

 private:
  const Options* options_ = nullptr;
  SetupCodes codes_;
  String255 header_;
  std::unique_ptr<AsciiDecoder> decoder_;
  std::unique_ptr<CountingJob> job_;  // made at the first story, kept for the others
};

}  // namespace veldor::convert
