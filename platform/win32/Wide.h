// Inside the Windows backend: the programs' texts are UTF-8, the system's wide.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Converts in two passes: the first call, given no buffer, returns the length in wide units, the
// second fills a string of that size. The byte count is passed explicitly, so no terminator is
// counted in the result. The two UTF-8 bytes of "é", for instance, become one wide unit. A failed
// count gives an empty string.
inline std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            count);
    }
    return wide;
}

inline std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
    if (count > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            count, nullptr, nullptr);
    }
    return text;
}

// The system's words for an error code, without the line end it carries.
inline std::string SystemErrorText(DWORD code) {
    // The system allocates this buffer and stores its address here, hence the cast below; it has
    // to go back through LocalFree, after the text is copied out.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text =
        length > 0 ? Narrow(std::wstring(buffer, length)) : "error " + std::to_string(code);
    if (buffer != nullptr) LocalFree(buffer);
    // Full stops and spaces go too: "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

}  // namespace platform
