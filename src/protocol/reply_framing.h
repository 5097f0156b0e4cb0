#pragma once

// Reading the server extension's replies and rewriting parameter markers: the parts of the ZePQ
// layer that need no server. Every reader checks the reply against the framing it reads, so a
// short or inconsistent reply is a failed exchange and never an over-read.

#include <cstdint>
#include <string>

#include "driver/text/sql_lexer.h"
#include "hvquill_wire.h"

namespace quill::framing {

// The index-th (0-based) 4-byte integer of a reply, converted from network byte order. False
// when the reply is too short to hold it.
bool NetInt(const char* reply, int32_t length, int32_t index, int32_t* value);

// The reply of StmtExecute and StmtFetch: 2nd integer the row count, 3rd the size of the ready
// data. needReady: the caller reads the ready size (it must then be present and not negative).
// mayInline (StmtExecute only; StmtFetch's 4th integer says the cursor is exhausted): a 4th
// integer of 1 says the ready data follows the 16 bytes of integers in the same reply
// (inlineData), and the reply must then be exactly that long; a flag with 2 set says the rows
// block holds only the first rows of the result, the server keeping the rest for StmtFetch
// (keptRows); a flag with 4 set says the result's columns are no longer those StmtDescribe last
// handed out (reshaped). Any other reply longer than 16 bytes, or another flag, is inconsistent.
constexpr int32_t kExecuteReplyHeader = HVQ_EXECUTE_REPLY_SIZE;
struct ExecuteReply {
    int32_t rowCount = 0;
    int32_t readySize = 0;
    bool inlineData = false;
    bool keptRows = false;
    bool reshaped = false;
};
bool ReadExecuteReply(const char* reply, int32_t length, bool needReady, ExecuteReply* out,
                      bool mayInline = false);

// The reply of StmtGetChunk: the piece size (0..largestPiece) and the value's total length.
struct ChunkReply {
    int32_t pieceSize = 0;
    int32_t totalLength = 0;
};
bool ReadChunkReply(const char* reply, int32_t length, int32_t largestPiece, ChunkReply* out);

// A failure reply of StmtPrepare, StmtExecute or StmtFetch under the extension's statement
// rollback: the statement failed inside a transaction block and was undone alone; the
// transaction goes on. IsUndoneReply tells it from an ordinary reply (its first integer);
// ReadUndoneReply takes its record apart (absent detail and hint stay empty) and is false when
// the record is not whole.
struct UndoneReply {
    std::string state;  // SQLSTATE, 5 characters
    std::string message;
    std::string detail;
    std::string hint;
};
bool IsUndoneReply(const char* reply, int32_t length);
bool ReadUndoneReply(const char* reply, int32_t length, UndoneReply* out);

// A rows block: a row count (not negative) and at least that many row records after it.
// *rows receives the count.
bool CheckRowsBlock(const char* block, int32_t length, int32_t* rows);

// Whether a rows block holds a value kept on the server (a long value, or one holding framing
// bytes): the server releases those with a later StmtFetch, so no block is read ahead past it.
bool HoldsKeptValues(const char* block, int32_t length);

// Rewrites the ? parameter markers of SQL text to " $n " (n counting from 1), leaving question
// marks inside strings, quoted identifiers, dollar quotes and comments alone (read as the server
// reads them, with its rules for '...'). Writes to out when it is not null (RewrittenSize bytes
// exactly) and returns the number of markers.
int32_t RewriteMarkers(const char* text, char* out, sql::StringRules rules);
// Bytes needed for the rewritten text of `text` with `markers` markers, the NUL included.
int64_t RewrittenSize(const char* text, int32_t markers);

}  // namespace quill::framing
