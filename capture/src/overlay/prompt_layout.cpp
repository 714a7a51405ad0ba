// Layout of the prompt box and the controls hanging off it.
#include "overlay/prompt_layout.hpp"

#include <algorithm>
#include <cmath>

#include "borvix/common/text.hpp"
#include "overlay/selection_model.hpp"

namespace borvix::capture {

namespace {

float advance_of(const GlyphMap& glyphs, char32_t c) {
  auto it = glyphs.find(c);
  // A character missing from the map takes no width rather than failing.
  return it == glyphs.end() ? 0.0f : it->second.advance;
}

float width_of(const GlyphMap& glyphs, std::string_view utf8) { return text_width(glyphs, text::to_u32(utf8)); }

// Measures the label for both tiers, so the width does not jump when the tier changes.
template <class F>
float widest(const GlyphMap& glyphs, F label) {
  return std::max(width_of(glyphs, label(Tier::Fast)), width_of(glyphs, label(Tier::Best)));
}

std::size_t caret_line_of(const std::vector<LineRange>& lines, const std::u32string& t, std::uint64_t c) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& ln = lines[k];
    // This range makes t[c - 1] valid. Index 0 takes the other branch and finds the first line,
    // and an index past the text falls through to the last.
    if (c >= 1 && c <= t.size()) {
      if (ln.end > c) return k;
      if (ln.end == c && !(c > ln.start && t[c - 1] == U'\n')) return k;
    } else if (ln.end >= c) {
      return k;
    }
  }
  return lines.empty() ? 0 : lines.size() - 1;
}

// Summed advances from the line's start up to index i, clamped to 0..TW.
float measure_to_index(const GlyphMap& glyphs, const std::u32string& t, const LineRange& ln, std::size_t i, float tw) {
  float w = 0;
  for (std::size_t k = ln.start; k < i && k < t.size(); ++k) w += advance_of(glyphs, t[k]);
  return std::clamp(w, 0.0f, tw);
}

// The index on a line nearest to dx pixels from its start, never after its line feed.
std::uint64_t index_at_x(const GlyphMap& glyphs, const std::u32string& t, const LineRange& ln, float dx) {
  if (dx <= 0) return ln.start;
  std::size_t idx = ln.start;
  float w = 0;
  while (idx < t.size()) {
    float a = advance_of(glyphs, t[idx]);
    // The midpoint of a character decides its side: with advances of 10, dx 14 gives the index
    // after the first character and dx 16 the one after the second.
    if (dx <= w + a / 2) break;
    w += a;
    ++idx;
  }
  std::size_t end = ln.end;
  // The index after a line feed belongs to the next line, so a click far to the right must stop in
  // front of it.
  if (end > ln.start && end - 1 < t.size() && t[end - 1] == U'\n') --end;
  return std::min(idx, end);
}

}  // namespace

std::string_view tier_credit_label(Tier t) { return t == Tier::Best ? "20 credits" : "1 credit"; }

float text_width(const GlyphMap& glyphs, std::u32string_view text) {
  float w = 0;
  for (char32_t c : text) w += advance_of(glyphs, c);
  return w;
}

bool inside(const FRect& r, float x, float y) {
  // The right and bottom edges are excluded, so a point on the border of two adjoining rectangles
  // hits just one. An empty rectangle contains nothing.
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom && r.right > r.left;
}

LayoutUnits layout_units(const SelectionState& s) {
  float scale = static_cast<float>(s.chrome_scale) * s.ui_scale;
  return LayoutUnits{scale, 8 * scale, 10 * scale};
}

float tier_pill_width(const GlyphMap& glyphs, float p) {
  // The 0.9 p is the chevron's width as laid out below; the 1.2 p is padding.
  return std::max(widest(glyphs, tier_label), 0.0f) + 1.2f * p + 0.9f * p;
}

