/*
 * Copies the open conversation's picture in three steps: take the stored bytes out, decode them to
 * BGRA pixels, and hand those to the sink. A failure in any step comes back as a CopyError, which
 * copy_picture_failure_text words for the command.
 */
#include "app/panel/copy_picture.hpp"

#include "app/ask/conversation.hpp"
#include "app/panel/picture_decoder.hpp"

namespace borvix::app {

Result<void, CopyError> copy_picture(ClipboardSink& sink) {
  struct Stored {
    std::string bytes;
    ImageFormat format;
  };
  auto stored = with_live_conversation([](std::optional<LiveConversation>& c) -> std::optional<Stored> {
    if (!c || c->capture.picture.empty()) return std::nullopt;
    return Stored{c->capture.picture, c->capture.content.format};
  });
  if (!stored) return tl::make_unexpected(CopyError::Kind::NoPicture);

  auto decoded = decode_picture(stored->bytes, stored->format);
  if (!decoded) return tl::make_unexpected(CopyError(CopyError::Kind::Unreadable, decoded.error()));
  // Frees the encoded copy once it is decoded, so that it does not stay in memory beside the
  // pixels during the clipboard work.
  stored.reset();
  return copy_png_to_clipboard(sink, decoded->bgra.data(), decoded->bgra.size(), decoded->width, decoded->height);
}

std::string copy_picture_failure_text(const CopyError& e) {
  if (e.kind() == CopyError::Kind::NoPicture) return message(e);
  return "Could not copy: " + message(e);
}

}  // namespace borvix::app
