/*
 * Paints animated test pictures and renders a test melody from formulas alone, given only size,
 * index and text. syntheticFrame layers, in order, a folding luma gradient, wavy chroma, a ball, a
 * rotating bar and a scrolling text strip, each later layer overwriting earlier ones through
 * setPixel. syntheticMelody builds interleaved 16-bit samples note by note.
 */
#include "encoder/synthetic.h"

#include <algorithm>
#include <cmath>

namespace vexa {

namespace {

// 5x7 glyphs, one byte per row (bit 4 is the leftmost column).
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

// Linear search. A character absent from the table yields nullptr, which drawText skips, leaving
// its cell unpainted.
const uint8_t* glyphRows(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return g.rows;
  return nullptr;
}

void setPixel(Picture& p, int x, int y, uint8_t luma, uint8_t cb, uint8_t cr) {
  if (x < 0 || y < 0 || x >= int(p.width) || y >= int(p.height)) return;
  p.y[size_t(y) * p.width + x] = luma;
  // Chroma is at half resolution, so each pixel writes the chroma sample shared by its 2x2 square,
  // and the last writer in that square sets its colour.
  size_t c = size_t(y / 2) * p.chromaWidth() + x / 2;
  p.cb[c] = cb;
  p.cr[c] = cr;
}

}  // namespace

void drawText(Picture& p, const std::string& text, int x0, int y0, int scale, uint8_t luma, uint8_t cb, uint8_t cr) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Each character occupies a cell 6*scale wide, five font columns and one gap, placed by its
    // index, so skipped characters still take their space.
    const uint8_t* rows = glyphRows(char(std::toupper(static_cast<unsigned char>(text[i]))));
    if (!rows) continue;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (rows[r] & (0x10 >> c))
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx)
              setPixel(p, x0 + int(i) * 6 * scale + c * scale + sx, y0 + r * scale + sy, luma, cb, cr);
  }
}

Picture syntheticFrame(uint32_t width, uint32_t height, uint32_t index, const std::string& banner) {
  Picture p;
  p.allocate(width, height);
  const double t = index / 30.0;
  // A slowly drifting diagonal gradient with soft colour.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      {
        // A triangle wave, so the gradient folds back instead of jumping.
        uint32_t v = (x + y + uint32_t(t * 40)) * 150 / (width + height + 1) % 320;
        p.y[size_t(y) * width + x] = uint8_t(40 + (v < 160 ? v : 319 - v));
      }
  for (uint32_t y = 0; y < p.chromaHeight(); ++y)
    for (uint32_t x = 0; x < p.chromaWidth(); ++x) {
      p.cb[size_t(y) * p.chromaWidth() + x] = uint8_t(128 + 40 * std::sin(x * 0.05 + t));
      p.cr[size_t(y) * p.chromaWidth() + x] = uint8_t(128 + 40 * std::cos(y * 0.04 - t * 0.7));
    }
  // A ball bouncing across the picture.
  const double r = std::max(3.0, std::min(width, height) / 8.0);
  // The ball's centre stays at least r from each edge, so the ball is drawn whole; the absolute
  // sine makes its vertical path bounce.
  const double bx = r + (width - 2 * r) * (0.5 + 0.5 * std::sin(t * 1.3));
  const double by = r + (height - 2 * r) * std::fabs(std::sin(t * 2.1));
  for (int y = int(by - r); y <= int(by + r); ++y)
    for (int x = int(bx - r); x <= int(bx + r); ++x) {
      double d = std::hypot(x - bx, y - by);
      if (d <= r) setPixel(p, x, y, uint8_t(200 - 60 * d / r), 90, 200);
    }
  // A rotating bar.
  const double cx = width * 0.7, cy = height * 0.6, len = std::min(width, height) * 0.25, angle = t * 1.7;
  // Half-pixel steps along the bar, five pixels across, leave no gaps in the rotated line.
  for (double s = -len; s <= len; s += 0.5)
    for (int w = -2; w <= 2; ++w)
      setPixel(p, int(cx + s * std::cos(angle) - w * std::sin(angle)), int(cy + s * std::sin(angle) + w * std::cos(angle)),
               230, 200, 80);
  // A banner of text scrolling from right to left over a dark strip.
  const int scale = std::max(1, int(height / 60));
  const int stripTop = int(height) - 10 * scale;
  for (int y = std::max(0, stripTop); y < int(height); ++y)
    for (uint32_t x = 0; x < width; ++x) setPixel(p, int(x), y, 20, 128, 128);
  const int textWidth = int(banner.size()) * 6 * scale;
  // The text moves 2*scale pixels per frame and wraps after width+textWidth. At 640x480 with
  // "VEXA", scale 8 gives textWidth 192, so the offset is 640 at index 0 and 0 at index 40.
  const int offset = int(width) - int(index * uint32_t(scale) * 2) % (int(width) + textWidth);
  drawText(p, banner, offset, stripTop + scale + scale / 2, scale, 235, 128, 128);
  return p;
}

WavAudio syntheticMelody(uint32_t sampleRate, uint32_t channels, double seconds) {
  WavAudio a;
  a.sampleRate = sampleRate;
  a.channels = channels;
  const size_t frames = size_t(seconds * sampleRate);
  a.samples.resize(frames * channels);
  // A pentatonic tune of our own, each note a plucked sine with overtones.
  static const int kNotes[] = {0, 2, 4, 7, 9, 7, 4, 2, 0, 4, 7, 12, 9, 7, 4, 0};
  const double noteLength = 0.25;
  for (size_t i = 0; i < frames; ++i) {
    double t = double(i) / sampleRate;
    // n counts quarter-second notes; kNotes repeats every 16 notes, and the bass takes the note
    // that opens each group of four.
    int n = int(t / noteLength);
    double local = t - n * noteLength;
    double freq = 261.63 * std::pow(2.0, kNotes[n % 16] / 12.0);
    // The envelope ramps up over the first 5 ms of a note (local*200 reaches 1 at 0.005 s) and
    // then decays exponentially.
    double env = std::exp(-local * 6.0) * std::min(1.0, local * 200.0);
    double v = env * (std::sin(2 * M_PI * freq * t) + 0.3 * std::sin(4 * M_PI * freq * t) +
                      0.1 * std::sin(6 * M_PI * freq * t));
    // The bass base frequency is about a quarter of the melody's.
    double bass = 0.3 * std::sin(2 * M_PI * 65.41 * std::pow(2.0, kNotes[(n / 4) * 4 % 16] / 12.0) * t);
    for (uint32_t c = 0; c < channels; ++c) {
      // In stereo the melody is scaled by 0.8 on the left and 1.2 on the right while the bass
      // stays even; the clamp keeps the sum within int16.
      double pan = channels == 2 ? (c == 0 ? 0.8 : 1.2) : 1.0;
      a.samples[i * channels + c] = int16_t(std::clamp((v * pan + bass) * 9000.0, -32768.0, 32767.0));
    }
  }
  return a;
}

}  // namespace vexa
