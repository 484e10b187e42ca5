/*
 * Reads Y4M video into Pictures and 16-bit PCM WAV into memory, and writes WAV and Y4M files.
 * Y4mReader::open must succeed first: it parses the stream header, fixing size, frame rate and
 * chroma layout, and, for regular files, estimates a frame count. Each later read call fills one
 * Picture from one FRAME record. Chroma always arrives at half size in each direction: 4:2:2 and
 * 4:4:4 input is averaged down, and monochrome input leaves the chroma planes at 128.
 */
#include "encoder/media_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vexa {

// Chroma starts at 128, the middle of an 8-bit range. A mono read never writes chroma, and each
// read reallocates, so every mono frame has flat chroma.
void Picture::allocate(uint32_t w, uint32_t h) {
  width = w;
  height = h;
  y.assign(size_t(w) * h, 0);
  cb.assign(size_t(chromaWidth()) * chromaHeight(), 128);
  cr.assign(size_t(chromaWidth()) * chromaHeight(), 128);
}

// Standard input, taken for path "-", is never owned, so it is never closed.
Y4mReader::~Y4mReader() {
  if (file_ && ownsFile_) std::fclose(file_);
}

namespace {

// Returns the line without its newline. It returns false at end of file, even after a partial
// line, and once the line passes `limit`; a caller tells these from a clean end by whether `line`
// is empty.
bool readLine(FILE* f, std::string& line, size_t limit) {
  line.clear();
  for (;;) {
    int c = std::fgetc(f);
    if (c == EOF) return false;
    if (c == '\n') return true;
    if (line.size() >= limit) return false;
    line.push_back(char(c));
  }
}

bool parseUnsigned(const std::string& s, uint32_t& out) {
  // At most nine digits keeps the value below 10^9, so v cannot overflow; signs and empty text are
  // rejected.
  if (s.empty() || s.size() > 9) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  out = v;
  return true;
}

}  // namespace

bool Y4mReader::open(const std::string& path, std::string& error) {
  if (path == "-") {
    file_ = stdin;
  } else {
    file_ = std::fopen(path.c_str(), "rb");
    ownsFile_ = true;
  }
  if (!file_) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  // The prefix "YUV4MPEG2 " is ten characters long, which is why tag parsing starts at position
  // 10.
  if (!readLine(file_, line, 4096) || line.rfind("YUV4MPEG2 ", 0) != 0) {
    error = path + " is not a Y4M file";
    return false;
  }
  std::string colour = "420jpeg";
  bool interlaced = false;
  size_t pos = 10;
  while (pos < line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    std::string tag = line.substr(pos, end - pos);
    pos = end + 1;
    if (tag.empty()) continue;
    std::string value = tag.substr(1);
    switch (tag[0]) {
      case 'W':
        // A bad width or height becomes 0 and is rejected once all tags are read.
        if (!parseUnsigned(value, width_)) width_ = 0;
        break;
      case 'H':
        if (!parseUnsigned(value, height_)) height_ = 0;
        break;
      case 'F': {
        size_t colon = value.find(':');
        // The rate is numerator:denominator, both nonzero, for example F30000:1001.
        if (colon == std::string::npos || !parseUnsigned(value.substr(0, colon), rateNum_) ||
            !parseUnsigned(value.substr(colon + 1), rateDen_) || rateNum_ == 0 || rateDen_ == 0) {
          error = "bad frame rate in " + path;
          return false;
        }
        break;
      }
      case 'C':
        colour = value;
        break;
      case 'I':
        interlaced = value != "p" && value != "?";
        break;
      default:
        break;
    }
  }
  if (width_ == 0 || height_ == 0 || width_ > 16384 || height_ > 16384) {
    error = "bad picture size in " + path;
    return false;
  }
  (void)interlaced;  // fields are coded as progressive pictures
  // Any 420 variant is read the same way. 422 and 444 must match exactly, and any name starting
  // with mono counts as monochrome.
  if (colour.rfind("420", 0) == 0) {
    layout_ = Layout::C420;
  } else if (colour == "422") {
    layout_ = Layout::C422;
  } else if (colour == "444") {
    layout_ = Layout::C444;
  } else if (colour.rfind("mono", 0) == 0) {
    layout_ = Layout::Mono;
  } else {
    error = "unsupported Y4M colour layout C" + colour + " (use 420, 422, 444 or mono)";
    return false;
  }
  struct stat st;
  // Only regular files report a remaining size; for pipes and stdin the hint is left as it was.
  if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) {
    long here = std::ftell(file_);
    size_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    size_t luma = size_t(width_) * height_;
    size_t frame = luma;
    if (layout_ == Layout::C420) frame += 2 * cw * ch;
    if (layout_ == Layout::C422) frame += 2 * cw * height_;
    if (layout_ == Layout::C444) frame += 2 * luma;
    // A frame is its planes plus 6 bytes for "FRAME\n": 640x480 at 4:2:0 is 307200 + 2*320*240 =
    // 460800 bytes, 460806 with the header. FRAME lines with parameters are longer.
    if (here >= 0) frameCountHint_ = uint32_t((uint64_t(st.st_size) - uint64_t(here)) / (frame + 6));
  }
  return true;
}

