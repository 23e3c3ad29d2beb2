#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veloxa::engine {

// A chapter's tags (title and the like), key and value, in order.
using ChapterTags = std::vector<std::pair<std::string, std::string>>;

// A chapter mark of a source, its times in seconds on the source's own time line.
struct Chapter {
  double start = 0.0;
  double end = 0.0;
  ChapterTags tags;
};

// The chapters as an ffmetadata document that ffmpeg reads as a second input, each time
// moved as the video's timestamps are: measured from the source's start and multiplied
// by the speed factor, and kept within what every container holds (a mark that starts
// later than some 31 years is left out). Keys and values are escaped, so that no text of
// the source can add a chapter or a key or change one.
std::string scaled_chapter_metadata(const std::vector<Chapter>& chapters, double source_start, double speed);

}  // namespace veloxa::engine
