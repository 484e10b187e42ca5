// Writes one compressed plane from the blocks the video encoder chose: the
// 23 code-tree headers (codebook and permutation picked from the plane's own
// symbol counts), then per row of blocks the bundle chunks the decoder will
// refill there, followed by the row's in-block fields.
#pragma once
#include <cstdint>
#include <vector>

namespace vexa::enc {

// Bits packed LSB first into 32-bit little-endian words.
class BitWriter {
 public:
  void put(uint32_t value, uint32_t bits) {
    if (bits == 0) return;
    uint64_t v = value & ((bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1));
    acc_ |= v << count_;
    count_ += bits;
    while (count_ >= 32) {
      words_.push_back(uint32_t(acc_));
      acc_ >>= 32;
      count_ -= 32;
    }
  }
  void putBit(bool b) { put(b ? 1 : 0, 1); }
  // Appends all bits of another writer.
  void append(const BitWriter& other);
  uint64_t bitCount() const { return uint64_t(words_.size()) * 32 + count_; }
  // The bits as whole words (the last one padded with zeros).
  std::vector<uint8_t> bytes() const;
  void clear() {
    words_.clear();
    acc_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint32_t> words_;
  uint64_t acc_ = 0;
  uint32_t count_ = 0;
};

enum BundleIndex : int {
  kBundleBlockTypes = 0,
  kBundleSubBlockTypes,
  kBundleColors,
  kBundlePatterns,
  kBundleXOffsets,
  kBundleYOffsets,
  kBundleIntraDc,
  kBundleInterDc,
  kBundleRuns,
  kBundleKinds
};

// What one row of blocks takes from each bundle, in order, and the bits its
// blocks read themselves.
struct RowContent {
  std::vector<int32_t> values[kBundleKinds];
  BitWriter fields;
};

struct PlaneContent {
  uint32_t width = 0;       // decode width, multiple of 8
  uint32_t lumaStride = 0;  // the movie's luma plane width (sets bundle capacities)
  bool oldRevision = false; // revisions f, g, h store colours offset by 128
  std::vector<RowContent> rows;
};

// Returns the plane's bytes, a whole number of words.
std::vector<uint8_t> writePlane(const PlaneContent& plane);

// Writers of the in-block fields, mirroring the decoder's readers.
// coefficients by coefficient number; coefficient 0 is not written.
void writeCoefficients(BitWriter& w, const int16_t coefficients[64]);
// The same walk, counting bits only (for rate estimates).
struct BitCounter {
  uint64_t bits = 0;
  void put(uint32_t, uint32_t n) { bits += n; }
  void putBit(bool) { ++bits; }
  uint64_t bitCount() const { return bits; }
};
// residue by coefficient number; returns the number of changes written
// (the change limit is written by the caller as that number minus one).
// When `maxChanges` stops it early, `coded` receives what the decoder gets.
int countResidueChanges(const int8_t residue[64]);
void writeResidue(BitWriter& w, const int8_t residue[64], int changeLimit, int8_t coded[64]);
void writeResidue(BitCounter& w, const int8_t residue[64], int changeLimit, int8_t coded[64]);

// Bits that writeCoefficients would use (for rate estimates).
uint32_t coefficientBits(const int16_t coefficients[64]);

// Codebook code lengths, for rate estimates.
extern const uint8_t kCodeLengths[16][16];

}  // namespace vexa::enc
