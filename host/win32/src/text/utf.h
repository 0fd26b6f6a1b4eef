// UTF-8 / UTF-16 transcoding shared by the text calls.
#pragma once

#include <string>
#include <string_view>

namespace win32::text {

// Decodes UTF-8; malformed sequences become U+FFFD (one per maximal bad
// prefix). Answers false when anything was replaced.
bool DecodeUtf8(std::string_view in, std::u16string& out);
// Encodes UTF-16; lone surrogates become U+FFFD. False when any was replaced.
bool EncodeUtf8(std::u16string_view in, std::string& out);
// Appends one code point as UTF-16 / UTF-8.
void AppendUtf16(std::u16string& out, char32_t cp);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace win32::text
