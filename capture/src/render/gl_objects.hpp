/*
 * A move-only template holds one GL name, with zero meaning none, and a stateless tag type
 * supplies the matching delete call. The make_ helpers generate a name and hand it straight to a
 * wrapper, so later early returns release it.
 */
#pragma once
// Owning wrappers of GL object names. They are released on the thread that
// owns the context while it is current, which on the capture thread is always.
#include <utility>

#include "render/gl.hpp"

namespace borvix::capture::render {

template <class Tag>
class GlName {
 public:
  GlName() = default;
  explicit GlName(GLuint id) : id_(id) {}
  // The source is left at zero, so just one wrapper ever deletes the name.
  GlName(GlName&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  GlName& operator=(GlName&& o) noexcept {
    // Without this check a self-move would delete the object it is meant to keep.
    if (this != &o) {
      reset();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  GlName(const GlName&) = delete;
  GlName& operator=(const GlName&) = delete;
  ~GlName() { reset(); }
  GLuint get() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void reset() {
    // Skipping zero means that an empty or moved-from wrapper makes no GL call, and can be
    // destroyed without a context.
    if (id_ != 0) Tag::destroy(id_);
    id_ = 0;
  }

 private:
  GLuint id_ = 0;
};

struct TextureTag {
  static void destroy(GLuint id) { glDeleteTextures(1, &id); }
};
struct BufferTag {
  static void destroy(GLuint id) { glDeleteBuffers(1, &id); }
};
struct SamplerTag {
  static void destroy(GLuint id) { glDeleteSamplers(1, &id); }
};
struct VertexArrayTag {
  static void destroy(GLuint id) { glDeleteVertexArrays(1, &id); }
};
struct FramebufferTag {
  static void destroy(GLuint id) { glDeleteFramebuffers(1, &id); }
};
struct RenderbufferTag {
  static void destroy(GLuint id) { glDeleteRenderbuffers(1, &id); }
};
struct ProgramTag {
  // Unlike the other delete calls this takes one name by value. A program still in use is deleted
  // once it stops being current.
  static void destroy(GLuint id) { glDeleteProgram(id); }
};

using GlTexture = GlName<TextureTag>;
using GlBuffer = GlName<BufferTag>;
using GlSampler = GlName<SamplerTag>;
using GlVertexArray = GlName<VertexArrayTag>;
using GlFramebuffer = GlName<FramebufferTag>;
using GlRenderbuffer = GlName<RenderbufferTag>;
using GlProgram = GlName<ProgramTag>;

inline GlTexture make_texture() {
  GLuint id = 0;
  glGenTextures(1, &id);
  return GlTexture(id);
}
inline GlBuffer make_buffer() {
  GLuint id = 0;
  glGenBuffers(1, &id);
  return GlBuffer(id);
}
inline GlSampler make_sampler() {
  GLuint id = 0;
  glGenSamplers(1, &id);
  return GlSampler(id);
}

}  // namespace borvix::capture::render
