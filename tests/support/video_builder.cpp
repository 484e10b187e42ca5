/*
 * Turns block-level descriptions into the bit stream a plane decoder reads, wraps planes into a
 * frame's video data, and decodes it into harness-owned buffers. buildPlane works in two phases.
 * It first walks the block grid, gathering per row the values each bundle kind receives and the
 * bits read inline. It then writes the tree headers and interleaves bundle chunks with each row's
 * inline bits. buildVideoData adds the length words around those planes. VideoHarness alternates
 * between two frame buffers, so each decode can use the previous frame as its reference.
 */
#include "support/video_builder.h"

#include <algorithm>
#include <stdexcept>

#include "encoder/coefficient_writer.h"
#include "movie/container.h"
#include "video/frame_decode.h"

namespace vexa::test {

BlockPlan BlockPlan::fill(uint8_t c) {
  BlockPlan b;
  b.type = 6;
  b.colors = {c};
  return b;
}

BlockPlan BlockPlan::motion(int dx, int dy) {
  BlockPlan b;
  b.type = 2;
  b.dx = dx;
  b.dy = dy;
  return b;
}

BlockPlan BlockPlan::raw(const std::vector<uint8_t>& colors) {
  BlockPlan b;
  b.type = 9;
  b.colors = colors;
  return b;
}

BlockPlan BlockPlan::pattern(uint8_t c0, uint8_t c1, const std::vector<uint8_t>& rows) {
  BlockPlan b;
  b.type = 8;
  b.colors = {c0, c1};
  b.patterns = rows;
  return b;
}

// rotated(c, by, reversed) maps s to (s or 15 - s, plus by) mod 16, so every tree is a permutation
// of 0..15. For example, with reversed and by 7, symbol 0 becomes 6.
BundleTrees defaultBundleTrees() {
  // A mix of codebooks and permutations, so that a slot/value mix-up or a
  // wrong codebook shows in every test.
  auto rotated = [](unsigned codebook, unsigned by, bool reversed) {
    uint8_t symbols[16];
    for (unsigned s = 0; s < 16; ++s) symbols[s] = uint8_t(((reversed ? 15 - s : s) + by) % 16);
    return makeTreeCode(codebook, symbols);
  };
  BundleTrees t;
  t.blockTypes = rotated(5, 3, false);
  t.subBlockTypes = identityTreeCode(0);
  // Colour-high trees use codebooks 1 to 15, wrapping back to 1 for i = 15, and alternate between
  // reversed and forward orders.
  for (unsigned i = 0; i < 16; ++i) t.colorHigh[i] = rotated(1 + i % 15, i, i % 2 == 1);
  t.colors = rotated(13, 7, true);
  t.patterns = rotated(2, 1, false);
  t.xOffsets = rotated(8, 0, false);
  t.yOffsets = rotated(9, 5, true);
  t.runs = rotated(15, 11, false);
  return t;
}

namespace {

struct RowData {
  std::vector<int> values[kBundleKindCount];
  BitWriter inlineBits;
  void push(BundleKind kind, int v) { values[int(kind)].push_back(v); }
};

// The scan index goes inline in 4 bits, followed by one inline bit per run. A same-colour run
// pushes its colour before its length, while a mixed run pushes its length before its colours. The
// decoder reads the two bundles in these orders.
void emitRun(const BlockPlan& b, RowData& row) {
  row.inlineBits.putBits(b.scan, 4);
  unsigned total = 0;
  for (const RunPlan& run : b.runs) {
    if (run.length < 1 || run.length > 16) throw std::invalid_argument("run length 1..16");
    row.inlineBits.putBit(run.same);
    if (run.same) {
      row.push(BundleKind::Colors, run.colors.at(0));
      row.push(BundleKind::Runs, int(run.length - 1));
    } else {
      if (run.colors.size() != run.length) throw std::invalid_argument("run colours");
      row.push(BundleKind::Runs, int(run.length - 1));
      for (uint8_t c : run.colors) row.push(BundleKind::Colors, c);
    }
    total += run.length;
  }
  // Runs of 16, 16, 16 and 15 total 63, so the last pixel takes lastColor, which must then be set.
  // A total above 63 is not rejected.
  if (total < 63) throw std::invalid_argument("runs must cover the block");
  if (total == 63) row.push(BundleKind::Colors, b.lastColor.value());
}

void emitPattern(const BlockPlan& b, RowData& row) {
  row.push(BundleKind::Colors, b.colors.at(0));
  row.push(BundleKind::Colors, b.colors.at(1));
  if (b.patterns.size() != 8) throw std::invalid_argument("eight pattern rows");
  for (uint8_t p : b.patterns) row.push(BundleKind::Patterns, p);
}

// The DC goes to its bundle, the coefficients go inline, and the 4-bit q follows them.
void emitIntra(const BlockPlan& b, RowData& row) {
  row.push(BundleKind::IntraBlockDc, b.dc);
  writeCoefficients(row.inlineBits, b.coefficients, b.levels);
  row.inlineBits.putBits(b.q, 4);
}

void emitRaw(const BlockPlan& b, RowData& row) {
  if (b.colors.size() != 64) throw std::invalid_argument("64 raw colours");
  for (uint8_t c : b.colors) row.push(BundleKind::Colors, c);
}

void emitMotion(const BlockPlan& b, RowData& row) {
  row.push(BundleKind::XOffsets, b.dx);
  row.push(BundleKind::YOffsets, b.dy);
}

}  // namespace

std::vector<uint8_t> buildPlane(const PlanePlan& plane) {
  const uint32_t columns = plane.width / 8, rows = plane.height / 8;
  if (plane.blocks.size() != size_t(columns) * rows) throw std::invalid_argument("block grid size");
  std::vector<RowData> rowData(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    RowData& row = rowData[r];
    for (uint32_t c = 0; c < columns;) {
      const BlockPlan& b = plane.blocks[size_t(r) * columns + c];
      row.push(BundleKind::BlockTypes, int(b.type));
      switch (b.type) {
        // This type covers two columns. Only even rows carry its subtype and contents, while odd
        // rows push just the block type, and c skips the second column.
        case 1:
          if (r % 2 == 0) {
            row.push(BundleKind::SubBlockTypes, int(b.subType));
            switch (b.subType) {
              case 3: emitRun(b, row); break;
              case 5: emitIntra(b, row); break;
              case 6: row.push(BundleKind::Colors, b.colors.at(0)); break;
              case 8: emitPattern(b, row); break;
              case 9: emitRaw(b, row); break;
              default: break;
            }
          }
          c += 2;
          continue;
        case 2: emitMotion(b, row); break;
        case 3: emitRun(b, row); break;
        case 4: {
          emitMotion(b, row);
          ResiduePlan planned = planResidue(b.residue);
          // The default limit is one less than the planned changes: the reader counts changes up
          // to the limit and stops at the next one, so 5 changes need a limit of 4.
          unsigned limit = b.residueLimit >= 0 ? unsigned(b.residueLimit) : planned.changes ? planned.changes - 1 : 0;
          row.inlineBits.putBits(limit, 7);
          writeResidue(row.inlineBits, b.residue, planned.exponent, limit);
          break;
        }
        case 5: emitIntra(b, row); break;
        case 6: row.push(BundleKind::Colors, b.colors.at(0)); break;
        case 7:
          emitMotion(b, row);
          row.push(BundleKind::InterBlockDc, b.dc);
          writeCoefficients(row.inlineBits, b.coefficients, b.levels);
          row.inlineBits.putBits(b.q, 4);
          break;
        case 8: emitPattern(b, row); break;
        case 9: emitRaw(b, row); break;
        default: break;
      }
      ++c;
    }
  }

  BitWriter out;
  writeBundleTreeHeaders(out, plane.trees);
  BundleChunkWriter chunks(plane.trees, plane.width, plane.oldColors);
  const uint32_t planeWidth = plane.planeWidth ? plane.planeWidth : plane.width;
  size_t remaining[kBundleKindCount] = {};
  bool ended[kBundleKindCount] = {};
  // Before a row's inline bits, each kind whose previous chunk is used up gets a new chunk. A
  // chunk is capped by both its buffer room (halved for kinds 6 and 7) and the largest count its
  // length field can hold. An empty chunk ends the kind, and no further chunks follow for it.
  for (uint32_t r = 0; r < rows; ++r) {
    for (int k = 0; k < kBundleKindCount; ++k) {
      if (ended[k] || remaining[k] != 0) continue;
      auto kind = BundleKind(k);
      size_t limit = std::min<size_t>(bundleBufferBytes(kind, planeWidth) / (k == 6 || k == 7 ? 2 : 1),
                                      (size_t(1) << chunks.lengthWidth(kind)) - 1);
      // This row's values and those of the following rows, up to
      // rowsPerChunk rows that take values.
      std::vector<int> chunk;
      unsigned rowsTaken = 0;
      for (uint32_t t = r; t < rows && rowsTaken < plane.rowsPerChunk; ++t) {
        const auto& v = rowData[t].values[k];
        if (v.empty()) continue;
        // The first row with values is always taken. For example, with a limit of 6 and rows
        // holding 3 and 5 values, the chunk stops after the first row.
        if (rowsTaken > 0 && chunk.size() + v.size() > limit) break;
        chunk.insert(chunk.end(), v.begin(), v.end());
        ++rowsTaken;
      }
      if (chunk.size() > limit) throw std::invalid_argument("a row takes more values than a chunk holds");
      chunks.writeChunk(out, kind, chunk, plane.chunkOptions);
      if (chunk.empty()) ended[k] = true;
      remaining[k] = chunk.size();
    }
    // Values consumed by this row count against the chunk written for it or for an earlier row.
    for (int k = 0; k < kBundleKindCount; ++k) remaining[k] -= rowData[r].values[k].size();
    out.append(rowData[r].inlineBits);
  }
  out.alignToWord();
  return out.bytes();
}

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> buildVideoData(const FramePlan& frame) {
  const bool old = frame.revision != 'i';
  // The plane is copied, so setting oldColors leaves the caller's plan unchanged.
  auto build = [&](PlanePlan plane) {
    plane.oldColors = old;
    return buildPlane(plane);
  };
  std::vector<uint8_t> out;
  if (frame.alpha) {
    auto alpha = build(*frame.alpha);
    // Each length word counts itself, hence the extra 4. Luma gets one only in revision 'i', and
    // chroma never does.
    putWord(out, uint32_t(alpha.size() + 4));
    out.insert(out.end(), alpha.begin(), alpha.end());
  }
  auto luma = build(frame.luma);
  if (!old) putWord(out, uint32_t(luma.size() + 4));
  out.insert(out.end(), luma.begin(), luma.end());
  if (!frame.omitChroma) {
    auto first = build(frame.first), second = build(frame.second);
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
  }
  return out;
}

// 'f' and 'g' set both old flags, 'h' sets only the luma layout flag, and any other letter sets
// none.
OpenFlags revisionFlags(char revision) {
  switch (revision) {
    case 'f':
    case 'g':
      return flags::oldChromaOrder | flags::oldLumaLayout;
    case 'h':
      return flags::oldLumaLayout;
    default:
      return 0;
  }
}

VideoHarness::VideoHarness(uint32_t w, uint32_t h, bool alpha, bool oneBuffer_)
    : width(w), height(h), oneBuffer(oneBuffer_) {
  chromaWidth = uint32_t(chromaDimension(w));
  chromaHeight = uint32_t(chromaDimension(h));
  planeWidth = 2 * chromaWidth;
  planeHeight = 2 * chromaHeight;
  size_t frameBytes = size_t(planeWidth) * planeHeight + 2 * size_t(chromaWidth) * chromaHeight;
  for (int i = 0; i < (oneBuffer ? 1 : 2); ++i) {
    frames[i].assign(frameBytes, 0);
    if (alpha) alphas[i].assign(size_t(planeWidth) * planeHeight, 0);
  }
  // One map entry per 16x16 area of the plane, with a stride of planeWidth / 16 as mapAt reads it,
  // plus 16 entries more.
  map.assign(size_t(planeWidth / 16) * (planeHeight / 16) + 16, 0);
  uint32_t sizes[kVideoBundleCount];
  videoBundleBufferSizes(planeWidth, sizes);
  for (int i = 0; i < 9; ++i) {
    bundleStorage[i].assign(sizes[i], 0);
    bundles[i] = bundleStorage[i].data();
  }
}

void VideoHarness::decode(const std::vector<uint8_t>& videoData, OpenFlags openFlags, uint32_t videoFlags) {
  // With one buffer, destination and reference are the same buffer. Otherwise the frame decodes
  // into the older buffer and reads the newer one, and toggle then points at the fresh frame for
  // newest().
  unsigned next = oneBuffer ? 0 : 1 - toggle;
  VideoFrameInput in{};
  in.destination = frames[next].data();
  in.reference = frames[toggle].data();
  in.destinationAlpha = alphas[next].empty() ? nullptr : alphas[next].data();
  in.referenceAlpha = alphas[toggle].empty() ? nullptr : alphas[toggle].data();
  in.changedBlockMap = map.data();
  in.width = width;
  in.height = height;
  in.planeWidth = planeWidth;
  in.planeHeight = planeHeight;
  in.videoData = videoData.data();
  in.videoSize = uint32_t(videoData.size());
  // Decodes never run as key frames here.
  in.keyFrame = 0;
  in.bundleBuffers = bundles;
  in.openFlags = openFlags;
  in.videoFlags = videoFlags;
  decodeVideoFrame(in);
  toggle = next;
}

}  // namespace vexa::test
