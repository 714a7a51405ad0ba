#include "render/gpu_resources.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <string>
#include <unistd.h>

namespace borvix::capture::render {
namespace {

TextResult<GLuint> compile(GLenum kind, std::string_view source) {
  GLuint shader = glCreateShader(kind);
  const GLchar* text = source.data();
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint log_length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_length);
    std::string log(static_cast<std::size_t>(std::max(log_length, 1)), '\0');
    glGetShaderInfoLog(shader, log_length, nullptr, log.data());
    glDeleteShader(shader);
    return fail(log.c_str());
  }
  return shader;
}

}  // namespace

TextResult<GlProgram> link_program(std::string_view label, std::string_view vertex, std::string_view fragment) {
  auto vs = compile(GL_VERTEX_SHADER, vertex);
  if (!vs) return fail(fmt::format("{} vertex shader: {}", label, vs.error()));
  auto fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    glDeleteShader(*vs);
    return fail(fmt::format("{} fragment shader: {}", label, fs.error()));
  }
  GlProgram program(glCreateProgram());
  glAttachShader(program.get(), *vs);
  glAttachShader(program.get(), *fs);
  glLinkProgram(program.get());
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint log_length = 0;
    glGetProgramiv(program.get(), GL_INFO_LOG_LENGTH, &log_length);
    std::string log(static_cast<std::size_t>(std::max(log_length, 1)), '\0');
    glGetProgramInfoLog(program.get(), log_length, nullptr, log.data());
    return fail(fmt::format("{} program: {}", label, log.c_str()));
  }
  return program;
}

GlTexture make_bgra_texture(std::uint32_t width, std::uint32_t height, GLuint scratch, bool clear) {
  GlTexture texture = make_texture();
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Bytes arrive B,G,R,X and are stored as RGBA (the fast upload path on
  // llvmpipe); the backdrop program reads them back as .bgr, which costs
  // less per sample than a sampler swizzle.
  if (!clear) return texture;
  // GL leaves new texture storage undefined; the overlay expects zeros.
  glBindFramebuffer(GL_FRAMEBUFFER, scratch);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return texture;
}

void upload_bgra(GLuint texture, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* pixels, std::uint64_t stride) {
  glBindTexture(GL_TEXTURE_2D, texture);
  if (stride % 4 == 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / 4));
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  } else {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (std::uint32_t row = 0; row < height; ++row) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y + row),
                      static_cast<GLsizei>(width), 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels + row * stride);
    }
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void report_gl_errors(std::string_view during) {
  for (int i = 0; i < 8; ++i) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    std::string line = fmt::format("borvix-overlay: OpenGL error: 0x{:04x} while {}\n", e, during);
    // One write per line, so threads never interleave.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
}

}  // namespace borvix::capture::render
