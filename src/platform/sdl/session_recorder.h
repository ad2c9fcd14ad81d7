// Records what the foreground sends to the sound card during a session: either the
// chip's output (a WAV at the chip's native rate, rendered here from the same stamped
// writes the audio thread plays, so it matches the sound and works without a device)
// or the register writes with their times (a VGM). Files go to a temporary name and are
// renamed into place when the recording finishes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace klar {

class SessionRecorder {
 public:
  enum class Format { kWav, kVgm };
  virtual ~SessionRecorder() = default;

  // A port access at its stamped time; times never go backwards.
  virtual void Access(uint64_t cycle, bool data, uint8_t value) = 0;
  // Nothing will be sent before `cycle`: a WAV can be rendered up to it.
  virtual void Advance(uint64_t cycle) = 0;
  // Ends the recording at `end_cycle` and puts the file in place.
  virtual bool Finish(uint64_t end_cycle, std::string& error) = 0;
  // The first error met while recording (the recording then stops), or empty.
  virtual const std::string& Error() const = 0;
};

// `with_chip` false records an empty bus: the WAV stays silent, the VGM still holds
// the writes. Returns null with a message if the file cannot be created.
std::unique_ptr<SessionRecorder> OpenSessionRecorder(const std::string& path,
                                                     SessionRecorder::Format format, bool with_chip,
                                                     std::string& error);

}  // namespace klar