// The ranges join without gaps and cover the whole text, each line feed belonging to the line it
// ends. There is always at least one line, and "a\n" gives two: 0..2 and an empty 2..2.
std::vector<LineRange> wrap_text(const GlyphMap& glyphs, std::u32string_view t, float tw) {
  std::vector<LineRange> lines;
  std::size_t start = 0, i = 0;
  float width = 0;
  std::optional<std::size_t> brk;
  while (i < t.size()) {
    char32_t c = t[i];
    if (c == U'\n') {
      lines.push_back({start, i + 1});
      start = i + 1;
      width = 0;
      brk.reset();
      ++i;
      continue;
    }
    width += advance_of(glyphs, c);
    // The test on i lets a line keep its first character even when that alone is too wide; without
    // it the loop would never advance.
    if (i > start && width > tw) {
      // Breaks after the last space, or inside the word if there is none, then goes back to
      // measure the carried part again. With advances of 10 and a width of 45, "ab cde" overflows
      // at the d, breaks at 3 and gives 0..3 and 3..6.
      std::size_t end = (brk && *brk > start) ? *brk : i;
      lines.push_back({start, end});
      start = i = end;
      width = 0;
      brk.reset();
      continue;
    }
    if (c == U' ') brk = i + 1;
    ++i;
  }
  lines.push_back({start, t.size()});
  return lines;
}

