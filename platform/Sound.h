// The end-of-run sound.
#pragma once

#include <string>

namespace platform {

// Plays a sound asynchronously; plays nothing where there is no sound. The Windows name
// "C:\WINDOWS\Media\tada.wav" is the desktop's "complete" event sound.
void PlaySoundAsync(const std::string& name);
// How often PlaySoundAsync was asked (tests observe the end sound through it).
unsigned SoundRequests();

}  // namespace platform
