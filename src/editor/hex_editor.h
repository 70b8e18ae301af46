#pragma once
// The hex editor over the data buffer: pages of 16 rows of 16 bytes, each row with its
// address, the bytes as hexadecimal pairs and as characters.

#include <cstdint>

#include "editor/editor_work.h"

namespace r5x {

// Data-window columns of the first digit of bytes 0 and 7, 8 and 15 of a row.
constexpr int kFirstByteColumn = 8;
constexpr int kMidLeftColumn = 29;   // byte 7
constexpr int kMidRightColumn = 34;  // byte 8
constexpr int kLastByteColumn = 55;
constexpr int kRowsPerPage = 16;
constexpr int kPageBytes = 256;
// The last page that still has 16 full rows inside the buffer.
constexpr int kLastPageStart = kBufferTop + 1 - kPageBytes;

// Where the editor stands: the page drawn and the cursor in the data window.
struct EditorCursor {
  uint16_t pageEnd = kPageBytes;  // the address after the page's last byte
  int column = kFirstByteColumn;  // first digit of a byte's pair
  int row = 1;                    // 1..16
  uint16_t pageStart() const { return static_cast<uint16_t>(pageEnd - kPageBytes); }
};

// The Edit item (bar item 3); leaves barStep unchanged. Expects the text window at
// screen columns 2..80, rows 5..24.
void HexEditor(const EditorWork& work, int16_t& barStep);

// The page the editor opens on for an EditorStart: page 0 for anything below 256,
// otherwise the multiple of 16 at or below its low 16 bits, at most 0x1F00, so every
// page has 16 full rows inside the buffer. Every page shown later keeps to the same
// bounds.
uint16_t PageStartFor(int32_t requested);

// Draws up to 16 rows from the cursor (the caller puts it at (1, 1) of the data window)
// starting at `page`; on return `page` holds the page end. Rows past 0x1FFF show "--".
void DrawEditorPage(const EditorWork& work, uint16_t& page);

// Takes the typed character and, when it is a hexadecimal digit, reads the second digit
// and stores the byte under the cursor, moving the cursor on. `ch` becomes 27 when the
// user pressed Esc (the byte is then left as it was).
void EditByte(const EditorWork& work, EditorCursor& cursor, uint8_t& ch);

// Data-window column of the first digit of byte n (0..15) of a row.
constexpr int ByteColumn(int n) { return n < 8 ? 8 + 3 * n : 10 + 3 * n; }
// Buffer address of the byte under the cursor (always within the buffer).
uint16_t CursorAddress(const EditorCursor& cursor);

}  // namespace r5x
