/*
 * Routes a page call to its command. dispatch looks the name up in kCommands, whose prepare
 * function decodes the arguments at once on the calling thread. That yields either a rejection
 * text or a PreparedCall: a body plus the permit it must first queue for. The body then runs on a
 * TaskRunner task and answers through a CallContext. Its reply is wrapped by answer_once, so a
 * task failure after the body has answered sends nothing more.
 */
#include "commands/dispatcher.h"

#include <array>
#include <atomic>
#include <memory>

#include "commands/argument_decoding.h"
#include "commands/service_commands.h"
#include "commands/video_commands.h"

namespace veloxa::commands {
namespace {

// What a command's body needs: the application, the shared state and the reply channel.
struct CallContext {
  AppHandle app;
  // Held by reference, so the ConversionController must outlive every task started from this
  // context.
  engine::ConversionController& controller;
  ReplyFn reply;

  void resolve(Json value) { reply({.ok = true, .value = std::move(value)}); }
  void reject(Json value) { reply({.ok = false, .value = std::move(value)}); }
  // An AppError is rejected in its written JSON form.
  void reject(const AppError& error) { reject(write_app_error(error)); }
};

using Hold = engine::FifoPermit::Hold;

// A command's body with its decoded arguments, run on a task of its own. The body of a
// scan or conversion gets the permit its call waited for; the others get an empty hold.
struct PreparedCall {
  std::function<void(CallContext&, Hold)> body;
  // Null means the body runs without queueing for any permit.
  engine::FifoPermit* permit = nullptr;
};
// A failure is the call's rejection text.
using Prepared = Result<PreparedCall, std::string>;

std::string invalid_args_prefix(std::string_view key, std::string_view command) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

// Looks a JSON argument up by key; a failure is the rejection text.
Result<const JsonIn*, std::string> find_argument(const Invocation& call, std::string_view key) {
  const std::string k(key);
  // A bytes payload has no keys, so every keyed argument fails on it.
  if (call.bytes_payload) {
    return invalid_args_prefix(key, call.command) + "command " + call.command + " expected a value for key " + k +
           " but the IPC call used a bytes payload";
  }
  if (call.args.is_object()) {
    const auto it = call.args.find(k);
    if (it != call.args.end()) return &*it;
  }
  // For example, a get_video_files call without folderPath is rejected with "invalid args
  // `folderPath` for command `get_video_files`: command get_video_files missing required key
  // folderPath".
  return invalid_args_prefix(key, call.command) + "command " + call.command + " missing required key " + k;
}

// Finds and decodes one argument; a failure is the rejection text.
template <class Decode>
auto take_argument(const Invocation& call, std::string_view key, Decode decode)
    -> Result<std::decay_t<decltype(decode(std::declval<const JsonIn&>()).value())>, std::string> {
  const JsonIn* found = TRY(find_argument(call, key));
  auto decoded = decode(*found);
  // Lookup failures already carry the prefix, and decode failures get it here, so every argument
  // rejection begins the same way.
  if (!decoded) return invalid_args_prefix(key, call.command) + decoded.error();
  return std::move(decoded).value();
}

Prepared prepare_get_video_files(const Invocation& call, engine::ConversionController& controller) {
  auto folder = TRY(take_argument(call, "folderPath", decode_path));
  // The decoded folder is moved into the body, so the task owns it after the invocation is gone.
  return PreparedCall{.body = [folder = std::move(folder)](CallContext& ctx, Hold permit) {
                        auto result = get_video_files(ctx.app, folder, ctx.controller, std::move(permit));
                        if (result) ctx.resolve(std::move(result).value());
                        else ctx.reject(result.error());
                      },
                      .permit = &controller.scan_permit()};
}

Prepared prepare_convert_videos(const Invocation& call, engine::ConversionController& controller) {
  auto params = TRY(take_argument(call, "params", decode_conversion_params));
  return PreparedCall{.body = [params = std::move(params)](CallContext& ctx, Hold permit) {
                        auto result = convert_videos(ctx.app, params, ctx.controller, std::move(permit));
                        if (result) ctx.resolve(Json(std::move(result).value()));
                        else ctx.reject(result.error());
                      },
                      .permit = &controller.conversion_permit()};
}

Prepared prepare_cancel_conversion(const Invocation&, engine::ConversionController&) {
  // No permit is named, so a cancel is not queued behind a conversion that holds the conversion
  // permit.
  return PreparedCall{.body = [](CallContext& ctx, Hold) {
    auto result = cancel_conversion(ctx.app, ctx.controller);
    if (result) ctx.resolve(nullptr);
    else ctx.reject(result.error());
  }};
}

Prepared prepare_get_gpu_info(const Invocation&, engine::ConversionController&) {
  return PreparedCall{.body = [](CallContext& ctx, Hold) {
    auto result = get_gpu_info(ctx.app);
    // GPU failures are plain text, so they are rejected as a JSON string rather than as a written
    // AppError.
    if (result) ctx.resolve(write_gpu_info(result.value()));
    else ctx.reject(Json(result.error()));
  }};
}

Prepared prepare_get_video_thumbnail(const Invocation& call, engine::ConversionController&) {
  auto video = TRY(take_argument(call, "path", decode_path));
  return PreparedCall{.body = [video = std::move(video)](CallContext& ctx, Hold) {
    auto result = get_video_thumbnail(ctx.app, video);
    // A successful lookup that finds no thumbnail resolves to null.
    if (!result) ctx.reject(result.error());
    else if (result.value()) ctx.resolve(Json(*result.value()));
    else ctx.resolve(nullptr);
  }};
}

Prepared prepare_open_bundled_license(const Invocation& call, engine::ConversionController&) {
  auto license = TRY(take_argument(call, "license", decode_license_type));
  return PreparedCall{.body = [license](CallContext& ctx, Hold) {
    auto result = open_bundled_license(license, ctx.app);
    if (result) ctx.resolve(nullptr);
    else ctx.reject(result.error());
  }};
}

struct CommandEntry {
  std::string_view name;
  Prepared (*prepare)(const Invocation&, engine::ConversionController&);
};

constexpr std::array kCommands = {
    CommandEntry{"get_video_files", prepare_get_video_files},
    CommandEntry{"convert_videos", prepare_convert_videos},
    CommandEntry{"cancel_conversion", prepare_cancel_conversion},
    CommandEntry{"get_gpu_info", prepare_get_gpu_info},
    CommandEntry{"get_video_thumbnail", prepare_get_video_thumbnail},
    CommandEntry{"open_bundled_license", prepare_open_bundled_license},
};

}  // namespace

ReplyFn answer_once(ReplyFn reply) {
  // The flag is shared by every copy of the returned function, and exchange lets exactly one
  // answer through, even across threads.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, reply = std::move(reply)](CommandReply answer) {
    if (!answered->exchange(true)) reply(std::move(answer));
  };
}

