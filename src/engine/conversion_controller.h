#pragma once

#include <mutex>
#include <optional>
#include <stop_token>

#include "engine/fifo_permit.h"

namespace veloxa::engine {

// A cancellation token: copies share one flag; any copy can cancel, test and wait
// (through std::stop_callback on token()).
class CancelToken {
 public:
  CancelToken() = default;
  void cancel() { source_.request_stop(); }
  [[nodiscard]] bool is_cancelled() const { return source_.stop_requested(); }
  [[nodiscard]] std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
};

// A stop token that fires as soon as either of two others does.
class EitherStop {
 public:
  EitherStop(const std::stop_token& first, const std::stop_token& second)
      : on_first_(first, Fire{&source_}), on_second_(second, Fire{&source_}) {}
  EitherStop(const EitherStop&) = delete;
  EitherStop& operator=(const EitherStop&) = delete;
  [[nodiscard]] std::stop_token token() const { return source_.get_token(); }

 private:
  struct Fire {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<Fire> on_first_;
  std::stop_callback<Fire> on_second_;
};

// What the scan and conversion commands share: the scan permit and the conversion
// permit (each held by one call at a time, first come, first served) and one shared
// cancellation token. A scan or conversion, once it holds its permit, replaces the shared
// token and so cancels the scan or conversion that started before it; Stop cancels the
// shared token.
class ConversionController {
 public:
  FifoPermit& scan_permit() { return scan_permit_; }
  FifoPermit& conversion_permit() { return conversion_permit_; }

  // Cancels the shared token, puts a fresh one in its place and returns the caller's copy.
  CancelToken replace_shared_token();

  // Takes the shared token out of its place and cancels it; true when there was one.
  bool cancel_shared_token();

  // For the program's end: cancels the shared token, and every later scan or conversion
  // (one waiting for its permit among them) starts with a cancelled token.
  void close();

  // Fires once close() has been called.
  [[nodiscard]] std::stop_token closed_token() const { return closed_.get_token(); }

 private:
  FifoPermit scan_permit_;
  FifoPermit conversion_permit_;
  std::mutex token_mutex_;
  std::optional<CancelToken> shared_token_;
  std::stop_source closed_;
};

}  // namespace veloxa::engine
