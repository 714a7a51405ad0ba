/*
 * Builds the GL objects the overlay draws with and offers helpers for textures, offscreen targets,
 * pixel uploads and error reports. create_gpu_resources compiles the program variants, ties their
 * samplers and uniform blocks to fixed slots, checks the block sizes against the C++ side, and
 * then makes samplers, a buffer and a scratch framebuffer. That framebuffer is what
 * clear_bgra_texture later needs to zero a texture. The functions act on the context current on
 * the calling thread, and several leave bindings changed.
 */
#include "render/gpu_resources.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <string>

#include "borvix/capture/render/text_uniforms.hpp"
#include "borvix/capture/render/uniforms.hpp"
#include "render/shader_sources.hpp"
#include <unistd.h>

namespace borvix::capture::render {
namespace {

// On success the caller owns the raw shader name and must delete it; on failure it is already
// deleted and the driver's log becomes the error.
TextResult<GLuint> compile(GLenum kind, std::string_view source) {
  GLuint shader = glCreateShader(kind);
  const GLchar* text = source.data();
  const GLint length = static_cast<GLint>(source.size());
  // The explicit length is needed because a string_view need not end in a zero byte.
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint log_length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_length);
    // At least one byte is allocated even if the driver reports no log. Going through c_str()
    // afterwards drops the terminator that GL counts in the length.
    std::string log(static_cast<std::size_t>(std::max(log_length, 1)), '\0');
    glGetShaderInfoLog(shader, log_length, nullptr, log.data());
    glDeleteShader(shader);
    return fail(log.c_str());
  }
  return shader;
}

void set_sampler(GLuint sampler, GLint filter) {
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  // Both choices read a single mipmap level: linear blends texels within it and nearest takes one,
  // so no blending between levels takes place.
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter == GL_LINEAR ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, 32.0f);
}

}  // namespace

TextResult<GlProgram> link_program(std::string_view label, std::string_view vertex, std::string_view fragment) {
  auto vs = compile(GL_VERTEX_SHADER, vertex);
  if (!vs) return fail(fmt::format("{} vertex shader: {}", label, vs.error()));
  auto fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    // The vertex shader is still a raw name here, so this early return has to delete it by hand.
    glDeleteShader(*vs);
    return fail(fmt::format("{} fragment shader: {}", label, fs.error()));
  }
  GlProgram program(glCreateProgram());
  glAttachShader(program.get(), *vs);
  glAttachShader(program.get(), *fs);
  glLinkProgram(program.get());
  // Deleting an attached shader just marks it, and it goes away with the program. Doing this
  // before the link status is read covers both outcomes.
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

// What has been made so far sits in owning wrappers inside g, so an early return on any failure
// releases it.
TextResult<GpuResources> create_gpu_resources() {
  GpuResources g;
  // GLSL wants the version line ahead of everything but comments and blank space, so it is joined
  // on in front of the variant defines.
  const std::string version = "#version 330 core\n";
  // The index grows with the features compiled in: 0 has neither define, 1 has regions, 2 has
  // regions and held. Callers pick from g.backdrop by this order.
  const char* variants[3] = {"", "#define OVERLAY_REGIONS 1\n",
                             "#define OVERLAY_REGIONS 1\n#define OVERLAY_HELD 1\n"};
  for (int i = 0; i < 3; ++i) {
    auto program = link_program("overlay-backdrop", BACKDROP_VERTEX_SHADER,
                                version + variants[i] + std::string(BACKDROP_FRAGMENT_SHADER));
    if (!program) return fail(program.error());
    g.backdrop[static_cast<std::size_t>(i)] = std::move(*program);
  }
  // The chrome program builds on the fullest variant, so it also has the region and held code.
  auto chrome = link_program("overlay-backdrop", BACKDROP_VERTEX_SHADER,
                             version + variants[2] + "#define OVERLAY_CHROME 1\n" +
                                 std::string(BACKDROP_FRAGMENT_SHADER));
  if (!chrome) return fail(chrome.error());
  g.backdrop_chrome = std::move(*chrome);
  auto text = link_program("overlay-text", TEXT_VERTEX_SHADER, TEXT_FRAGMENT_SHADER);
  if (!text) return fail(text.error());
  g.text = std::move(*text);

  // The order fixes the meaning of g.bgra_target: entries 0 to 2 match g.backdrop, and entry 3 is
  // the chrome program.
  const GLuint backdrops[4] = {g.backdrop[0].get(), g.backdrop[1].get(), g.backdrop[2].get(),
                               g.backdrop_chrome.get()};
  for (std::size_t i = 0; i < 4; ++i) {
    const GLuint program = backdrops[i];
    // glUniform1i writes to the current program, so each one is made current first. A uniform that
    // a variant compiled out has location -1, which GL silently ignores.
    glUseProgram(program);
    g.bgra_target[i] = glGetUniformLocation(program, "bgra_target");
    glUniform1i(glGetUniformLocation(program, "frame_texture"), static_cast<GLint>(FRAME_UNIT));
    glUniform1i(glGetUniformLocation(program, "held_texture"), static_cast<GLint>(HELD_UNIT));
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "Uniforms"), BACKDROP_BLOCK);
  }
  glUseProgram(g.text.get());
  glUniform1i(glGetUniformLocation(g.text.get(), "atlas"), static_cast<GLint>(ATLAS_UNIT));
  glUniformBlockBinding(g.text.get(), glGetUniformBlockIndex(g.text.get(), "TextUniforms"), TEXT_BLOCK);
  glUseProgram(0);

  GLint block_size = 0;
  glGetActiveUniformBlockiv(g.backdrop_chrome.get(), glGetUniformBlockIndex(g.backdrop_chrome.get(), "Uniforms"),
                            GL_UNIFORM_BLOCK_DATA_SIZE, &block_size);
  // The uniforms are copied as raw bytes, so a C++ layout that drifts in size from the GLSL block
  // is refused here instead of feeding the shader shifted values. Fields swapped without a change
  // of size would not be noticed.
  if (block_size != static_cast<GLint>(UNIFORMS_SIZE)) {
    return fail(fmt::format("the backdrop block is {} bytes, not {}", block_size, UNIFORMS_SIZE));
  }
  glGetActiveUniformBlockiv(g.text.get(), glGetUniformBlockIndex(g.text.get(), "TextUniforms"),
                            GL_UNIFORM_BLOCK_DATA_SIZE, &block_size);
  if (block_size != static_cast<GLint>(TEXT_UNIFORMS_SIZE)) {
    return fail(fmt::format("the text block is {} bytes, not {}", block_size, TEXT_UNIFORMS_SIZE));
  }

  // The core profile refuses to draw without a vertex array object bound.
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  g.vertex_array = GlVertexArray(vao);
  g.frame_sampler = make_sampler();
  set_sampler(g.frame_sampler.get(), GL_LINEAR);
  g.nearest_sampler = make_sampler();
  set_sampler(g.nearest_sampler.get(), GL_NEAREST);

  g.text_uniforms = make_buffer();
  glBindBuffer(GL_UNIFORM_BUFFER, g.text_uniforms.get());
  // Null data reserves the storage but leaves its contents undefined until the first write.
  glBufferData(GL_UNIFORM_BUFFER, TEXT_UNIFORMS_SIZE, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);

  GLuint fb = 0;
  // Just the name is made here; the framebuffer gets an attachment for the length of a clear and
  // is never complete in between.
  glGenFramebuffers(1, &fb);
  g.scratch = GlFramebuffer(fb);
  return g;
}

