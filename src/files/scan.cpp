// The directory list behind the file list window: the pattern, the static list of entries, the
// scan that fills it from the DOS directory search and the in-place sort by name, date or size.
#include <cstddef>
#include <utility>

#include "files/files.h"

namespace veldor {

std::array<FileEntry, FileListCapacity + 1> FileList;

namespace {

// Every attribute bit, so that hidden, system and directory entries are found with the files.
constexpr std::uint8_t AllEntries = 0x3F;

bool KeyLess(const FileEntry& a, const FileEntry& b) {
  switch (SortKey) {
    case 'D':
      return a.Time < b.Time;
    case 'S':
      return a.Size < b.Size;
    default:
      // Byte by byte as unsigned codes (the character traits of char compare that way); a name
      // that is the beginning of another is less.
      return a.Name.view() < b.Name.view();
  }
}

}  // namespace

void InitFileList() {
  SortKey = 'N';
  FileListCut = false;
}

void SetSortKey(char key) {
  SortKey = key;
}

// Turns a typed path into a full pattern: the full path, and "*.*" added to a directory.
void NormaliseMask() {
  FileMask = pc::ExpandPath(FileMask);
  std::uint8_t attributes = pc::GetAttributes(FileMask);
  if (attributes & pc::AttrDirectory) {
    std::string_view mask = FileMask;
    FileMask.append(!mask.empty() && mask.back() == '\\' ? "*.*" : "\\*.*");
  }
}

// Fills the list from the directory search. Names beginning with "." ("." and ".." among them)
// are left out. Past the list's capacity the search runs on without storing, so that DosResult
// still ends as the search ends and FileListCut tells that entries were left out.
void ScanDirectory() {
  FileCount = 0;
  FileListCut = false;
  pc::SearchRecord record;
  pc::FindFirst(FileMask, AllEntries, record);
  while (pc::DosResult == 0) {
    if (record.name.empty() || record.name[0] != '.') {
      if (FileCount < FileListCapacity) {
        ++FileCount;
        FileEntry& entry = FileList[static_cast<std::size_t>(FileCount)];
        entry.Name = record.name;
        entry.Time = record.time;
        entry.Size = record.size;
        entry.Attributes = record.attributes;
      } else {
        FileListCut = true;
      }
    }
    pc::FindNext(record);
  }
}

// Partition-exchange sort around the middle entry, ascending by SortKey. Entries with equal keys
// end up in the order these exchanges leave them, so the steps are kept exactly as they are.
void SortFileList(std::int16_t first, std::int16_t last) {
  int left = first, right = last;
  if (right < left) return;
  int i = left, j = right;
  const FileEntry pivot = FileList[static_cast<std::size_t>((left + right) / 2)];
  do {
    while (KeyLess(FileList[static_cast<std::size_t>(i)], pivot)) ++i;
    while (KeyLess(pivot, FileList[static_cast<std::size_t>(j)])) --j;
    if (i <= j) {
      std::swap(FileList[static_cast<std::size_t>(i)], FileList[static_cast<std::size_t>(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (left < j) SortFileList(static_cast<std::int16_t>(left), static_cast<std::int16_t>(j));
  if (i < right) SortFileList(static_cast<std::int16_t>(i), static_cast<std::int16_t>(right));
}

}  // namespace veldor