CommandDispatcher::CommandDispatcher(AppHandle app, engine::ConversionController& controller, TaskRunner& tasks)
    : app_(std::move(app)), controller_(controller), tasks_(tasks) {}

bool CommandDispatcher::dispatch(Invocation& invocation) {
  for (const auto& entry : kCommands) {
    if (entry.name != invocation.command) continue;
    // The reply is moved out only after the name has matched, so an unknown name leaves the
    // invocation untouched.
    const ReplyFn reply = answer_once(std::move(invocation.reply));
    // The arguments are decoded here, in the order the calls came: a call refused for
    // its arguments never waits, and the calls that wait for a permit queue in order.
    auto prepared = entry.prepare(invocation, controller_);
    if (!prepared) {
      reply({.ok = false, .value = Json(std::move(prepared).error())});
      return true;
    }
    // The task's lambda holds a shared_ptr to the context, which keeps it alive for as long as the
    // body runs.
    auto ctx = std::make_shared<CallContext>(CallContext{app_, controller_, reply});
    // A task failure becomes an I/O AppError rejection; if the body has already replied,
    // answer_once drops it.
    const auto failed = [reply](const std::string& failure) {
      reply({.ok = false, .value = write_app_error(io_error_to_app_error(failure))});
    };
    auto body = std::move(prepared.value().body);
    if (engine::FifoPermit* permit = prepared.value().permit) {
      // The task first queues in order for the permit, then hands the hold to the body.
      tasks_.spawn_holding(*permit, [ctx, body](Hold hold) { body(*ctx, std::move(hold)); }, failed);
    } else {
      tasks_.spawn([ctx, body] { body(*ctx, Hold()); }, failed);
    }
    return true;
  }
  // The caller answers unknown names itself, using not_found_text.
  return false;
}

std::string CommandDispatcher::not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace veloxa::commands
