// Test material for the encoder's quality table and its comparison with a
// peer (not part of the build): pans and zooms across photographs into a
// 30 fps Y4M, one photograph after the other with a hard cut between them,
// and mixes a rendered melody with speech into a 44100 Hz stereo WAV.
//
//   make_photo_clip OUT.y4m SECONDS PHOTO.jpg...        (640x480 pictures)
//   make_photo_clip OUT.y4m --size WxH --frames N [--view V] PHOTO...
//                                                        (V: the share of the photo's
//                                                         height shown at first, 0.9)
//   make_photo_clip --midi OUT.mid SECONDS               (our own melody as MIDI)
//   make_photo_clip --mix OUT.wav MUSIC.wav SPEECH.wav   (speech over music)
//
// scripts/make_test_clips.sh and scripts/compare_vp8.sh drive it.
#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/media_input.h"

namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGB
};

bool loadJpeg(const std::string& path, Rgb& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = int(info.output_width);
  out.height = int(info.output_height);
  out.pixels.resize(size_t(out.width) * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &out.pixels[size_t(info.output_scanline) * out.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  return true;
}

bool loadPng(const std::string& path, Rgb& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

bool loadPhoto(const std::string& path, Rgb& out) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  if (lower.size() > 4 && lower.substr(lower.size() - 4) == ".png") return loadPng(path, out);
  return loadJpeg(path, out);
}

// Bilinear sample of the photo at (x, y) in photo pixels.
void sample(const Rgb& p, double x, double y, double rgb[3]) {
  x = std::clamp(x, 0.0, p.width - 1.001);
  y = std::clamp(y, 0.0, p.height - 1.001);
  int x0 = int(x), y0 = int(y);
  double fx = x - x0, fy = y - y0;
  for (int c = 0; c < 3; ++c) {
    auto at = [&](int xx, int yy) { return double(p.pixels[(size_t(yy) * p.width + xx) * 3 + c]); };
    rgb[c] = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
  }
}

struct ClipShape {
  int width = 640, height = 480, frames = 0;
  double view = 0.9;  // share of the photo's height shown at the start of its shot
};

int makePictures(const char* out, const ClipShape& shape, const std::vector<std::string>& photos) {
  std::vector<Rgb> images(photos.size());
  for (size_t i = 0; i < photos.size(); ++i)
    if (!loadPhoto(photos[i], images[i])) {
      std::fprintf(stderr, "cannot read %s\n", photos[i].c_str());
      return 1;
    }
  const int w = shape.width, h = shape.height, fps = 30;
  const int frames = shape.frames;
  const int perPhoto = std::max(1, frames / int(images.size()));
  FILE* f = std::fopen(out, "wb");
  if (!f) return 1;
  std::fprintf(f, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", w, h, fps);
  vexa::Picture pic;
  pic.allocate(w, h);
  std::vector<double> cb(size_t(w) * h), cr(size_t(w) * h);
  for (int n = 0; n < frames; ++n) {
    const Rgb& p = images[std::min(size_t(n / perPhoto), images.size() - 1)];
    double t = double(n % perPhoto) / perPhoto;  // 0..1 within this photo
    // Zoom from showing 90% (or the asked share) of the photo's height
    // down to 0.61 of that, panning diagonally, as a camera would.
    double view = p.height * shape.view * (1.0 - t * 0.35 / 0.9);
    double scale = view / h;
    double cx = p.width * (0.35 + 0.3 * t), cy = p.height * (0.45 + 0.1 * std::sin(t * 3.1));
    // Keep the window inside the photograph.
    scale = std::min({scale, double(p.width) / w, double(p.height) / h});
    cx = std::clamp(cx, w / 2.0 * scale, p.width - w / 2.0 * scale);
    cy = std::clamp(cy, h / 2.0 * scale, p.height - h / 2.0 * scale);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double rgb[3];
        sample(p, cx + (x - w / 2.0) * scale, cy + (y - h / 2.0) * scale, rgb);
        double Y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        pic.y[size_t(y) * w + x] = uint8_t(std::clamp(std::lround(Y), 0l, 255l));
        cb[size_t(y) * w + x] = (rgb[2] - Y) * 0.564 + 128;
        cr[size_t(y) * w + x] = (rgb[0] - Y) * 0.713 + 128;
      }
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        size_t i = size_t(2 * y) * w + 2 * x;
        pic.cb[size_t(y) * (w / 2) + x] = uint8_t(std::clamp(std::lround((cb[i] + cb[i + 1] + cb[i + w] + cb[i + w + 1]) / 4), 0l, 255l));
        pic.cr[size_t(y) * (w / 2) + x] = uint8_t(std::clamp(std::lround((cr[i] + cr[i + 1] + cr[i + w] + cr[i + w + 1]) / 4), 0l, 255l));
      }
    std::fputs("FRAME\n", f);
    std::fwrite(pic.y.data(), 1, pic.y.size(), f);
    std::fwrite(pic.cb.data(), 1, pic.cb.size(), f);
    std::fwrite(pic.cr.data(), 1, pic.cr.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// A standard MIDI file (format 0) with a tune of our own: a walking bass on
// channel 1 and a pentatonic melody on channel 0.
int makeMidi(const char* out, double seconds) {
  std::vector<uint8_t> track;
  auto delta = [&](uint32_t ticks) {
    uint8_t bytes[4];
    int n = 0;
    do {
      bytes[n++] = ticks & 0x7F;
      ticks >>= 7;
    } while (ticks);
    for (int i = n - 1; i >= 0; --i) track.push_back(uint8_t(bytes[i] | (i ? 0x80 : 0)));
  };
  auto event = [&](uint32_t ticks, std::initializer_list<uint8_t> bytes) {
    delta(ticks);
    track.insert(track.end(), bytes);
  };
  event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 120 bpm
  event(0, {0xC0, 0});                             // piano
  event(0, {0xC1, 32});                            // acoustic bass
  static const int kMelody[] = {0, 2, 4, 7, 9, 7, 4, 2, 0, 4, 7, 12, 9, 7, 4, 0};
  static const int kBass[] = {0, 0, 5, 5, 7, 7, 5, 5};
  const int beats = int(seconds * 2);  // a beat is 480 ticks at 120 bpm
  for (int b = 0; b < beats; ++b) {
    int note = 60 + kMelody[b % 16];
    int bass = 36 + kBass[(b / 2) % 8];
    event(0, {0x90, uint8_t(note), 90});
    event(0, {0x91, uint8_t(bass), 80});
    event(480, {0x80, uint8_t(note), 0});
    event(0, {0x81, uint8_t(bass), 0});
  }
  event(0, {0xFF, 0x2F, 0x00});
  FILE* f = std::fopen(out, "wb");
  if (!f) return 1;
  const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
  std::fwrite(header, 1, sizeof header, f);
  uint32_t n = uint32_t(track.size());
  const uint8_t trackHeader[] = {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  std::fwrite(trackHeader, 1, sizeof trackHeader, f);
  std::fwrite(track.data(), 1, track.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

// Speech (any rate, mono) over the music (44100 Hz stereo), speech resampled
// linearly and repeated with pauses to the music's length.
int mix(const char* out, const char* musicPath, const char* speechPath) {
  vexa::WavAudio music, speech;
  std::string error;
  if (!vexa::readWav(musicPath, music, error) || !vexa::readWav(speechPath, speech, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const size_t frames = music.samples.size() / music.channels;
  const size_t speechFrames = speech.samples.size() / speech.channels;
  const double step = double(speech.sampleRate) / music.sampleRate;
  const size_t period = size_t((speechFrames / step) + music.sampleRate * 1.5);
  vexa::WavAudio result;
  result.sampleRate = music.sampleRate;
  result.channels = 2;
  result.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    double pos = double(i % period) * step;
    double voice = 0;
    if (pos + 1 < speechFrames) {
      size_t j = size_t(pos);
      double fr = pos - j;
      voice = speech.samples[j * speech.channels] * (1 - fr) + speech.samples[(j + 1) * speech.channels] * fr;
    }
    for (int c = 0; c < 2; ++c) {
      double m = music.samples[i * music.channels + (music.channels == 2 ? c : 0)];
      result.samples[i * 2 + c] = int16_t(std::clamp(0.6 * m + 0.8 * voice, -32768.0, 32767.0));
    }
  }
  if (!vexa::writeWav(out, result, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !std::strcmp(argv[1], "--midi")) return makeMidi(argv[2], std::atof(argv[3]));
  if (argc == 5 && !std::strcmp(argv[1], "--mix")) return mix(argv[2], argv[3], argv[4]);
  if (argc >= 4) {
    ClipShape shape;
    int arg = 2;
    if (argv[2][0] != '-') {
      shape.frames = int(std::atof(argv[2]) * 30);
      arg = 3;
    } else {
      for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        if (!std::strcmp(argv[arg], "--size"))
          std::sscanf(argv[arg + 1], "%dx%d", &shape.width, &shape.height);
        else if (!std::strcmp(argv[arg], "--frames"))
          shape.frames = std::atoi(argv[arg + 1]);
        else if (!std::strcmp(argv[arg], "--view"))
          shape.view = std::atof(argv[arg + 1]);
        else
          break;
      }
    }
    if (shape.width > 0 && shape.height > 0 && shape.width % 2 == 0 && shape.height % 2 == 0 && shape.frames > 0 &&
        shape.view > 0 && shape.view <= 1 && arg < argc)
      return makePictures(argv[1], shape, std::vector<std::string>(argv + arg, argv + argc));
  }
  std::fprintf(stderr,
               "usage: make_photo_clip OUT.y4m SECONDS PHOTO...\n"
               "       make_photo_clip OUT.y4m --size WxH --frames N [--view V] PHOTO...\n"
               "       make_photo_clip --midi OUT.mid SECONDS\n"
               "       make_photo_clip --mix OUT.wav MUSIC.wav SPEECH.wav\n");
  return 2;
}