std::optional<PromptLayout> layout_prompt_box(const OverlayView& view, const GlyphMap& glyphs, float W, float H, float p,
                                              float q, float L) {
  const auto& sel = view.selection;
  if (!has_settled_region(sel)) return std::nullopt;
  const float s = static_cast<float>(sel.chrome_scale) * sel.ui_scale;
  // Relies on the check above for a focused region to exist.
  const IRect reg = sel.regions[*sel.focused].normalized();
  // Subtracted in 64 bits, since the distance between two 32-bit edges can overflow.
  const float rw = static_cast<float>(std::int64_t{reg.x1} - reg.x0);

  // Width of the box.
  const float T = tier_pill_width(glyphs, p);
  const float m = 200 * s + 0.5f * q + T;
  const float c = std::max(720 * s, m);
  // Beyond the cap the box takes only 30 percent of the extra width: a cap of 720 and a region of
  // 1000 give 804.
  const float w1 = rw <= c ? rw : c + 0.3f * (rw - c);
  const float w2 = std::max(w1, m);
  // Leaves room for the copy button and three gaps, though not below the minimum m. The next line
  // then holds the box to the window, even if that breaks the minimum.
  float B = std::min(w2, std::max(W - p - L - 3 * q, m));
  B = std::min(B, std::max(W - 2 * q, 1.0f));
  const float TW = std::max(B - 2 * p - T - 0.5f * q, 1.0f);

  PromptLayout out;
  out.line_height = L;
  out.text_width = TW;
  const bool placeholder = view.prompt.text.empty() && !view.prompt.focused;
  out.laid_out = text::to_u32(placeholder ? std::string_view(PROMPT_PLACEHOLDER) : std::string_view(view.prompt.text));
  const auto& t = out.laid_out;
  out.wrapped = wrap_text(glyphs, t, TW);
  const auto& lines = out.wrapped;

  const std::size_t caret_line = caret_line_of(lines, t, view.prompt.caret);
  const std::size_t n = std::min(lines.size(), PROMPT_VISIBLE_LINES);
  const std::size_t first = std::min(caret_line + 1 >= n ? caret_line + 1 - n : 0, lines.size() - n);
  out.first_shown = first;

  // Height and placement.
  const float BH = static_cast<float>(n) * L + 1.5f * p;
  const float rt = static_cast<float>(reg.y0), rb = static_cast<float>(reg.y1);
  float top;
  // Prefers the place below the region, then above it, and otherwise sits over its lower edge,
  // clamped to the window.
  if (rb + q + BH <= H - q) {
    top = rb + q;
  } else if (rt - q - BH >= q) {
    top = rt - q - BH;
  } else {
    top = std::clamp(rb - q - BH, q, std::max(H - BH - q, q));
  }
  float x = static_cast<float>((static_cast<double>(reg.x0) + static_cast<double>(reg.x1)) / 2.0) - B / 2;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; the clamps further down do the same.
  x = std::clamp(x, q, std::max(W - B - q, q));
  const float edge = x - q - (p + L);
  // The copy button hangs to the left of the box. If it would come too near the window's edge, the
  // box moves right by the shortfall, as far as there is room: x 10, q 10 and a button of 28 give
  // an edge of -28 and a shift of 38.
  if (edge < q) x += std::min(q - edge, std::max(W - q - (x + B), 0.0f));
  out.box = FRect{x, top, x + B, top + BH};
  out.copy_button = FRect{x - q - (p + L), top, x - q, top + p + L};
  out.text_left = x + p;
  out.text_top = top + 0.75f * p;

  for (std::size_t k = 0; k < n; ++k) {
    const auto& ln = lines[first + k];
    out.lines.push_back(LaidOutLine{t.substr(ln.start, ln.end - ln.start), out.text_left,
                                    out.text_top + static_cast<float>(k) * L});
  }

  // Tier pill and chevron.
  auto& pill = out.tier_pill;
  // The lower bounds keep the pill inside a box that is narrower than the pill.
  pill.right = std::max(out.box.right - 0.5f * p, out.box.left);
  pill.left = std::max(pill.right - T, out.box.left);
  pill.top = out.text_top - 0.15f * p;
  pill.bottom = out.text_top + L + 0.15f * p;
  out.tier_label_pos = FPoint{pill.left + 0.6f * p, out.text_top};
  auto& chev = out.tier_chevron;
  chev.right = std::max(pill.right - 0.4f * p, pill.left);
  chev.left = std::max(chev.right - 0.9f * p, pill.left);
  const double vc = (static_cast<double>(pill.top) + static_cast<double>(pill.bottom)) / 2.0;
  const double half = 0.9 * p * 0.55 * 0.5;
  chev.top = static_cast<float>(vc - half);
  chev.bottom = static_cast<float>(vc + half);

  // Tier menu.
  if (view.tier_menu_open) {
    TierMenuLayout menu;
    const float MW = std::max(2 * p + widest(glyphs, tier_label) + widest(glyphs, tier_credit_label) + 1.2f * p, T);
    const float left = std::clamp(pill.right - MW, 0.0f, std::max(W - MW, 0.0f));
    const float right = left + MW;
    const float RH = L + 0.5f * p;
    const float MH = 2 * RH + 0.8f * p;
    // The menu opens on the side of the box away from the region. If it would leave the window
    // there it changes sides, and the clamp settles the case where neither side fits.
    const bool box_above_region = rt >= out.box.bottom;
    const float below = out.box.bottom + 0.4f * q;
    const float above = out.box.top - 0.4f * q - MH;
    float mt = box_above_region ? above : below;
    if (mt + MH > H || mt < 0) mt = box_above_region ? below : above;
    mt = std::clamp(mt, 0.0f, std::max(H - MH, 0.0f));
    menu.rows[0] = FRect{left + 0.4f * p, mt + 0.4f * p, right - 0.4f * p, mt + 0.4f * p + RH};
    menu.rows[1] = FRect{left + 0.4f * p, menu.rows[0].bottom, right - 0.4f * p, menu.rows[0].bottom + RH};
    menu.panel = FRect{left, mt, right, mt + MH};
    for (int i = 0; i < 2; ++i) {
      Tier tier = i == 0 ? Tier::Fast : Tier::Best;
      menu.name_pos[i] = FPoint{left + 0.6f * p, menu.rows[i].top + 0.25f * p};
      menu.credit_pos[i] =
          FPoint{right - 0.6f * p - width_of(glyphs, tier_credit_label(tier)), menu.rows[i].top + 0.25f * p};
    }
    out.menu = menu;
  }

  // Caret.
  const std::size_t caret_k = std::min(caret_line - first, n - 1);
  out.caret_line = caret_line;
  if (view.prompt.focused) {
    const auto& ln = lines[first + caret_k];
    // The huge limit lets the caret stand past the text width, for instance after spaces at a
    // line's end, while the selection bands are held to TW.
    float cx = std::round(out.text_left + measure_to_index(glyphs, t, ln, view.prompt.caret, 1e30f));
    float ct = out.text_top + static_cast<float>(caret_k) * L;
    out.caret_rect = FRect{cx, ct, cx + std::max(s, 1.0f), ct + L};
  }

  // Selection bands over the prompt's own text.
  if (!placeholder && view.prompt.caret != view.prompt.anchor) {
    const std::size_t a = std::min(view.prompt.caret, view.prompt.anchor);
    const std::size_t z = std::max(view.prompt.caret, view.prompt.anchor);
    std::optional<std::size_t> f, g;
    for (std::size_t k = 0; k < n; ++k) {
      const auto& ln = lines[first + k];
      // Finds the first and last shown lines that the half-open selection a..z touches; lines
      // scrolled out of view get no band.
      if (a < ln.end && ln.start < z) {
        if (!f) f = k;
        g = k;
      }
    }
    if (f) {
      auto top_of = [&](std::size_t k) { return out.text_top + static_cast<float>(k) * L; };
      auto end_x = [&](std::size_t k) {
        const auto& ln = lines[first + k];
        // A line that the selection runs through is filled to the full width; one where it stops,
        // or the last shown, ends at the measured text.
        return (k == n - 1 || z < ln.end) ? measure_to_index(glyphs, t, ln, z, TW) : TW;
      };
      const float left_edge = out.text_left + measure_to_index(glyphs, t, lines[first + *f], a, TW);
      if (*f == *g) {
        out.selection_head = FRect{left_edge, top_of(*f), out.text_left + end_x(*f), top_of(*f) + L};
      } else {
        out.selection_head = FRect{left_edge, top_of(*f), out.text_left + TW, top_of(*f) + L};
        // The middle band exists only with at least one line between head and tail. Two adjoining
        // lines need just those two.
        if (*g > *f + 1) out.selection_body = FRect{out.text_left, top_of(*f + 1), out.text_left + TW, top_of(*g)};
        out.selection_tail = FRect{out.text_left, top_of(*g), out.text_left + end_x(*g), top_of(*g) + L};
      }
    }
  }

  // Unfocused text of nothing but spaces is dimmed as well, although the placeholder needs an
  // empty prompt.
  out.text_alpha = (text::trim(view.prompt.text).empty() && !view.prompt.focused) ? 0.66f : 1.0f;
  return out;
}