bool Y4mReader::read(Picture& p, std::string& error) {
  error.clear();
  std::string line;
  // A clean end between frames returns false with an empty error.
  if (!readLine(file_, line, 4096)) {
    if (!line.empty()) error = "damaged Y4M frame header";
    return false;
  }
  if (line.rfind("FRAME", 0) != 0) {
    error = "damaged Y4M frame header";
    return false;
  }
  const uint32_t w = width_, h = height_, cw = (w + 1) / 2, ch = (h + 1) / 2;
  p.allocate(w, h);
  size_t luma = size_t(w) * h;
  auto readExact = [&](uint8_t* dst, size_t n) {
    if (std::fread(dst, 1, n, file_) != n) {
      error = "the Y4M input ends inside a frame";
      return false;
    }
    return true;
  };
  if (!readExact(p.y.data(), luma)) return false;
  switch (layout_) {
    case Layout::C420:
      return readExact(p.cb.data(), p.cb.size()) && readExact(p.cr.data(), p.cr.size());
    case Layout::Mono:
      return true;
    case Layout::C422:
    case Layout::C444: {
      // The raw buffer holds Cb then Cr. 4:4:4 planes are full width, and 4:2:2 planes are already
      // half width.
      const uint32_t srcW = layout_ == Layout::C444 ? w : cw;
      raw_.resize(size_t(srcW) * h * 2);
      if (!readExact(raw_.data(), raw_.size())) return false;
      // Average the samples that each 4:2:0 chroma sample covers.
      for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* src = raw_.data() + size_t(plane) * srcW * h;
        uint8_t* dst = plane == 0 ? p.cb.data() : p.cr.data();
        for (uint32_t cy = 0; cy < ch; ++cy) {
          for (uint32_t cx = 0; cx < cw; ++cx) {
            uint32_t sum = 0, count = 0;
            // Rows and columns past an odd edge are clipped, so edge samples average fewer inputs.
            for (uint32_t yy = 2 * cy; yy < std::min(2 * cy + 2, h); ++yy) {
              if (layout_ == Layout::C444) {
                for (uint32_t xx = 2 * cx; xx < std::min(2 * cx + 2, w); ++xx, ++count) sum += src[size_t(yy) * srcW + xx];
              } else {
                sum += src[size_t(yy) * srcW + cx];
                ++count;
              }
            }
            // Rounds halves up: the 4:4:4 samples 10, 11, 12, 12 give (45 + 2) / 4 = 11.
            dst[size_t(cy) * cw + cx] = uint8_t((sum + count / 2) / count);
          }
        }
      }
      return true;
    }
  }
  return false;
}