// The texture stays bound to the active unit on return. With clear false its texels are undefined
// until uploaded. The scratch framebuffer is used just for the clear.
GlTexture make_bgra_texture(std::uint32_t width, std::uint32_t height, GLuint scratch, bool clear) {
  GlTexture texture = make_texture();
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // Limiting the texture to level 0 makes it complete without mipmaps; otherwise the mipmap
  // filters of the samplers would find it incomplete and it would read as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Bytes arrive B,G,R,X and are stored as RGBA (the fast upload path on
  // llvmpipe); the backdrop program reads them back as .bgr, which costs
  // less per sample than a sampler swizzle.

  // GL leaves new texture storage undefined; the overlay expects zeros.
  if (clear) clear_bgra_texture(texture.get(), scratch);
  return texture;
}

TextResult<ColorTarget> make_color_target(std::uint32_t width, std::uint32_t height) {
  ColorTarget target;
  GLuint rb = 0, fb = 0;
  glGenRenderbuffers(1, &rb);
  target.renderbuffer = GlRenderbuffer(rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glGenFramebuffers(1, &fb);
  target.framebuffer = GlFramebuffer(fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // Unbound before the status is judged, so success and failure both leave the default framebuffer
  // bound. On failure the wrappers in target delete both objects.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) return fail(fmt::format("framebuffer incomplete (0x{:04x})", status));
  return target;
}

// The new target is finished before the old one is given up, so a failure leaves the old one
// usable, at the cost of both existing for a moment.
bool remake_color_target(ColorTarget& target, std::uint32_t width, std::uint32_t height, std::string& why) {
  auto made = make_color_target(width, height);
  if (!made) {
    why = made.error();
    return false;
  }
  target = std::move(*made);
  return true;
}

void clear_bgra_texture(GLuint texture, GLuint scratch) {
  glBindFramebuffer(GL_FRAMEBUFFER, scratch);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // glClear obeys the scissor box and the colour mask, so a leftover of either would leave part of
  // the texture uncleared. Both are left in this state, and a caller that scissors must enable it
  // again.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  // Detached again because a texture deleted while attached to an unbound framebuffer keeps its
  // storage alive.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void upload_bgra(GLuint texture, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* pixels, std::uint64_t stride) {
  glBindTexture(GL_TEXTURE_2D, texture);
  // GL counts the row length in pixels, not bytes: a stride of 7680 becomes 1920. A stride such as
  // 7682 has no whole pixel count, so those images go up one row at a time.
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
  // Unpack settings belong to the context, so GL's defaults are put back for later uploads that
  // rely on them.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void report_gl_errors(std::string_view during) {
  // GL may hold several error flags and each call returns and clears one, so they are drained in a
  // loop. The cap ends it even if GL_NO_ERROR never comes.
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
