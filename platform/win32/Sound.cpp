// The end-of-run sound on Windows: the wave file the program names, played by the system
// without waiting for it. KESTRUNE_NO_SOUND silences it, as on Linux.
#include "platform/Sound.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/FileAttributes.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

std::atomic<unsigned> soundRequests{0};

bool Silenced() {
    const char* value = std::getenv("KESTRUNE_NO_SOUND");
    return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

}  // namespace

void PlaySoundAsync(const std::string& name) {
    soundRequests.fetch_add(1, std::memory_order_relaxed);
    // A missing file plays nothing: no default sound in its place.
    if (Silenced() || !FileAttributesExist(name)) return;
    PlaySoundW(Widen(name).c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}

unsigned SoundRequests() {
    return soundRequests.load(std::memory_order_relaxed);
}

}  // namespace platform
