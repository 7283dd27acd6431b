// The end-of-run sound. The Windows programs name a wave file of the Windows folder; here
// the desktop's event sound of the same meaning plays through libcanberra (the freedesktop
// sound theme), on a thread of its own so that the caller never waits for the sound
// server. Where there is no sound (no libcanberra, no sound card, KESTRUNE_NO_SOUND set)
// nothing plays and nothing complains.
#include "platform/Sound.h"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Diagnostics.h"
#include "platform/FileAttributes.h"

#ifdef HAVE_CANBERRA
#include <canberra.h>
#endif

namespace platform {
namespace {

std::atomic<unsigned> soundRequests{0};

bool Silenced() {
    const char* value = std::getenv("KESTRUNE_NO_SOUND");
    return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The freedesktop event sound for a Windows sound file, by the file's name.
std::string EventSoundFor(const std::string& name) {
    const std::size_t slash = name.find_last_of("\\/");
    const std::string file = Lower(slash == std::string::npos ? name : name.substr(slash + 1));
    if (file == "tada.wav") {
        return "complete";
    }
    return {};
}

struct SoundRequest {
    std::string eventId;   // a theme sound, or
    std::string fileName;  // a file of this system
};

#ifdef HAVE_CANBERRA
class SoundThread {
  public:
    static SoundThread& Instance() {
        static SoundThread instance;
        return instance;
    }

    void Enqueue(SoundRequest request) {
        {
            std::lock_guard lock(mutex_);
            // Sounds that cannot keep up are not worth queueing.
            if (queue_.size() >= kMaxQueued) {
                return;
            }
            queue_.push_back(std::move(request));
        }
        cv_.notify_one();
    }

    ~SoundThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
        if (context_ != nullptr) {
            ca_context_destroy(context_);
        }
    }

  private:
    static constexpr std::size_t kMaxQueued = 4;

    SoundThread() : thread_([this] { Loop(); }) {}

    void Loop() {
        for (;;) {
            SoundRequest request;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) {
                    return;
                }
                request = std::move(queue_.front());
                queue_.pop_front();
            }
            Play(request);
        }
    }

    void Play(const SoundRequest& request) {
        if (context_ == nullptr && !contextFailed_) {
            if (ca_context_create(&context_) != CA_SUCCESS) {
                context_ = nullptr;
                contextFailed_ = true;
                DebugOutput("sound: no sound context; the end of a run plays silently");
                return;
            }
            ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Kestrune", nullptr);
        }
        if (context_ == nullptr) {
            return;
        }
        // ca_context_play returns once the sound is under way; a missing sound or a missing
        // sound card is no concern of the run that it announces.
        if (!request.eventId.empty()) {
            ca_context_play(context_, 0, CA_PROP_EVENT_ID, request.eventId.c_str(),
                            CA_PROP_EVENT_DESCRIPTION, "Firmware update finished", nullptr);
        } else {
            ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, request.fileName.c_str(), nullptr);
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<SoundRequest> queue_;
    bool stopping_ = false;
    ca_context* context_ = nullptr;  // sound thread only
    bool contextFailed_ = false;     // sound thread only
    std::thread thread_;
};
#endif

}  // namespace

void PlaySoundAsync(const std::string& name) {
    soundRequests.fetch_add(1, std::memory_order_relaxed);
    if (Silenced()) {
        return;
    }
    SoundRequest request;
    request.eventId = EventSoundFor(name);
    if (request.eventId.empty()) {
        // A sound file of this system plays as it is; any other name plays nothing (no
        // default sound in its place).
        if (name.empty() || name.front() != '/' || !FileAttributesExist(name)) {
            return;
        }
        request.fileName = name;
    }
#ifdef HAVE_CANBERRA
    SoundThread::Instance().Enqueue(std::move(request));
#endif
}

unsigned SoundRequests() {
    return soundRequests.load(std::memory_order_relaxed);
}

}  // namespace platform
