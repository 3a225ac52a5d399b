// veldor-convert's conversion of one story: the same conversion job and rules as the interactive
// program, without any dialog, the output written as a new version put in place only when whole.
#include "story.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "files/files.h"
#include "platform/host_services.h"
#include "platform/platform.h"
#include "rules/rules.h"

namespace veldor::convert {
namespace {

constexpr std::uint16_t BatchBufferSize = 65535;

// The DOS result code of the last reported failure, taken by the reporter below in place of the
// error box.
std::uint8_t LastDosError = 0;
void RecordDosError(std::uint8_t code) {
  LastDosError = code;
}

// True when a file (no directory) of the name exists. Only its status is read, so neither its
// access rights nor its kind (a device, a pipe) matter. A file the batch's listing of the
// directory holds is looked at, since another program may have removed it since.
bool OutputExists(const Task& task) {
  pc::DosFile output;
  AssignOutput(output, task);
  pc::FileKind kind = pc::KindOf(output);
  if (kind == pc::FileKind::Regular) return pc::StampOf(output).has_value();
  return kind != pc::FileKind::None && kind != pc::FileKind::Directory;
}

std::string ExistingText(const Task& task) {
  return "output " + task.outputName + " already exists (use --force to replace it)";
}

std::string LastPartOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The directory part of a host name, through its last "/"; empty for a bare name.
std::string DirectoryOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The host name of an input's output, beside it: for an 8.3 name the name a DOS create gives its
// .OUT (lower case), for any other its own name with the extension (from the last dot on)
// replaced by ".out".
std::string OutputPartFor(const std::string& inputPart) {
  if (pc::Is83Name(inputPart)) {
    std::string lower = pc::AsciiLower(inputPart);
    return lower.substr(0, lower.find('.')) + ".out";
  }
  std::size_t dot = inputPart.rfind('.');
  if (dot == std::string::npos || dot == 0) return inputPart + ".out";
  return inputPart.substr(0, dot) + ".out";
}

// Why the new version of a task's output could not be made or put in place.
void OutputFailure(const Task& task, std::uint16_t result, StoryResult& story) {
  if (result == pc::dos_error::FileExists) {
    story.subject = task.input;
    story.text = ExistingText(task);
  } else {
    story.subject = task.outputName;
    story.text = ErrorText(result);
    story.outputFault = true;
  }
}

}  // namespace

// The conversion job, counting the bytes it reads and produces, and reading the story through
// the decoder of its encoding where it has one. One job converts story after story, so its
// buffers are taken from the heap once.
class CountingJob final : public CopyFilter {
 public:
  CountingJob(const SetupCodes& codes, const String255& header, AsciiDecoder* decoder,
              Encoding encoding)
      : CopyFilter(BatchBufferSize, codes, header), decoder_(decoder), encoding_(encoding) {
    if (decoder_ != nullptr) raw_.resize(RawBlock);
  }

  // Once the decoder has failed the story ends: what is left is taken and nothing more written.
  void Convert() override {
    if (failed_) {
      InPos = InCount;
      OutPos = 0;
      OutputHeld = false;
      return;
    }
    CopyFilter::Convert();
    bytesOut += OutPos;
  }

  void ReadInput(std::uint8_t* into, std::uint16_t room, std::uint32_t* got) override {
    if (decoder_ == nullptr) {
      std::uint8_t before = LastDosError;
      CopyFilter::ReadInput(into, room, got);
      if (LastDosError != before) readFailed = true;
      bytesIn += *got;
    } else {
      *got = static_cast<std::uint32_t>(Decoded(into, room));
    }
  }

  // Ready for the next story: the rules start afresh (heading first), the counts at zero.
  void Restart() {
    Rules = TextRules{};
    bytesIn = 0;
    bytesOut = 0;
    invalid.clear();
    readFailed = false;
    rawAt_ = 0;
    rawCount_ = 0;
    rawEnded_ = false;
    failed_ = false;
    if (decoder_ != nullptr) decoder_->Start();
  }