std::optional<PromptLayout> layout_prompt_box(const OverlayView& view, const OverlayFont& font) {
  auto u = layout_units(view.selection);
  return layout_prompt_box(view, font.glyphs, static_cast<float>(view.selection.bounds.x),
                           static_cast<float>(view.selection.bounds.y), u.p, u.q, font.line_height);
}

std::uint64_t prompt_index_at(const GlyphMap& glyphs, const PromptLayout& layout, float x, float y) {
  const auto ranges = layout.shown_lines();
  if (ranges.empty()) return 0;
  std::size_t line = 0;
  if (layout.line_height > 0) {
    double q = std::floor((static_cast<double>(y) - layout.text_top) / layout.line_height);
    if (q > 0) line = std::min(static_cast<std::size_t>(std::min(q, 1e9)), ranges.size() - 1);
  }
  return index_at_x(glyphs, layout.laid_out, ranges[line], x - layout.text_left);
}

std::optional<std::uint64_t> prompt_index_beside_caret(const GlyphMap& glyphs, const PromptLayout& layout, float x,
                                                       int step) {
  const auto line = static_cast<std::int64_t>(layout.caret_line) + step;
  if (line < 0 || line >= static_cast<std::int64_t>(layout.wrapped.size())) return std::nullopt;
  return index_at_x(glyphs, layout.laid_out, layout.wrapped[static_cast<std::size_t>(line)], x - layout.text_left);
}

}  // namespace borvix::capture
