#include "protocol/reply_framing.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/text/row_text.h"
#include "driver/text/sql_lexer.h"

namespace quill::framing {

bool NetInt(const char* reply, int32_t length, int32_t index, int32_t* value) {
    if (reply == nullptr || index < 0 || length < 0 || (index + 1) * HVQ_INT_SIZE > length)
        return false;
    uint32_t raw;
    std::memcpy(&raw, reply + static_cast<std::ptrdiff_t>(index) * HVQ_INT_SIZE, HVQ_INT_SIZE);
    *value = static_cast<int32_t>(ntohl(raw));
    return true;
}

bool IsUndoneReply(const char* reply, int32_t length) {
    int32_t first = 0;
    return NetInt(reply, length, 0, &first) && first == HVQ_REPLY_UNDONE;
}

bool ReadUndoneReply(const char* reply, int32_t length, UndoneReply* out) {
    if (!IsUndoneReply(reply, length)) return false;
    const char* p = reply + HVQ_INT_SIZE;
    const char* const end = reply + length;
    if (p == end || *p++ != rowtext::kRowStart) return false;
    std::string* fields[HVQ_UNDONE_FIELDS] = {&out->state, &out->message, &out->detail, &out->hint};
    for (std::string* field : fields) {
        if (p == end || *p++ != rowtext::kValueStart) return false;
        const auto* close = static_cast<const char*>(
            std::memchr(p, rowtext::kValueEnd, static_cast<size_t>(end - p)));
        if (close == nullptr) return false;
        const std::string_view value(p, static_cast<size_t>(close - p));
        field->assign(value == std::string_view(&rowtext::kNull, 1) ? std::string_view() : value);
        p = close + 1;
    }
    return p != end && *p == rowtext::kRowEnd && out->state.size() == 5;
}

bool ReadExecuteReply(const char* reply, int32_t length, bool needReady, ExecuteReply* out,
                      bool mayInline) {
    // The first integer carries nothing the client uses.
    out->inlineData = false;
    out->keptRows = false;
    out->reshaped = false;
    if (!NetInt(reply, length, HVQ_REPLY_ROWS, &out->rowCount)) return false;
    int32_t flag = 0;
    if (mayInline && length >= kExecuteReplyHeader) NetInt(reply, length, HVQ_REPLY_FLAG, &flag);
    if ((flag & ~(HVQ_EXECUTE_INLINE | HVQ_EXECUTE_KEPT | HVQ_EXECUTE_RESHAPED)) != 0) return false;
    // Only a result with rows has columns that can change.
    out->reshaped = (flag & HVQ_EXECUTE_RESHAPED) != 0;
    if (out->reshaped && !needReady) return false;
    // Rows are kept only beyond a rows block the caller reads.
    out->keptRows = (flag & HVQ_EXECUTE_KEPT) != 0;
    if (out->keptRows && !needReady) return false;
    if ((flag & HVQ_EXECUTE_INLINE) != 0) {
        // Only a rows block the caller reads can follow, and it must fill the rest exactly.
        out->inlineData = true;
        return needReady && NetInt(reply, length, HVQ_REPLY_READY, &out->readySize) &&
               out->readySize >= 0 && length - kExecuteReplyHeader == out->readySize;
    }
    if (length > kExecuteReplyHeader) return false;
    if (!needReady) return true;
    return NetInt(reply, length, HVQ_REPLY_READY, &out->readySize) && out->readySize >= 0;
}

bool ReadChunkReply(const char* reply, int32_t length, int32_t largestPiece, ChunkReply* out) {
    if (!NetInt(reply, length, HVQ_CHUNK_PIECE, &out->pieceSize) ||
        !NetInt(reply, length, HVQ_CHUNK_TOTAL, &out->totalLength))
        return false;
    // The piece is read into a buffer of largestPiece bytes: a larger one must not be fetched.
    return out->pieceSize >= 0 && out->pieceSize <= largestPiece;
}

bool CheckRowsBlock(const char* block, int32_t length, int32_t* rows) {
    int32_t count;
    if (!NetInt(block, length, 0, &count) || count < 0) return false;
    // Values hold none of the framing bytes, so every row end byte ends one row.
    int32_t ends = 0;
    const char* p = block + HVQ_BLOCK_COUNT_SIZE;
    const char* end = block + length;
    while (ends < count && p < end) {
        const void* hit = std::memchr(p, rowtext::kRowEnd, static_cast<size_t>(end - p));
        if (hit == nullptr) break;
        p = static_cast<const char*>(hit) + 1;
        ++ends;
    }
    if (ends < count) return false;
    *rows = count;
    return true;
}

bool HoldsKeptValues(const char* block, int32_t size) {
    // 0x06 may occur inside a value, but after a value-start byte only as the kept-value mark;
    // memchr for the rarer byte is much quicker than memmem for the pair.
    if (size <= HVQ_BLOCK_COUNT_SIZE) return false;
    const char* const rows = block + HVQ_BLOCK_COUNT_SIZE;  // past the row count
    const char* p = rows;
    const char* const end = block + size;
    while (p < end) {
        const auto* hit =
            static_cast<const char*>(std::memchr(p, HVQ_REMOTE, static_cast<size_t>(end - p)));
        if (hit == nullptr) return false;
        if (hit > rows && hit[-1] == rowtext::kValueStart) return true;
        p = hit + 1;
    }
    return false;
}

int32_t RewriteMarkers(const char* text, char* out, sql::StringRules rules) {
    const std::string_view sqlText(text);
    int32_t markers = 0;
    sql::Lexer lexer(sqlText, rules);
    sql::Token token;
    while (lexer.Next(token)) {
        if (token.kind == sql::TokenKind::kMarker) {
            ++markers;
            if (out != nullptr) out += std::sprintf(out, " $%d ", markers);
        } else if (out != nullptr) {
            std::memcpy(out, text + token.begin, token.length);
            out += token.length;
        }
    }
    if (out != nullptr) *out = '\0';
    return markers;
}

int64_t RewrittenSize(const char* text, int32_t markers) {
    // Each marker grows from one character to a blank, a dollar, its digits and a blank.
    int64_t size = static_cast<int64_t>(std::strlen(text)) + 2 * static_cast<int64_t>(markers) + 1;
    for (int64_t from = 1; from <= markers; from *= 10) size += markers - from + 1;
    return size;
}

}  // namespace quill::framing
