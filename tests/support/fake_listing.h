#pragma once

// What a stand-in ffmpeg answers when the program measures a source: ffmpeg's frame
// listing of a picture, and nothing of its sound.

#include <string>

namespace veloxa::test_support {

// Shell text for a stand-in ffmpeg: when it is asked for a frame listing (the program's
// measure of a source), it lists `frames` frames of a `size` picture at `fps` and ends.
inline std::string when_listing_frames(int frames, int fps = 30, const std::string& size = "160x120") {
  return "case \" $* \" in *\" framecrc \"*) printf '#tb 0: 1/" + std::to_string(fps) +
         "\\n#media_type 0: video\\n#dimensions 0: " + size + "\\n'; i=0; while [ $i -lt " + std::to_string(frames) +
         " ]; do printf '0, %d, %d, 1, 100, 0x0\\n' $i $i; i=$((i+1)); done; exit 0;; esac\n";
}

}  // namespace veloxa::test_support
