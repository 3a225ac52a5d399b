// CopyFilter, the program's conversion job: its construction (the file prompts, the set-up codes
// with the question and the menu, then the story header, strictly in that order), and the
// conversion of each block by the byte rules under the job's own codes.
#include "conversion/conversion.h"

namespace veldor {

CopyFilter::CopyFilter() {
  // The FileFilter part has taken the buffers and asked for the files. Nothing here touches the
  // buffers or the files, so the steps below are safe also when memory was refused there.
  if (AbortFlag) return;
  Rules = TextRules{};
  Header.clear();
  SettingsName = DefaultSettingsName;
  LoadSettings();
  // Esc abandons the run; Enter on an empty field merely leaves the story without a heading.
  AbortFlag = !AskStoryHeader(Header);
}

CopyFilter::CopyFilter(std::uint16_t bufferSize, const SetupCodes& codes, const String255& header)
    : FileFilter(bufferSize), SetupCodes(codes) {
  Header = header;
}

void CopyFilter::Convert() {
  RuleBlock block;
  block.in = InBuffer;
  block.inCount = InCount;
  block.out = OutBuffer;
  block.size = BufferSize;
  block.inputEnded = InputEnded;
  Rules.Convert(block, Codes(), Header);
  InPos = block.inPos;
  OutPos = block.outPos;
  OutputHeld = block.outputHeld;
}

void CopyFilter::LoadSettings() {
  LoadSetupCodes(Codes(), Settings());
}

void CopyFilter::SaveSettings() {
  SaveSetupCodes(Codes(), Settings());
}

void CopyFilter::EditSetupCodes() {
  veldor::EditSetupCodes(Codes(), Settings());
}

}  // namespace veldor