namespace {

// The top byte is widened before shifting, so values of 128 or more do not overflow a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

bool readWav(const std::string& path, WavAudio& audio, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) || std::memcmp(data.data() + 8, "WAVE", 4)) {
    error = path + " is not a WAV file";
    return false;
  }
  bool haveFormat = false;
  size_t pos = 12;
  // Each chunk is an id and a little-endian size followed by a body padded to an even length. The
  // walk stops when no full 8-byte header remains.
  while (pos + 8 <= data.size()) {
    uint32_t size = le32(&data[pos + 4]);
    const uint8_t* body = &data[pos + 8];
    size_t avail = data.size() - pos - 8;
    if (!std::memcmp(&data[pos], "fmt ", 4)) {
      if (size < 16 || avail < 16) break;
      uint16_t tag = le16(body);
      // These are set before validation, so a rejected file may still change them.
      audio.channels = le16(body + 2);
      audio.sampleRate = le32(body + 4);
      uint16_t bits = le16(body + 14);
      // For the extensible format, the real tag is the start of the sub-format at offset 24.
      if (tag == 0xFFFE && size >= 40 && avail >= 40) tag = le16(body + 24);  // extensible: sub-format
      if (tag != 1 || bits != 16) {
        error = path + ": only 16-bit PCM WAV is supported";
        return false;
      }
      if (audio.channels < 1 || audio.channels > 2) {
        error = path + ": only mono or stereo WAV is supported";
        return false;
      }
      if (audio.sampleRate < 1000 || audio.sampleRate > 65535) {
        error = path + ": the sample rate must be 1000 to 65535 Hz";
        return false;
      }
      haveFormat = true;
    } else if (!std::memcmp(&data[pos], "data", 4)) {
      if (!haveFormat) break;
      size_t bytes = std::min<size_t>(size, avail);  // a truncated file keeps what it has
      // The count is rounded down to whole frames: 10 bytes of stereo data give 5 samples, kept as
      // 4.
      size_t count = bytes / 2 / audio.channels * audio.channels;
      audio.samples.resize(count);
      for (size_t i = 0; i < count; ++i) audio.samples[i] = int16_t(le16(body + 2 * i));
      return true;
    }
    pos += 8 + size_t(size) + (size & 1);
  }
  error = path + ": no PCM format or data chunk";
  return false;
}

bool writeWav(const std::string& path, const WavAudio& audio, std::string& error) {
  std::vector<uint8_t> out;
  auto w32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  auto w16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  uint32_t bytes = uint32_t(audio.samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after its own field: 4 bytes for WAVE, 24 for fmt, 8 for the
  // data header, then the samples.
  w32(36 + bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  w32(16);
  w16(1);
  w16(audio.channels);
  w32(audio.sampleRate);
  // 44100 Hz stereo gives a byte rate of 176400 and a block align of 4.
  w32(audio.sampleRate * audio.channels * 2);
  w16(audio.channels * 2);
  w16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  w32(bytes);
  for (int16_t s : audio.samples) w16(uint16_t(s));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create " + path;
    return false;
  }
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose flushes buffered data, so its failure counts as a write failure.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write " + path;
  return ok;
}

bool writeY4m(const std::string& path, const std::vector<Picture>& frames, uint32_t rateNum, uint32_t rateDen,
              bool mono, std::string& error) {
  if (frames.empty()) {
    error = "no frames";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create " + path;
    return false;
  }
  // The size comes from the first frame. Output is always progressive with square pixels.
  std::fprintf(f, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 %s\n", frames[0].width, frames[0].height, rateNum, rateDen,
               mono ? "Cmono" : "C420jpeg");
  bool ok = true;
  for (const Picture& p : frames) {
    // ok short-circuits, so nothing more is written after the first failure.
    ok = ok && std::fputs("FRAME\n", f) >= 0;
    ok = ok && std::fwrite(p.y.data(), 1, p.y.size(), f) == p.y.size();
    if (!mono) {
      ok = ok && std::fwrite(p.cb.data(), 1, p.cb.size(), f) == p.cb.size();
      ok = ok && std::fwrite(p.cr.data(), 1, p.cr.size(), f) == p.cr.size();
    }
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace vexa
