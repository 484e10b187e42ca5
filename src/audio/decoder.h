// AudioDecoder: one audio track's decoder.  A block is a spectrum (two float
// terms and integer coefficients scaled per band by a logarithmic quantiser);
// the decoder rebuilds it, runs the inverse real DFT, scales and clips to 16
// bits and cross-fades the first sixteenth of each block with the tail of
// the block before.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/transform.h"

namespace vexa {

struct SoundChannel;

constexpr uint32_t kMaxAudioBands = 25;
constexpr uint32_t kMaxOverlap = kMaxTransformLength / 16;

struct AudioDecoder {
  uint32_t blockLength;    // N: samples per block over all channels, 512 … 4096
  float outputScale;       // 2 / √N
  uint32_t overlapLength;  // L = N / 16
  alignas(32) int16_t output[kMaxTransformLength];
  uint32_t firstBlock;     // the next block is delivered without a cross-fade
  uint32_t bandCount;      // B <= 25
  uint32_t bandEdges[kMaxAudioBands + 1];  // in coefficient pairs
  TransformTables transform;
  alignas(32) int16_t overlapSamples[kMaxOverlap];
};

// Null when memory runs out.  The rate is the file's rate (bits 0-15 of the
// track format word), channels 1 or 2.  One memory block (allocateBlock)
// holds the whole record; closeAudioDecoder clears and frees it.
AudioDecoder* openAudioDecoder(uint32_t sampleRate, uint32_t channels);
void closeAudioDecoder(AudioDecoder* decoder);

struct AudioBlockResult {
  const int16_t* pcm;     // the decoder's output buffer
  uint32_t pcmBytes;      // 2·(N − L)
  uint32_t bytesUsed;     // whole words the block took (may run past `size`)
};

// Decodes one block starting at `block`; `size` bytes are readable there and
// every bit beyond them reads as 0.
AudioBlockResult decodeAudioBlock(AudioDecoder* decoder, const uint8_t* block, size_t size);

// Receives the PCM of a packet in order; `bytes` null means that many bytes
// of silence.
using AudioSink = void (*)(void* context, const uint8_t* bytes, uint32_t count);

// Decodes one audio packet (decodedBytes word, then the blocks; `size` bytes)
// and hands exactly decodedBytes bytes to the sink: whole blocks while the
// packet has data, the last one cut short, and silence for whatever the
// packet is too short to hold.
void decodeAudioPacketTo(AudioDecoder* decoder, const uint8_t* packet, size_t size, AudioSink sink,
                         void* context);

// The library's form: the PCM goes into the channel's ring (oldest bytes
// dropped when it is full).  Call with the sound service lock held.
void decodeAudioPacket(SoundChannel* channel, const uint8_t* packet, size_t size);

}  // namespace vexa
