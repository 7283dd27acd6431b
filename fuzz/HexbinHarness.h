// One fuzz input as a converter run: the first line is the address text (what the user
// typed: at most 15 characters, up to a NUL), everything after its line feed is the input
// file. The conversion's output must be the reference's byte for byte, never beyond the
// window, and its header lines must name the base as the reference reads it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/HexbinReference.h"
#include "hexbin/ConversionWindow.h"

namespace fuzz {

using Conversion = int32_t (*)(std::FILE*, const char*, hexbin::ConversionWindow&, std::FILE*);
using Reference = ReferenceConversion (*)(std::string_view, const std::string&);

// A memory stream that collects what is written to it.
class Collected {
  public:
    Collected() : stream_(open_memstream(&bytes_, &size_)) { Check(stream_ != nullptr, "open_memstream"); }
    ~Collected() {
        if (stream_) std::fclose(stream_);
        std::free(bytes_);
    }
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;
    std::FILE* stream() { return stream_; }
    std::string Text() {
        std::fflush(stream_);
        return {bytes_, size_};
    }

  private:
    char* bytes_ = nullptr;
    size_t size_ = 0;
    std::FILE* stream_;
};

inline int RunConversionCase(const uint8_t* data, size_t size, Conversion convert, Reference reference) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lineFeed = input.find('\n');
    std::string address(input.substr(0, std::min<size_t>(lineFeed, 15)));
    address = address.c_str();  // the text ends at a NUL, as a typed answer would
    const std::string_view file =
        lineFeed == std::string_view::npos ? std::string_view() : input.substr(lineFeed + 1);

    // The file's bytes in a block of exactly their size, so that a read past them is caught.
    std::vector<char> bytes(file.begin(), file.end());
    std::FILE* in = bytes.empty() ? std::fopen("/dev/null", "rb")
                                  : fmemopen(bytes.data(), bytes.size(), "rb");
    Check(in != nullptr, "cannot open the input stream");

    static uint8_t* window = static_cast<uint8_t*>(std::malloc(hexbin::kWindowSize));
    std::memset(window, 0, hexbin::kWindowSize);
    hexbin::ConversionWindow w{window, 0};
    Collected console;
    const int32_t end = convert(in, address.c_str(), w, console.stream());
    std::fclose(in);

    Check(end >= 0 && end <= hexbin::kWindowSize, "window end outside the window");
    Check(end == w.windowEnd, "returned end differs from the window's");
    Collected output;
    if (end > 0) {
        const int32_t last = hexbin::WriteWindow(w, output.stream(), 0, end - 1);
        Check(last == end - 1, "the window was not written whole");
    }
    const std::string written = output.Text();
    Check(written.size() <= static_cast<size_t>(hexbin::kWindowSize), "output beyond 262,144 bytes");

    const ReferenceConversion expected = reference(file, address);
    const std::vector<uint8_t> want = expected.Output();
    Check(written.size() == want.size(), "output length differs from the reference");
    Check(want.empty() || std::memcmp(written.data(), want.data(), want.size()) == 0,
          "output bytes differ from the reference");
    Check(console.Text() == expected.header, "header lines differ from the reference");
    return 0;
}

}  // namespace fuzz
