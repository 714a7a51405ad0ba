// The text program: one quad per glyph instance, its texels copied 1:1 out of
// the coverage atlas, each glyph at its own opacity.
#include "render/shader_sources.hpp"

namespace borvix::capture::render {

// Draws six vertices per instance: gl_VertexID picks the corner and gl_InstanceID the glyph.
// Pixels count down from the top left, so y is flipped: in a 1920 by 1080 viewport, pixel (960, 0)
// becomes (0, 1). The same rect.zw sizes both the quad and its atlas area, which keeps texels 1:1.
const std::string_view TEXT_VERTEX_SHADER = R"glsl(#version 330 core
layout(std140) uniform TextUniforms {
  vec4 params;
  vec4 color;
  vec4 rects[448];
  vec4 uvs[448];
};
out vec2 v_uv;
flat out float v_alpha;
const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));
void main() {
  vec2 corner = corners[gl_VertexID];
  vec4 rect = rects[gl_InstanceID];
  vec4 uv = uvs[gl_InstanceID];
  vec2 pixel = rect.xy + corner * rect.zw;
  gl_Position = vec4(pixel.x / params.x * 2.0 - 1.0, 1.0 - pixel.y / params.y * 2.0, 0.0, 1.0);
  v_uv = (uv.xy + corner * rect.zw) / params.zw;
  v_alpha = uv.z;
}
)glsl";

// The colour is not multiplied by alpha; opacity and coverage go into alpha alone, so 0.5 of each
// gives 0.25.
const std::string_view TEXT_FRAGMENT_SHADER = R"glsl(#version 330 core
layout(std140) uniform TextUniforms {
  vec4 params;
  vec4 color;
  vec4 rects[448];
  vec4 uvs[448];
};
uniform sampler2D atlas;
in vec2 v_uv;
flat in float v_alpha;
out vec4 frag_color;
void main() {
  float coverage = texture(atlas, v_uv).r;
  if (coverage <= 0.0) discard;
  frag_color = vec4(color.rgb, color.a * v_alpha * coverage);
}
)glsl";

}  // namespace borvix::capture::render
