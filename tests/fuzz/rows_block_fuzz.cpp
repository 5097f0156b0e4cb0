// Arbitrary server replies through the readers that cut them: the rows-block check, the
// execute/fetch and chunk reply readers, and the record and field cutters applied to whatever
// the check accepts. Besides the sanitizers' checks, the target stops on a broken promise: an
// inline execute reply whose length disagrees with its ready size, a chunk piece larger than
// asked for, a record cut past the block's end or a field longer than its record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/text/drv_string.h"
#include "driver/text/row_text.h"
#include "protocol/reply_framing.h"

using namespace quill;

namespace {

void Check(bool promise) {
    if (!promise) std::abort();
}

bool Within(const char* p, const std::string& text) {
    return p >= text.data() && p <= text.data() + text.size();
}

void Records(const std::string& block) {
    // The rows follow the 4-byte count; the batch is zero-terminated as the layer keeps it.
    const char* cursor = block.c_str() + 4;
    DrvString record;
    while (cursor != nullptr && NextMarkedRecord(cursor, record, true)) {
        Check(cursor == nullptr || Within(cursor, block));
        Check(record.Length() >= 0 && static_cast<size_t>(record.Length()) <= block.size());
        constexpr int kFields = 4;
        DrvString split[kFields];
        SplitMarkedFields(record, kFields, split);
        for (int n = 1; n <= kFields; ++n) {
            DrvString field;
            if (MarkedField(record, n, field)) Check(field.Length() <= record.Length());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const auto length = static_cast<int32_t>(size);

    framing::ExecuteReply execute;
    if (framing::ReadExecuteReply(reply.data(), length, true, &execute, true)) {
        Check(execute.readySize >= 0);
        if (execute.inlineData)
            Check(static_cast<size_t>(framing::kExecuteReplyHeader) + execute.readySize == size);
    }
    framing::ChunkReply chunk;
    if (framing::ReadChunkReply(reply.data(), length, 4096, &chunk))
        Check(chunk.pieceSize >= 0 && chunk.pieceSize <= 4096);

    int32_t rows = -1;
    if (framing::CheckRowsBlock(reply.data(), length, &rows)) {
        Check(rows >= 0 && size >= 4);
        // The layer keeps accepted blocks zero-terminated; the records are cut as text, so a
        // block with a zero byte after its count is looked at only up to it.
        if (std::memchr(reply.data() + 4, '\0', size - 4) == nullptr) Records(reply);
    }
    return 0;
}
