// The ways one 8x8 block (or one 16x16 area at half resolution) can be
// coded, each built exactly as the decoder will rebuild it: the candidate
// keeps its reconstruction, its squared error against the source, the bits
// of its in-block fields and the bundle values that the rate model prices.
#pragma once
#include <cstdint>

#include "encoder/rate_model.h"

namespace vexa::enc {

struct Candidate {
  uint8_t type = 0;  // block type, or the sub-block type of a scaled area
  int8_t dx = 0, dy = 0;
  uint8_t q = 0;
  uint32_t distortion = 0;  // squared error against the source
  uint16_t fieldBits = 0;   // bits the block reads itself (coefficients, quantiser, scan, run flags, residue)
  bool wrapped = false;     // a transform block whose levels wrapped round past 0 or 255 (see below)
  int16_t dc = 0;
  uint8_t colourCount = 0, runCount = 0, scan = 0, changeLimit = 0, residueExponent = 0;
  float estimate = 0;  // distortion + lambda * bits under the model it was made with
  uint8_t recon[64];
  union {
    int16_t coefficients[64];  // transform types, by coefficient number ([0] unused: dc)
    int8_t residue[64];        // residue type, by coefficient number
    struct {
      uint8_t colours[64];
      uint8_t patterns[8];
      uint8_t runs[64];   // run lengths minus one
      uint64_t runFlags;  // bit i set: run i is one colour
    } paint;
  };
};

// What the candidates of one plane share.
struct BlockCoderSettings {
  double lambda = 1;     // squared error per bit
  bool fast = true;      // fewer scans and quantisers
  int minColour = 0;     // 1 in the old revisions, which cannot store colour 0
  // Transform levels weighed by their exact bits, each lowered where that
  // pays (slower; the fast setting lowers only the levels of one this way
  // and prices the others by a fitted rule).
  bool exactLevels = false;
};

// Bits that depend on the bundles (type symbol excluded): motion offsets,
// colours, patterns, runs and DC steps.  The contexts are updated as the
// decoder's would be.
struct BundleContext {
  int colour = 0;     // high nibble of the last colour
  int intraDc = 0;    // last intra DC value
  int interDc = 0;    // last inter DC value
};
float bundleBits(const Candidate& c, const RateModel& model, BundleContext& context);

// An 8x8 area of pixels given by its top-left pixel and stride.
struct PixelBlock {
  const uint8_t* pixels;
  int stride;
};

// Intra types for `source`.  `weight` is 4 for half-resolution work blocks
// of a scaled area (each work pixel stands for four).  Each returns false
// when the type does not apply.
void makeFill(const PixelBlock& source, const BlockCoderSettings& s, Candidate& c);
// With a price list, each half row's pattern symbol is weighed by its bits
// at lambda times lambdaScale (the pixels of a scaled block count four
// times) and the colours then move to their pixels' means, unless the
// pattern's error and bits could not come under `beat` even with the
// cheapest symbols.
bool makePattern(const PixelBlock& source, const BlockCoderSettings& s, Candidate& c,
                 const RateModel* model = nullptr, double lambdaScale = 1, double beat = 1e300);
bool makeRun(const PixelBlock& source, const BlockCoderSettings& s, int scan, Candidate& c);
void makeRaw(const PixelBlock& source, const BlockCoderSettings& s, Candidate& c);
// Intra transform at quantiser q, from the forward transform of the source
// (by block position).
void makeIntra(const PixelBlock& source, const double transform[64], int q, const BlockCoderSettings& s,
               int weight, Candidate& c);
// The same in two steps: the levels alone, returning an estimate of the
// candidate's cost (its error in the transform plus lambda times modelled
// bits) to choose between quantisers cheaply, then the exact rebuild.
double quantiseIntra(const double transform[64], int q, const BlockCoderSettings& s, int weight, Candidate& c);
void settleIntra(const PixelBlock& source, const BlockCoderSettings& s, int weight, Candidate& c);

// Inter types over `prediction` (8x8 packed).
void makeMotion(const PixelBlock& source, const uint8_t prediction[64], int dx, int dy, Candidate& c);
void makeInter(const PixelBlock& source, const uint8_t prediction[64], const double transform[64], int dx, int dy,
               int q, const BlockCoderSettings& s, Candidate& c);
double quantiseInter(const double transform[64], int dx, int dy, int q, const BlockCoderSettings& s, Candidate& c);
void settleInter(const PixelBlock& source, const uint8_t prediction[64], const BlockCoderSettings& s, Candidate& c);
// `mustBeat` is the cost (error plus lambda times bits) of the best
// candidate so far: a residue that cannot cost less is not built.
bool makeResidue(const PixelBlock& source, const uint8_t prediction[64], int dx, int dy,
                 const BlockCoderSettings& s, double mustBeat, Candidate& c);

// Forward transform (orthonormal, by block position) of an 8x8 block of
// pixels, or of source minus prediction.
void transformPixels(const PixelBlock& source, double out[64]);
void transformDifference(const PixelBlock& source, const uint8_t prediction[64], double out[64]);

// The quantiser whose step suits lambda best: the squared step is about
// lambda / `ratio` (intra and inter differ).
int quantiserForLambda(double lambda, double ratio);

// Every pixel of a transform block whose only level is its DC (before the
// prediction is added, for inter blocks): a constant, found without the
// inverse transform.
uint8_t flatBlockValue(int dc, int q, bool intra);

// A transform block whose result passes 255 or 0 is wrapped round by the
// decoder (white turns black), so near black and white the plain
// candidate may be far off (it is then marked `wrapped`, even where it
// fell back to its DC alone).  These build the candidate at quantiser q
// from the source brought within a margin of the ends, the smallest of a
// few margins that keeps it in range; its error is still measured against
// the source.
void makeIntraInRange(const PixelBlock& source, int q, const BlockCoderSettings& s, int weight, Candidate& c);
void makeInterInRange(const PixelBlock& source, const uint8_t prediction[64], int dx, int dy, int q,
                      const BlockCoderSettings& s, Candidate& c);

// Squared error between an 8x8 source and packed pixels.
uint32_t blockError(const PixelBlock& source, const uint8_t* packed);

}  // namespace vexa::enc