  std::uint64_t bytesIn = 0, bytesOut = 0;
  std::string invalid;      // why the story is not valid text in its encoding; empty when it is
  bool readFailed = false;  // the failure recorded came from reading the story

 private:
  static constexpr std::uint32_t RawBlock = 65536;

  // Fills `room` bytes of decoded text, fewer only at the end of the story or on a failure: a
  // read error, recorded as the job's are, or text that is not valid, in `invalid`. The decoder
  // writes straight into the job's buffer.
  std::size_t Decoded(std::uint8_t* into, std::size_t room) {
    std::size_t put = 0;
    while (put < room && !failed_) {
      if (rawAt_ == rawCount_ && !decoder_->Holding()) {
        if (rawEnded_) break;
        std::uint32_t got = 0;
        pc::ReadBlock(InputFile, raw_.data(), RawBlock, &got);
        if (std::uint16_t read = pc::TakeIoResult(); read != 0) {
          LastDosError = static_cast<std::uint8_t>(read);
          readFailed = true;
          failed_ = true;
          break;
        }
        bytesIn += got;
        rawEnded_ = got < RawBlock;
        rawAt_ = 0;
        rawCount_ = got;
      }
      AsciiDecoder::Step step;
      const bool valid = decoder_->Decode(raw_.data() + rawAt_, rawCount_ - rawAt_, rawEnded_,
                                          reinterpret_cast<char*>(into + put), room - put, step);
      rawAt_ += step.taken;
      put += step.put;
      if (!valid) {
        invalid = std::string("not valid ") + EncodingName(encoding_) + " at byte offset " +
                  std::to_string(decoder_->InvalidAt());
        failed_ = true;
      }
    }
    return put;
  }

