/*
 * Runs the keyboard-driven file selector. RunSelector alternates DrawSelector with SelectorKey.
 * DrawSelector paints the banner, the visible slice of EntryTable and any notice, and recomputes
 * LastRow and LargestOffset. SelectorKey moves HighlightRow and ScrollOffset within those bounds
 * or sets LeaveCode. The entry under the bar is EntryTable[ScrollOffset + HighlightRow], and each
 * key is judged against the bounds of the previous draw.
 */
#include "selector/selector.h"

#include "selector/listing.h"
#include "textscreen/textscreen.h"

namespace quandor {

uint8_t VisibleRows = 22;
uint8_t HighlightRow = 0;
uint16_t ScrollOffset = 0;
uint8_t LeaveCode = 0;
std::string SelectorNotice;  // owned here; set by the shell

namespace {

int LastRow = -1;       // recomputed by DrawSelector
int LargestOffset = 0;  // recomputed by DrawSelector

// The values of LeaveCode.
constexpr uint8_t kLeaveChosen = 13;
constexpr uint8_t kLeaveEscape = 27;

constexpr uint8_t kBannerAttr = 0x0F;
constexpr uint8_t kDirectoryAttr = 0x08;
constexpr uint8_t kSongAttr = 0x07;
constexpr uint8_t kDirectoryBarAttr = 0x1C;
constexpr uint8_t kSongBarAttr = 0x9C;
constexpr uint8_t kNoticeAttr = 0x0C;  // light red on black
constexpr int kNoticeRow = 49;

// 80 CP437 characters: blocks 219, then shades 178, 177, 176 at the right end.
const std::string kBanner = "\xDB\xDB Orlen v0.1b b20021206" + std::string(46, ' ') +
                            "\xDB\xDB\xDB\xDB\xB2\xB2\xB2\xB1\xB1\xB0";

int Highlighted() {
  return ScrollOffset + HighlightRow;
}

bool HighlightListed() {
  return Highlighted() < EntryCount;
}

// A directory is entered and re-listed with the bar back on its first entry, and the selector
// keeps running. Any other entry sets LeaveCode, so RunSelector's loop ends with that entry still
// highlighted.
void OpenHighlighted() {
  const dirrec& entry = EntryTable[Highlighted()];
  if (!entry.isdir) {
    LeaveCode = kLeaveChosen;
    return;
  }
  ChangeDirectory(entry.name);
  ReadListing();
  HighlightRow = 0;
  ScrollOffset = 0;
}

// Both branches put the bar on entry EntryCount - 1 - DriveCount, scrolling only when that entry
// lies beyond the screen. Example: 60 entries, 47 rows, 3 drives: LargestOffset 13 exceeds 3, so
// ScrollOffset becomes 10 and HighlightRow 46, which is entry 56.
void GoToEnd() {
  // With nothing before the drive entries there is no target; the highlight stays put.
  if (EntryCount <= DriveCount) return;
  if (DriveCount < LargestOffset) {
    ScrollOffset = static_cast<uint16_t>(LargestOffset - DriveCount);
    HighlightRow = static_cast<uint8_t>(LastRow);
  } else {
    ScrollOffset = 0;
    HighlightRow = static_cast<uint8_t>(LastRow + LargestOffset - DriveCount);
  }
}

}  // namespace

bool RunSelector(std::string& result) {
  // Cleared so a leave code from an earlier run does not end this one before the first draw.
  LeaveCode = 0;
  SetWindowTitle("Quandor");
  ClearScreen();
  while (LeaveCode != kLeaveChosen && LeaveCode != kLeaveEscape) {
    DrawSelector();
    RefreshScreen();
    // Nothing on this screen changes without an event, so sleep until one comes.
    if (!WaitKey()) continue;
    SelectorNotice.clear();
    SelectorKey(LastKey());
  }
  // With an empty listing, or the bar past its end, the result is the empty string.
  result = HighlightListed() ? EntryTable[Highlighted()].name : std::string();
  return LeaveCode != kLeaveEscape;
}

void DrawSelector() {
  ClearScreen();
  TextAttr = kBannerAttr;
  WriteLine(kBanner);
  TextAttr = kDirectoryAttr;
  // Example: 5 entries give LastRow 4 and LargestOffset 0. 60 entries on 47 rows give LastRow 46
  // and LargestOffset 13. An empty listing gives LastRow -1, and no entry is drawn.
  if (VisibleRows > EntryCount) {
    LastRow = EntryCount - 1;
    LargestOffset = 0;
  } else {
    LastRow = VisibleRows - 1;
    LargestOffset = EntryCount - VisibleRows;
  }
  for (int r = 0; r <= LastRow; ++r) {
    const dirrec& entry = EntryTable[ScrollOffset + r];
    DrawEntry(r + 2, entry.label, entry.isdir);
  }
  if (!SelectorNotice.empty()) {
    const uint8_t attr = TextAttr;
    TextAttr = kNoticeAttr;
    WriteAt(0, kNoticeRow, SelectorNotice.substr(0, 80));
    TextAttr = attr;
  }
}

void DrawEntry(int row, const std::string& label, uint8_t isdir) {
  TextAttr = isdir ? kDirectoryAttr : kSongAttr;
  // The highlighted row is first cleared to its end in the bar colour, so the bar spans the whole
  // line and not just the label.
  if (row == HighlightRow + 2) {
    TextAttr = isdir ? kDirectoryBarAttr : kSongBarAttr;
    SetCursor(0, static_cast<uint8_t>(row));
    ClearToEol();
  }
  // Centres the label around column 39: a 10-character label starts at column 34.
  SetCursor(static_cast<uint8_t>(39 - static_cast<int>(label.size()) / 2),
            static_cast<uint8_t>(row));
  WriteLine(label);
  TextAttr = kSongAttr;
}

void SelectorKey(KeyPress press) {
  switch (press.key) {
    case Key::Return:
      if (press.modifiers & kKeyAlt) {
        SetScreenMode(true);
      } else if (HighlightListed()) {
        OpenHighlighted();
      }
      break;
    case Key::Escape:
      LeaveCode = kLeaveEscape;
      break;
    case Key::Up:
      if (HighlightRow > 0) {
        --HighlightRow;
      } else if (ScrollOffset > 0) {
        --ScrollOffset;
      }
      break;
    case Key::Down:
      if (HighlightRow < LastRow) {
        ++HighlightRow;
      } else if (ScrollOffset < LargestOffset) {
        ++ScrollOffset;
      }
      break;
    case Key::Home:
      HighlightRow = 0;
      ScrollOffset = 0;
      break;
    case Key::End:
      GoToEnd();
      break;
    case Key::PageUp:
      // Moves the bar 12 rows when it can, otherwise scrolls 12 entries; when neither fits, the
      // key does nothing. Example: the bar on row 5 with ScrollOffset 30 scrolls the list to 18.
      if (HighlightRow > 11) {
        HighlightRow -= 12;
      } else if (ScrollOffset > 11) {
        ScrollOffset -= 12;
      }
      break;
    case Key::PageDown:
      if (HighlightRow < LastRow - 12) {
        HighlightRow += 12;
      } else if (ScrollOffset < LargestOffset - 12) {
        ScrollOffset += 12;
      }
      break;
    default:
      break;
  }
}

int SelectorLastRow() {
  return LastRow;
}
int SelectorLargestOffset() {
  return LargestOffset;
}

void ResetSelectorScreen() {
  VisibleRows = 22;
  HighlightRow = 0;
  ScrollOffset = 0;
  LeaveCode = 0;
  SelectorNotice.clear();
  LastRow = -1;
  LargestOffset = 0;
}

}  // namespace quandor
