#include "engine/sound_layout.h"

#include <algorithm>

#include "core/number_text.h"

namespace veloxa::engine {
namespace {

// The starts of the runs after the longest gaps inside the picture's span, in time order:
// where pieces begin, at most `most` of them.
std::vector<double> piece_starts(const std::vector<SoundRun>& inside, std::size_t most) {
  std::vector<std::size_t> after_gap;  // the runs that a long gap precedes
  for (std::size_t i = 1; i < inside.size(); ++i)
    if (inside[i].start - inside[i - 1].end >= kSilencePieceSeconds) after_gap.push_back(i);
  const auto gap = [&inside](std::size_t i) { return inside[i].start - inside[i - 1].end; };
  std::stable_sort(after_gap.begin(), after_gap.end(),
                   [&gap](std::size_t a, std::size_t b) { return gap(a) > gap(b); });
  if (after_gap.size() > most) after_gap.resize(most);
  std::sort(after_gap.begin(), after_gap.end());
  std::vector<double> starts;
  for (const std::size_t i : after_gap) starts.push_back(inside[i].start);
  return starts;
}

std::string label(const char* prefix, std::size_t i) { return "[" + std::string(prefix) + std::to_string(i) + "]"; }

// One piece as it leaves its branch, on a time line of its own that starts at its `from`.
// A piece that ends at a gap is padded with silence to its end, a little at a time, and
// cut there by its timestamps, which count the short gaps inside it too. The padding
// comes in frames of 1024 samples: every piece keeps a few of its frames' buffers until
// the conversion ends.
std::string piece_filter(const SoundPiece& piece) {
  // Counted in samples: the gaps close up.
  if (piece.closed_up) return "asetpts=NB_CONSUMED_SAMPLES/SR/TB";
  std::string filter = "asetpts=PTS-" + double_text(piece.from) + "/TB";
  if (piece.to) filter += ",apad=packet_size=1024,atrim=end=" + double_text(*piece.to - piece.from);
  return filter;
}

}  // namespace

SoundLayout plan_sound_layout(const MediaScan& scan, std::size_t most_pieces) {
  const std::vector<SoundRun>& runs = scan.sound;
  if (runs.empty()) return {};
  // Sound whose format changes on the way goes through the filters as it comes, its gaps
  // filled by the resampler, since ffmpeg sets the filters up anew at each change.
  if (scan.sound_changes_format) return {.start = runs.front().start, .pieces = {{.from = runs.front().start}}};
  const double picture_end = scan.picture_end;
  // Sound that begins after the picture: all of it follows the picture's end.
  if (runs.front().start >= picture_end)
    return {.start = picture_end, .pieces = {{.from = runs.front().start, .closed_up = true}}};

  const auto after =
      std::find_if(runs.begin(), runs.end(), [picture_end](const SoundRun& r) { return r.start >= picture_end; });
  const std::vector<SoundRun> inside(runs.begin(), after);
  // Runs are apart by a gap: a run after the picture's end follows a gap that lies at least
  // partly after it. Those runs are closed up from where the first of them starts, which
  // the sound is cut at: a cut falls where a packet begins, never inside one. A run across
  // the picture's end goes on as it is, so that none of its sound is cut away or moved.
  const bool gaps_after_end = after != runs.end();
  std::vector<double> starts = {runs.front().start};
  for (const double start : piece_starts(inside, std::max<std::size_t>(most_pieces, 2) - 2)) starts.push_back(start);
  if (starts.size() == 1 && !gaps_after_end)
    return {.start = runs.front().start, .pieces = {{.from = runs.front().start}}};

  SoundLayout layout{.start = runs.front().start};
  const bool ends_before_picture = inside.back().end < picture_end;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const bool last = i + 1 == starts.size();
    SoundPiece piece{.from = starts[i]};
    if (!last)
      piece.to = starts[i + 1];
    else if (gaps_after_end && ends_before_picture)
      piece.to = picture_end;
    layout.pieces.push_back(piece);
  }
  if (gaps_after_end) layout.pieces.push_back({.from = after->start, .closed_up = true});
  return layout;
}

std::string sound_layout_filter(const std::vector<SoundPiece>& pieces, std::uint32_t rate) {
  // In floating point: atempo aligns its windows by the raw sample values, and 8-bit PCM,
  // whose silence is 128, would look like sound to it.
  const std::string to_tempo_rate = "aresample=" + std::to_string(rate);
  const bool plain = pieces.size() == 1 && !pieces[0].closed_up && !pieces[0].to;
  // The sound as it comes: the resampler fills its gaps in the timestamps with silence
  // (a recorder that drops sound leaves such gaps; the tempo stages count samples, not
  // times, and would close them up).
  if (pieces.empty() || plain) return to_tempo_rate + ":async=1:osf=flt,asetpts=PTS-STARTPTS";
  if (pieces.size() == 1)
    return "atrim=start=" + double_text(pieces[0].from) + "," + piece_filter(pieces[0]) + "," + to_tempo_rate +
           ":osf=flt";
  // Each piece on an output of its own, cut where the next one begins, joined one after the
  // other; the short gaps inside a piece are kept in its timestamps and filled at the end.
  std::string filter = "asegment=timestamps=";
  for (std::size_t i = 1; i < pieces.size(); ++i) filter += (i > 1 ? "|" : "") + double_text(pieces[i].from);
  for (std::size_t i = 0; i < pieces.size(); ++i) filter += label("s", i);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    filter += ";" + label("s", i) + piece_filter(pieces[i]) + label("p", i);
    joined += label("p", i);
  }
  return filter + ";" + joined + "concat=n=" + std::to_string(pieces.size()) + ":v=0:a=1," + to_tempo_rate +
         ":async=1:osf=flt";
}

}  // namespace veloxa::engine