  AsciiDecoder* decoder_;
  Encoding encoding_;
  std::vector<char> raw_;
  std::size_t rawAt_ = 0, rawCount_ = 0;  // the last block read, taken up to rawAt_
  bool rawEnded_ = false, failed_ = false;
};

StoryConverter::StoryConverter() = default;
StoryConverter::~StoryConverter() = default;

StoryResult Refusal(const std::string& input, const std::string& text) {
  StoryResult refusal;
  refusal.input = input;
  refusal.subject = input;
  refusal.text = text;
  return refusal;
}

void AssignInput(pc::DosFile& file, const Task& task) {
  if (task.inputIsHost)
    pc::AssignHostFile(file, task.input);
  else
    pc::AssignFile(file, task.input);
}

namespace {

// A name as the user typed it is a host name where it names a file; else the DOS name where
// that names one (another case, an alias, a DOS spelling, as veldor takes it); else the host
// name. True for the DOS name.
bool TypedAsDosName(const std::string& name) {
  pc::DosFile host, dos;
  pc::AssignHostFile(host, name);
  if (pc::KindOf(host) != pc::FileKind::None || name.size() > FileName::Capacity) return false;
  pc::AssignFile(dos, name);
  return pc::KindOf(dos) != pc::FileKind::None;
}

}  // namespace

void AssignOutput(pc::DosFile& file, const Task& task) {
  if (task.outputIsHost)
    pc::AssignHostFile(file, task.outputName);
  else
    pc::AssignFile(file, task.outputName);
}

bool HoldsNoDosCharacter(const std::string& name) {
  return name.find_first_of("\t\r\n*?") != std::string::npos;
}

std::string OffDriveReason(const std::string& name, const std::string& root,
                           const std::string& given) {
  std::vector<std::string> forms = {name};
  std::string working;
  if (name.empty() || name[0] != '/') {
    working = given.empty() ? pc::HostWorkingDirectory() : given;
    if (!working.empty()) forms.push_back(working + "/" + name);
  }
  std::string why;
  if (pc::NamesOnDriveC(forms, root, &why, working)) return "";
  return why;
}

bool OutputNameFor(const Options& options, const std::string& input, Task& task,
                   StoryResult& refusal, bool onDrive) {
  task.input = input;
  task.standardInput = false;
  if (HoldsNoDosCharacter(input)) {
    refusal =
        Refusal(input, "the name holds a tab, a line end, * or ?, which no DOS name can hold");
    return false;
  }
  if (std::string why = onDrive ? std::string() : OffDriveReason(input, options.driveRoot);
      !why.empty()) {
    refusal = Refusal(input, why);
    refusal.subject.clear();
    refusal.offDrive = true;
    return false;
  }
  task.inputIsHost = !TypedAsDosName(input);
  // The host name the input really has, from which its output's host name is formed.
  std::string inputHost = input;
  if (!task.inputIsHost) {
    pc::DosFile dos;
    AssignInput(dos, task);
    inputHost = pc::HostNameOf(dos);
  }
  const std::string inputPart = LastPartOf(inputHost);
  const bool plain = pc::Is83Name(inputPart);
  // Today's DOS output name, where there is one; it is kept only where it leads to exactly the
  // host name meant, so no DOS form can cut, move or merge an output.
  std::string dosName, hostName;
  bool typedDos = false;
  std::optional<OutputRules> rules;  // the prompt's rules for the input's name, where it has them
  if (!options.output.empty()) {
    hostName = options.output;
    typedDos = TypedAsDosName(options.output);
    if (typedDos || pc::Is83Name(LastPartOf(options.output)))
      dosName = pc::ExpandPath(options.output);
  } else {
    const std::string part = OutputPartFor(inputPart);
    std::string directory = DirectoryOf(inputHost);
    if (!options.outputDir.empty()) {
      directory = options.outputDir;
      if (directory.back() != '/') directory += '/';
    }
    hostName = directory + part;
    if (plain && input.size() <= FileName::Capacity) {
      rules = OutputRulesFor(FileName(input));
      dosName = rules->defaultName.str();
      if (!options.outputDir.empty()) {
        pc::SplitName parts = pc::SplitPath(rules->defaultName.view());
        std::string dir = pc::ExpandPath(options.outputDir);
        if (dir.empty() || dir.back() != '\\') dir += '\\';
        dosName = dir + parts.name + parts.extension;
      }
    }
  }
  task.outputIsHost = dosName.empty() || (!typedDos && !pc::DosNameLeadsTo(dosName, hostName));
  task.outputName = task.outputIsHost ? hostName : dosName;

  pc::DosFile in, out;
  AssignInput(in, task);
  AssignOutput(out, task);
  bool same = pc::SameFile(in, out);
  // The prompt's rule judges an output name beside the input, as the prompt offers it; in
  // another directory only the files themselves can be one.
  if (!task.outputIsHost && options.outputDir.empty() && input.size() <= FileName::Capacity) {
    if (!rules) rules = OutputRulesFor(FileName(input));
    same = same || SameAsInput(*rules, task.outputName);
  }
  if (same) {
    refusal = Refusal(input, "Output file must not be the same as input file");
    refusal.output = task.outputName;
    return false;
  }
  return true;
}

bool StoryConverter::Prepare(const Options& options, const SetupCodes& codes,
                             const String255& header) {
  options_ = &options;
  codes_ = codes;
  header_ = header;
  SetDosErrorReporter(RecordDosError);
  if (options.encoding == Encoding::Cp437) return true;
  std::string error;
  decoder_ = AsciiDecoder::Create(options.encoding, options.lenient,
                                  options.keepLoneLf ? LineEnds::CrOnly : LineEnds::CrOrLf, &error);
  if (!decoder_) WriteErrorLine(error);
  return decoder_ != nullptr;
}

StoryResult StoryConverter::Convert(const Task& task, pc::DosFile* aside) {
  const Options& options = *options_;
  const std::string& input = task.input;
  bool standard = task.standardInput;
  StoryResult result;
  result.input = input;
  result.output = standard ? std::string("-") : task.outputName;
  auto failure = [&](const std::string& subject, const std::string& text) {
    result.subject = subject;
    result.text = text;
    return result;
  };
  if (standard) {
    pc::AttachStandardFile(InputFile, 0);
    pc::AttachStandardFile(OutputFile, 1);
  } else {
    AssignInput(InputFile, task);
    // A hot folder's story was a regular file when it was handed out; one put in its place since
    // (a FIFO, a device) must not hold the watcher for ever. A batch reads what it is given, as
    // cat does.
    const pc::Access access = options.watch.empty() ? pc::Access::Read : pc::Access::ReadRegular;
    pc::OpenFile(InputFile, 1, access);
    std::uint16_t opened = pc::TakeIoResult();
    if (opened == pc::dos_error::FileNotFound || opened == pc::dos_error::PathNotFound) {
      // A story of a list read as it comes may have arrived after its directory was listed.
      pc::ForgetKeptListings();
      pc::OpenFile(InputFile, 1, access);
      opened = pc::TakeIoResult();
    }
    if (opened != 0) return failure(input, ErrorText(opened));
    // From here on a refusal closes the input again, so the next file finds InputFile closed.
    auto closeInput = [] {
      pc::CloseFile(InputFile);
      pc::TakeIoResult();
    };
    // The commit checks again; this saves converting a story whose output would be refused.
    if (!options.force && OutputExists(task)) {
      closeInput();
      return failure(input, ExistingText(task));
    }
    AssignOutput(OutputFile, task);
    pc::CreateReplacement(OutputFile, 1,
                          options.force ? pc::Replace::Always : pc::Replace::OnlyIfAbsent);
    if (std::uint16_t created = pc::TakeIoResult(); created != 0) {
      closeInput();
      OutputFailure(task, created, result);
      return result;
    }
    if (!task.story.empty()) pc::TagNewVersion(OutputFile, task.story);
  }

  LastDosError = 0;
  StatusCode = StatusOk;
  if (!job_) {
    job_ = std::make_unique<CountingJob>(codes_, header_, decoder_.get(), options.encoding);
    if (StatusCode == StatusNoMemory) job_.reset();
  }
  const bool ran = job_ != nullptr;
  std::string invalid;
  bool readFailed = false;
  if (ran) {
    job_->Restart();
    job_->Run();
    result.bytesIn = job_->bytesIn;
    result.bytesOut = job_->bytesOut;
    invalid = job_->invalid;
    readFailed = job_->readFailed;
    job_->CloseFiles();  // reporting a failed close; the new version stays aside
  } else {
    // Without the buffers the files are closed as the job's destructor would close them.
    pc::CloseFile(OutputFile);
    pc::TakeIoResult();
    pc::CloseFile(InputFile);
    pc::TakeIoResult();
  }
  bool whole = ran && LastDosError == 0 && invalid.empty();
  if (!standard) {
    if (whole && aside != nullptr) {
      // Put in place by the caller, with the others of its group.
      *aside = OutputFile;
      OutputFile.replacement = 0;
    } else if (whole) {
      // A hot folder moves the story away once its output is in place, so the output is on the
      // disk first; a batch leaves every story where it is and pays no flush per story.
      pc::CommitFile(OutputFile, !options.watch.empty());
      if (std::uint16_t committed = pc::TakeIoResult(); committed != 0) {
        OutputFailure(task, committed, result);
        return result;
      }
    } else {
      pc::DiscardFile(OutputFile);
      pc::TakeIoResult();
    }
  }
  if (!ran) return failure(input, "not enough memory for the conversion buffers");
  if (!invalid.empty()) return failure(input, invalid);
  if (LastDosError != 0) {
    // A write or a close of the output failed: the machine's fault, not the story's.
    result.outputFault = !readFailed;
    return failure(input, ErrorText(LastDosError));
  }
  result.converted = true;
  return result;
}

void StoryConverter::Placed(const Task& task, std::uint16_t committed, StoryResult& result) {
  if (committed == 0) return;
  result.converted = false;
  OutputFailure(task, committed, result);
}

}  // namespace veldor::convert
