/*
 * Appends rows to one growing string. Each row sits between row-start and row-end bytes, each
 * value between value-start and value-end bytes, and a NULL is a marker byte inside an empty value
 * frame. open_ tracks an unfinished row so that BeginRow and Text close it first, and rows_ counts
 * rows begun.
 */
#include "catalog/row_builder.h"

#include <charconv>

#include "driver/text/row_text.h"

namespace quill {

void RowBuilder::BeginRow() {
    EndRow();
    text_.push_back(rowtext::kRowStart);
    open_ = true;
    ++rows_;
}

void RowBuilder::Value(std::string_view text) {
    text_.push_back(rowtext::kValueStart);
    for (const char c : text) {
        text_.push_back(IsFramingByte(static_cast<unsigned char>(c)) ? '?' : c);
    }
    text_.push_back(rowtext::kValueEnd);
}

void RowBuilder::Number(int64_t value) {
    // 24 bytes hold any int64_t in decimal (up to 19 digits and a sign), so to_chars always
    // succeeds here.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    Value(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

void RowBuilder::Null() {
    text_.push_back(rowtext::kValueStart);
    text_.push_back(rowtext::kNull);
    text_.push_back(rowtext::kValueEnd);
}

void RowBuilder::EndRow() {
    if (!open_) return;
    text_.push_back(rowtext::kRowEnd);
    open_ = false;
}

// The open row is closed before the text is returned, so the string always ends on a complete row.
const std::string& RowBuilder::Text() {
    EndRow();
    return text_;
}

}  // namespace quill
