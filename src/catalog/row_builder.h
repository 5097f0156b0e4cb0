#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Builds framed row text for the results the driver makes itself and for parameter records.
// Values are written byte for byte except the framing bytes: a byte 0x01-0x06 inside a value is
// written as '?', as the server extension writes such names in a column description, so a name
// holding one can neither end the row early nor read as NULL or as a value kept on the server.
namespace quill {

class RowBuilder {
public:
    // Starts a row; a row not yet ended is ended first.
    void BeginRow();
    void Value(std::string_view text);
    void Number(int64_t value);
    void Null();
    // Ends the open row (nothing happens without one).
    void EndRow();

    // Rows built so far (an open row ended).
    const std::string& Text();
    int32_t RowCount() const { return rows_; }
    bool Empty() const { return rows_ == 0; }

private:
    std::string text_;
    int32_t rows_ = 0;
    bool open_ = false;
};

// Whether a byte is one of the framing bytes a value may not carry.
constexpr bool IsFramingByte(unsigned char c) {
    return c >= 0x01 && c <= 0x06;
}

}  // namespace quill
