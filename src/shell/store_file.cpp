#include "shell/store_file.h"

#include "platform/file_system.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

namespace veloxa::shell {

JsonIn read_store_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return JsonIn::object();
  std::stringstream text;
  text << in.rdbuf();
  JsonIn value = JsonIn::parse(text.str(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return JsonIn::object();
  return value;
}

Status<std::string> write_store_file(const std::filesystem::path& file, const JsonIn& store) {
  // A name no other writer (thread or process) picks at the same moment.
  static const unsigned process_tag = std::random_device{}();
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return "cannot create " + file.parent_path().string() + ": " + ec.message();

  const std::string text = store.dump(2, ' ', false, JsonIn::error_handler_t::replace);
  auto temp = file;
  temp += ".tmp-" + std::to_string(process_tag) + "-" + std::to_string(counter++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return "cannot write " + temp.string();
    }
  }
  (void)platform::sync_file(temp);
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return "cannot replace " + file.string() + ": " + ec.message();
  }
  return Ok{};
}

}  // namespace veloxa::shell
