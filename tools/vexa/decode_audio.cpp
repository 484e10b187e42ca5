// vexa decode --audio: one track's PCM as a 16-bit WAV.  Frames are walked in
// order with the container's packet walk and every nonzero audio packet of
// the track goes through one decoder for the whole run, exactly the bytes
// decodeAudioPacket would put into the track's ring.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/decoder.h"
#include "decode_parts.h"
#include "movie/container.h"

namespace vexa::tool {
namespace {

// Lets File close its stream when it goes out of scope, skipping a null stream.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Lets the unique_ptr release the decoder through closeAudioDecoder.
struct DecoderCloser {
  void operator()(AudioDecoder* d) const { closeAudioDecoder(d); }
};

// Reads exactly size bytes at offset and fails on a short read. The offset passes through long for
// fseek.
bool readAt(std::FILE* f, uint64_t offset, void* to, size_t size) {
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(to, 1, size, f) == size;
}

// Stores the low `bytes` bytes of value in little-endian order, so 0x12345678 with 4 bytes becomes
// 78 56 34 12.
void putLe(uint8_t* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t kWavHeaderSize = 44;

// Fills a 44-byte PCM WAV header for 16-bit samples. The RIFF size counts everything after the
// first 8 bytes, plus a pad byte when the data size is odd, so 1001 data bytes give 36 + 1001 + 1
// = 1038. For 44100 Hz stereo the byte rate is 176400 and the block align is 4.
void wavHeader(uint8_t* h, uint32_t rate, uint32_t channels, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  putLe(h + 4, 36 + dataBytes + (dataBytes & 1), 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe(h + 16, 16, 4);
  putLe(h + 20, 1, 2);  // PCM
  putLe(h + 22, channels, 2);
  putLe(h + 24, rate, 4);
  putLe(h + 28, rate * channels * 2, 4);
  putLe(h + 32, channels * 2, 2);
  putLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  putLe(h + 40, dataBytes, 4);
}

// Where the PCM goes: the WAV's data chunk.  A RIFF size is 32 bits, so a
// movie whose packets promise more than that is refused rather than wrapped.
struct WavSink {
  // The output stream. The sink writes to it but does not close it.
  std::FILE* file;
  // PCM bytes accepted so far, including silence written as zeros. This becomes the data chunk's
  // size.
  uint64_t bytes = 0;
  // Set on the first write error. After that, nothing more is written.
  bool failed = false;
  // Set when another call would push the data past what the 32-bit RIFF sizes can hold.
  bool tooLong = false;
};

// The callback given to decodeAudioPacketTo, with the WavSink as its context. The limit leaves
// room for the 44-byte header and a pad byte, and it is checked before writing, so a refused call
// writes nothing. A null pcm means count bytes of silence, written from a zero buffer in chunks of
// at most 4096 bytes.
void writePcm(void* context, const uint8_t* pcm, uint32_t count) {
  auto* sink = static_cast<WavSink*>(context);
  if (sink->failed || sink->tooLong) return;
  if (sink->bytes + count > 0xFFFFFFFFull - kWavHeaderSize - 1) {
    sink->tooLong = true;
    return;
  }
  if (pcm) {
    sink->failed = std::fwrite(pcm, 1, count, sink->file) != count;
  } else {
    static const uint8_t zeros[4096] = {};
    for (uint32_t left = count; left && !sink->failed;) {
      const uint32_t n = left < sizeof zeros ? left : sizeof zeros;
      sink->failed = std::fwrite(zeros, 1, n, sink->file) != n;
      left -= n;
    }
  }
  sink->bytes += count;
}

// Prints the message with the command's prefix and returns exit code 1.
int fail(const char* text) {
  std::fprintf(stderr, "vexa decode: %s\n", text);
  return 1;
}

}  // namespace

// Reads the header, the chosen track's format word and the frame index, and checks them. Only then
// is the output opened. It then decodes every frame's packet for that track into the WAV and
// finally rewrites the header with the real sizes.
int decodeAudioWav(const DecodeOptions& options) {
  File in(std::fopen(options.input.c_str(), "rb"));
  if (!in) {
    std::fprintf(stderr, "vexa decode: cannot open %s: %s\n", options.input.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // The file's length bounds every later read, so a truncated movie is caught before it is read
  // past its end.
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return fail("cannot read the movie");
  const long end = std::ftell(in.get());
  if (end < 0) return fail("cannot read the movie");
  const uint64_t available = static_cast<uint64_t>(end);

  uint8_t headerBytes[kHeaderSize] = {};
  // A file shorter than the header is read as far as it goes, and the rest stays zero.
  // validateHeader receives the real byte count to judge it.
  const uint32_t got = available < kHeaderSize ? static_cast<uint32_t>(available) : kHeaderSize;
  if (!readAt(in.get(), 0, headerBytes, got)) return fail("cannot read the movie");
  MovieHeader h;
  parseHeader(headerBytes, &h);
  if (const char* error = validateHeader(h, got, available)) return fail(error);

  const uint32_t tracks = h.audioTrackCount;
  if (options.trackIndex >= tracks) {
    std::fprintf(stderr, "vexa decode: no audio track at index %u (the movie has %u)\n",
                 options.trackIndex, tracks);
    return 1;
  }
  uint8_t formatBytes[4];
  // Each track has one 4-byte format word, starting at trackFormatsOffset(tracks).
  if (!readAt(in.get(), trackFormatsOffset(tracks) + 4ull * options.trackIndex, formatBytes, 4))
    return fail("cannot read the movie");
  const uint32_t format = readWord(formatBytes);
  if (!(format & trackformat::hasAudio)) {
    std::fprintf(stderr, "vexa decode: audio track %u carries no audio\n", options.trackIndex);
    return 1;
  }
  // The sample rate comes from the masked bits of the format word, and the stereo flag picks 2
  // channels over 1.
  const uint32_t rate = format & trackformat::sampleRateMask;
  const uint32_t channels = (format & trackformat::stereo) ? 2 : 1;

  // validateHeader has checked that the index fits in the file.
  std::vector<uint8_t> indexBytes(4ull * (uint64_t{h.indexFrameCount} + 1));
  // The index has one more word than there are frames. Frame f starts at the entry f - 1.
  if (!readAt(in.get(), frameIndexOffset(tracks), indexBytes.data(), indexBytes.size()))
    return fail("cannot read the movie");
  std::vector<uint32_t> index(h.indexFrameCount + 1ull);
  for (size_t i = 0; i < index.size(); ++i) index[i] = readWord(indexBytes.data() + 4 * i);
  if (const char* error = validateIndex(h, index.data())) return fail(error);

  // A single decoder serves every packet, so the decoder state carries from one frame to the next.
  std::unique_ptr<AudioDecoder, DecoderCloser> decoder(openAudioDecoder(rate, channels));
  if (!decoder) return fail("out of memory");

  File out(std::fopen(options.audioOutput.c_str(), "wb"));
  if (!out) {
    std::fprintf(stderr, "vexa decode: cannot write %s: %s\n", options.audioOutput.c_str(),
                 std::strerror(errno));
    return 1;
  }
  uint8_t wav[kWavHeaderSize];
  // The header is first written with zero sizes to reserve its 44 bytes, and is rewritten once the
  // data length is known.
  wavHeader(wav, rate, channels, 0);
  WavSink sink{out.get()};
  sink.failed = std::fwrite(wav, 1, kWavHeaderSize, out.get()) != kWavHeaderSize;

  std::vector<uint8_t> packet;
  std::vector<AudioPacketRef> audio(tracks);
  int status = 0;
  // Frames are numbered from 1. The loop also stops at a write failure or when the audio grows too
  // long.
  for (uint32_t frame = 1; frame <= h.frameCount && !sink.failed && !sink.tooLong; ++frame) {
    const uint32_t size = packetSize(index.data(), frame);
    const uint64_t offset = indexOffset(index[frame - 1]);
    // A movie cut short: stop before sizing a buffer by what is not there.
    const bool present = offset + size <= available;
    // The buffer is sized only after the packet is known to lie within the file.
    if (present) packet.resize(size);
    // A missing or unreadable packet ends decoding at that frame, but the WAV is still finished
    // with what was decoded so far.
    if (!present || !readAt(in.get(), offset, packet.data(), size)) {
      std::fprintf(stderr, "vexa decode: read error in frame %u\n", frame);
      status = kStoppedAtDamage;
      break;
    }
    PacketLayout layout;
    if (!walkFramePacket(packet.data(), size, tracks, audio.data(), &layout)) {
      std::fprintf(stderr, "vexa decode: frame %u: an audio packet runs past the frame's end\n",
                   frame);
      status = kStoppedAtDamage;
      break;
    }
    // Only the chosen track is decoded, and frames with an empty packet for it are skipped.
    const AudioPacketRef& ours = audio[options.trackIndex];
    if (ours.length != 0)
      decodeAudioPacketTo(decoder.get(), ours.data, ours.length, writePcm, &sink);
  }
  // Overlong audio makes the exit code 1, but the file is still closed off with the bytes that
  // fit.
  if (sink.tooLong) {
    status = fail("the decoded audio is too long for a WAV file");
  }

  // Close the data chunk (a pad byte keeps RIFF chunks even) and fill in the sizes.
  const uint32_t dataBytes = static_cast<uint32_t>(sink.bytes);
  // The pad byte is written only when the data size is odd.
  if (!sink.failed && (dataBytes & 1)) sink.failed = std::fputc(0, out.get()) == EOF;
  wavHeader(wav, rate, channels, dataBytes);
  if (!sink.failed) {
    sink.failed = std::fseek(out.get(), 0, SEEK_SET) != 0 ||
                  std::fwrite(wav, 1, kWavHeaderSize, out.get()) != kWavHeaderSize;
  }
  // release hands the stream over, so File's deleter does not close it a second time. A failed
  // close counts as a write failure.
  if (std::fclose(out.release()) != 0) sink.failed = true;
  if (sink.failed) {
    std::fprintf(stderr, "vexa decode: cannot write %s\n", options.audioOutput.c_str());
    return 1;
  }
  // Returns 0, 1 for overlong audio, or kStoppedAtDamage when the movie was cut short.
  return status;
}

}  // namespace vexa::tool
