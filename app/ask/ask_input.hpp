#pragma once
// What one ask sends: the picture, its description, the earlier turns, the
// question, the service's thread id and the model.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "borvix/client/documents.hpp"
#include "borvix/client/picture.hpp"

namespace borvix::app {

using client::ImageFormat;
using client::Turn;

enum class ModelChoice : std::uint8_t { Fast = 0, Balanced = 1, Best = 2 };
// "fast", "balanced", "best".
std::string_view model_choice_name(ModelChoice model);
std::optional<ModelChoice> model_choice_from_name(std::string_view name);

struct AskContent {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageFormat format = ImageFormat::Webp;
  friend bool operator==(const AskContent&, const AskContent&) = default;
};

struct AskInput {
  std::string picture;  // the encoded picture file, bytes as sent
  std::vector<Turn> turns;
  AskContent content;
  std::optional<std::string> question;
  std::optional<std::string> thread_id;
  ModelChoice model = ModelChoice::Fast;
  friend bool operator==(const AskInput&, const AskInput&) = default;
};

}  // namespace borvix::app
