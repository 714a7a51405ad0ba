// The backdrop program: the frozen frame, dimmed outside the regions, and all
// of the selection chrome, drawn from one full-screen triangle. Every element
// is a shape test against the fragment's window-pixel position. BGRA textures
// are stored as RGBA, so every read swaps red and blue back.
#include "render/shader_sources.hpp"

namespace borvix::capture::render {

// Vertices 0, 1 and 2 get uv (0,0), (2,0) and (0,2), so the triangle needs no vertex data and
// covers the screen with v_uv starting at the top left. The fragment source has no version line;
// one must precede it, followed by the variant's defines. Each element is mixed over the colour so
// far, so statement order is stacking order: regions, handles, chips, loupe, prompt, pill, Copy
// button, menu, hover. A rectangle whose right edge is not beyond its left counts as absent.
// Uploaded uniforms must follow the std140 block's member order.
const std::string_view BACKDROP_VERTEX_SHADER = R"glsl(#version 330 core
out vec2 v_uv;
void main() {
  int i = gl_VertexID;
  vec2 uv = vec2(float((i << 1) & 2), float(i & 2));
  v_uv = uv;
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
)glsl";

// Compiled in variants that leave out what a frame cannot show, so a software
// rasteriser does not pay for it per pixel: OVERLAY_REGIONS (some region or a
// focused selection exists), OVERLAY_HELD (some region is held) and
// OVERLAY_CHROME (handles, chips, loupe, prompt, pill, menu, Copy, hover; drawn
// only inside the boxes where those can touch pixels). Outside what a variant
// leaves out, every variant computes exactly the same colour.
const std::string_view BACKDROP_FRAGMENT_SHADER = R"glsl(
layout(origin_upper_left) in vec4 gl_FragCoord;
in vec2 v_uv;
out vec4 frag_color;

uniform sampler2D frame_texture;
uniform sampler2D held_texture;
uniform bool bgra_target;

layout(std140) uniform Uniforms {
  vec4 uv_transform;
  vec4 uv_offset_dim;
  vec4 selection;
  vec4 metrics;
  vec4 loupe_label;
  vec4 loupe;
  vec4 cursor_viewport;
  vec4 swatch;
  vec4 accent;
  vec4 fade;
  vec4 prompt;
  vec4 caret;
  vec4 tier_pill;
  vec4 tier_chevron;
  vec4 tier_menu;
  vec4 tier_chosen;
  vec4 hovered;
  vec4 selection_head;
  vec4 selection_body;
  vec4 selection_tail;
  vec4 copy_button;
  vec4 regions[4];
  vec4 region_badge[4];
  vec4 region_close[4];
  vec4 region_meta;
  vec4 held_src[4];
  vec4 held_atlas;
};

const float CHIP_ALPHA = 0.9;
const vec3 CHIP_EDGE = vec3(0.45, 0.45, 0.48);
const float HELD_BORDER_SCALE = 2.0;
const vec3 HELD_TINT = vec3(1.0, 0.72, 0.22);
const float HELD_TINT_MIX = 0.55;
const vec3 INK = vec3(0.05, 0.05, 0.07);
const vec3 GROUND = vec3(0.04, 0.045, 0.06);
const vec3 QUIET_EDGE = vec3(0.42, 0.46, 0.53);
const vec3 PILL_GROUND = vec3(0.13, 0.14, 0.17);
const vec3 LIGHT_INK = vec3(0.86, 0.89, 0.94);

bool degenerate(vec4 r) { return r.z <= r.x; }
bool contains(vec4 r, vec2 p) { return r.x <= p.x && p.x < r.z && r.y <= p.y && p.y < r.w; }
vec4 grow(vec4 r, float w) { return vec4(r.xy - vec2(w), r.zw + vec2(w)); }
vec4 inset(vec4 r, float w) { return vec4(r.xy + vec2(w), r.zw - vec2(w)); }

float rounded_box(vec2 q, vec2 half_size, float radius) {
  vec2 d = abs(q) - half_size + vec2(radius, radius);
  return length(max(d, vec2(0.0))) + min(max(d.x, d.y), 0.0) - radius;
}

float pill_distance(vec2 p, vec4 r) {
  vec2 c = (r.xy + r.zw) * 0.5;
  vec2 h = (r.zw - r.xy) * 0.5;
  return rounded_box(p - c, h, min(6.0, h.y));
}

float pill_shape(vec2 p, vec4 r) {
  if (degenerate(r)) return 0.0;
  return 1.0 - smoothstep(-1.0, 1.0, pill_distance(p, r));
}

float sheet_shape(vec2 p, vec4 r, float radius) {
  if (degenerate(r)) return 0.0;
  vec2 c = (r.xy + r.zw) * 0.5;
  vec2 h = (r.zw - r.xy) * 0.5;
  return 1.0 - smoothstep(-1.0, 1.0, rounded_box(p - c, h, min(radius, min(h.x, h.y))));
}

float pill_coverage(vec2 p, vec4 r) { return pill_shape(p, r) * accent.w; }

float pill_ring(vec2 p, vec4 r, float width) {
  if (degenerate(r)) return 0.0;
  float d = pill_distance(p, r);
  return max((1.0 - smoothstep(-1.0, 1.0, d)) - (1.0 - smoothstep(-1.0, 1.0, d + width)), 0.0);
}

float chevron_coverage(vec2 p, vec4 r, bool up) {
  if (r.z <= r.x || r.w <= r.y) return 0.0;
  float half_w = (r.z - r.x) * 0.5;
  float height = r.w - r.y;
  float cx = (r.x + r.z) * 0.5;
  float v = (p.y - r.y) / height;
  if (up) v = 1.0 - v;
  if (v < 0.0 || v > 1.0) return 0.0;
  return clamp(min(((1.0 - v) - abs(p.x - cx) / half_w) * half_w, v * height) + 0.5, 0.0, 1.0);
}

vec2 frame_uv(vec2 w) {
  return vec2(uv_transform.x * w.x + uv_transform.z * w.y, uv_transform.y * w.x + uv_transform.w * w.y) +
         uv_offset_dim.xy;
}

vec3 sample_window_pixel(vec2 pixel) {
  return textureLod(frame_texture, frame_uv(pixel / cursor_viewport.zw), 0.0).bgr;
}

// One handle square centred on (hx, hy): kind 2 in its centre, 1 on its outline.
void handle_check(vec2 p, float hx, float hy, int index, float half_size, float outline, inout ivec2 result) {
  float dx = abs(p.x - hx);
  float dy = abs(p.y - hy);
  if (dx <= half_size && dy <= half_size) {
    result = ivec2(dx <= half_size - outline && dy <= half_size - outline ? 2 : 1, index);
  }
}

// Handles clockwise from the top-left (0..7), scanned by rows then columns so
// a later one wins where two overlap; midpoints only on a large enough side.
// Written out without arrays, which a software rasteriser handles poorly.
ivec2 handle_at(vec2 p, vec4 sel, float half_size, float outline) {
  ivec2 result = ivec2(0, -1);
  float cx = (sel.x + sel.z) * 0.5;
  float cy = (sel.y + sel.w) * 0.5;
  bool mid_col = (sel.z - sel.x) > half_size * 6.0;
  bool mid_row = (sel.w - sel.y) > half_size * 6.0;
  handle_check(p, sel.x, sel.y, 0, half_size, outline, result);
  if (mid_col) handle_check(p, cx, sel.y, 1, half_size, outline, result);
  handle_check(p, sel.z, sel.y, 2, half_size, outline, result);
  if (mid_row) {
    handle_check(p, sel.x, cy, 7, half_size, outline, result);
    handle_check(p, sel.z, cy, 3, half_size, outline, result);
  }
  handle_check(p, sel.x, sel.w, 6, half_size, outline, result);
  if (mid_col) handle_check(p, cx, sel.w, 5, half_size, outline, result);
  handle_check(p, sel.z, sel.w, 4, half_size, outline, result);
  return result;
}

// Region i's number badge and close chip, when it has them.
void chip(int i, vec4 badge, vec4 close_chip, int count, int focused, vec3 acc, vec2 p, inout vec3 rgb) {
  if (i >= count) return;
  if (!degenerate(badge)) {
    float s = pill_shape(p, badge);
    rgb = mix(rgb, INK, s * CHIP_ALPHA);
    if (i == focused) rgb = mix(rgb, acc, s * CHIP_ALPHA * 0.85);
  }
  if (!degenerate(close_chip)) {
    rgb = mix(rgb, INK, pill_shape(p, close_chip) * CHIP_ALPHA);
    rgb = mix(rgb, CHIP_EDGE, pill_ring(p, close_chip, 1.5) * CHIP_ALPHA);
  }
}

void main() {
  vec2 p = gl_FragCoord.xy;
  vec3 acc = accent.rgb;
  float dim = uv_offset_dim.z;
  float border = metrics.x;
  float weight = max(1.0, border * 0.5);
  vec3 rgb = textureLod(frame_texture, frame_uv(v_uv), 0.0).bgr;

#ifdef OVERLAY_REGIONS
  if (uv_offset_dim.w > 0.5) {
    int count = int(region_meta.x);
    int held = int(region_meta.z);
    bool inside = false;
    bool on_border = false;
    bool held_border = false;
    for (int i = 0; i < count; ++i) {
      vec4 r = regions[i];
      if (degenerate(r)) continue;
      float b = i < held ? border * HELD_BORDER_SCALE : border;
      if (contains(r, p)) inside = true;
      if (contains(grow(r, b), p)) {
        on_border = true;
        if (i < held) held_border = true;
      }
    }
    // Its own loop bounded by the held count, never nested in the one above.
    ivec2 held_at = ivec2(0, 0);
    bool on_held = false;
#ifdef OVERLAY_HELD
    for (int i = 0; i < held; ++i) {
      vec4 r = regions[i];
      if (degenerate(r)) continue;
      if (contains(r, p)) {
        vec4 src = held_src[i];
        // An atlas shrunk to fit the device holds fewer texels than the
        // region has pixels; its scale is held_atlas.z (0: not shrunk).
        vec2 at = (p - r.xy) * (held_atlas.z > 0.0 ? held_atlas.z : 1.0);
        held_at = ivec2(int(src.x + clamp(at.x, 0.0, max(src.z - 1.0, 0.0))),
                        int(src.y + clamp(at.y, 0.0, max(src.w - 1.0, 0.0))));
        on_held = true;
      }
    }
    vec3 held_rgb = texelFetch(held_texture, held_at, 0).bgr;
    if (on_held) {
      rgb = held_rgb;
    } else
#endif
    if (!inside) {
      rgb = rgb * dim;
    }
    if (on_border && !inside) {
      rgb = held_border ? mix(acc, HELD_TINT, HELD_TINT_MIX) : acc;
    }
#ifdef OVERLAY_CHROME
    if (metrics.z > 0.5) {
      ivec2 h = handle_at(p, selection, metrics.y, max(1.0, border));
      if (h.x == 2) {
        rgb = abs(float(h.y) - metrics.w) < 0.5 ? mix(acc, vec3(1.0), 0.45) : acc;
      } else if (h.x == 1) {
        rgb = INK;
      }
    }
    int focused = int(region_meta.y);
    chip(0, region_badge[0], region_close[0], count, focused, acc, p, rgb);
    chip(1, region_badge[1], region_close[1], count, focused, acc, p, rgb);
    chip(2, region_badge[2], region_close[2], count, focused, acc, p, rgb);
    chip(3, region_badge[3], region_close[3], count, focused, acc, p, rgb);
#endif
  } else {
    rgb = rgb * dim;
  }
#else
  rgb = rgb * dim;
#endif

#ifdef OVERLAY_CHROME
  float loupe_opacity = fade.x;
  if (loupe.z > 0.0 && loupe_opacity > 0.0) {
    float radius = loupe.z;
    float dist = length(p - loupe.xy);
    if (dist <= radius) {
      float zoom = loupe.w;
      vec2 cursor = cursor_viewport.xy;
      vec2 source = cursor + (p - loupe.xy) / zoom;
      vec2 cell = floor(source);
      vec2 frac_part = source - cell;
      vec3 magnified = sample_window_pixel(cell + 0.5);
      if (zoom >= 4.0 && (frac_part.x < 1.0 / zoom || frac_part.y < 1.0 / zoom)) {
        magnified = mix(magnified, vec3(0.0), 0.35);
      }
      float edge = 1.5 / zoom;
      bool near_edge = frac_part.x <= edge || frac_part.x >= 1.0 - edge || frac_part.y <= edge ||
                       frac_part.y >= 1.0 - edge;
      if (all(equal(cell, floor(cursor))) && near_edge) magnified = acc;
      if (dist > radius - border * 1.5) magnified = acc;
      rgb = mix(rgb, magnified, (1.0 - smoothstep(radius - 1.0, radius, dist)) * loupe_opacity);
    }
  }
  rgb = mix(rgb, INK, pill_coverage(p, loupe_label) * loupe_opacity);
  if (!degenerate(swatch) && contains(swatch, p)) {
    rgb = mix(rgb, sample_window_pixel(floor(cursor_viewport.xy) + 0.5), loupe_opacity);
  }

  if (!degenerate(prompt)) {
    float coverage = pill_shape(p, prompt);
    rgb = mix(rgb, GROUND, coverage);
    bool focused_prompt = !degenerate(caret);
    rgb = mix(rgb, focused_prompt ? acc : QUIET_EDGE,
              clamp(coverage - pill_shape(p, inset(prompt, weight)), 0.0, 1.0));
    if ((!degenerate(selection_head) && contains(selection_head, p)) ||
        (!degenerate(selection_body) && contains(selection_body, p)) ||
        (!degenerate(selection_tail) && contains(selection_tail, p))) {
      rgb = mix(rgb, acc, 0.34);
    }
    if (focused_prompt && contains(caret, p)) rgb = acc;
  }

  bool menu_open = !degenerate(tier_menu);
  if (!degenerate(tier_pill)) {
    float coverage = pill_shape(p, tier_pill);
    rgb = mix(rgb, PILL_GROUND, coverage);
    rgb = mix(rgb, acc, coverage * 0.22);
    if (menu_open) {
      rgb = mix(rgb, acc, clamp(coverage - pill_shape(p, inset(tier_pill, weight)), 0.0, 1.0));
    }
    rgb = mix(rgb, LIGHT_INK, chevron_coverage(p, tier_chevron, menu_open));
  }

  if (!degenerate(copy_button)) {
    vec4 b = copy_button;
    float face = pill_shape(p, b);
    rgb = mix(rgb, GROUND, face);
    rgb = mix(rgb, QUIET_EDGE, clamp(face - pill_shape(p, inset(b, weight)), 0.0, 1.0));
    float side = b.z - b.x;
    float sheet = 0.40 * side;
    float radius = max(1.5, 0.06 * side);
    vec2 back_at = b.xy + vec2(0.38 * side, 0.20 * side);
    vec4 back = vec4(back_at, back_at + vec2(sheet));
    rgb = mix(rgb, LIGHT_INK,
              clamp(sheet_shape(p, back, radius) - sheet_shape(p, inset(back, weight), radius), 0.0, 1.0));
    vec2 front_at = b.xy + vec2(0.22 * side, 0.36 * side);
    vec4 front = vec4(front_at, front_at + vec2(sheet));
    rgb = mix(rgb, GROUND, sheet_shape(p, front, radius));
    rgb = mix(rgb, LIGHT_INK,
              clamp(sheet_shape(p, front, radius) - sheet_shape(p, inset(front, weight), radius), 0.0, 1.0));
  }

  if (menu_open) {
    float coverage = pill_shape(p, tier_menu);
    rgb = mix(rgb, GROUND, coverage);
    rgb = mix(rgb, acc, pill_shape(p, tier_chosen) * 0.30);
    rgb = mix(rgb, QUIET_EDGE, clamp(coverage - pill_shape(p, inset(tier_menu, weight)), 0.0, 1.0));
  }

  rgb = mix(rgb, vec3(1.0), pill_shape(p, hovered) * 0.10);
#endif
  frag_color = vec4(bgra_target ? rgb.bgr : rgb, 1.0);
}
)glsl";

}  // namespace borvix::capture::render
