// The Movie record: one open movie.  Created by openMovie, destroyed by
// closeMovie; every other library stage works on it.
#pragma once
#include <cstdint>

#include "convert/conversion_state.h"
#include "movie/memory.h"
#include "movie/reader.h"
#include "movie/service.h"
#include "vexa/flags.h"

namespace vexa {

struct SoundChannel;  // sound/channel.h

struct ChangedRect {
  int32_t x, y, width, height;
};
constexpr int kMaxChangedRects = 8;

// Where the sound output stands in a restart (open, a loop back to frame 1,
// a seek, a sound skip).  Changed and read under the sound service lock.
enum SoundPhase : uint32_t {
  kSoundPlaying = 0,       // the rings feed the back ends
  kSoundResetAtDecode = 1, // the next decode restarts the sound; until then
                           // the sound already queued plays out
  kSoundStartPending = 2,  // the back ends are in a new pre-roll and the
                           // rings hold their audio back: the next decode
                           // lines the rings up with its frame and starts
};

enum HistoryRing : uint32_t {
  kHistoryDecodeStart = 0,
  kHistoryAudioTime = 1,
  kHistoryVideoTime = 2,
  kHistoryBlitTime = 3,
  kHistoryForegroundRead = 4,
  kHistoryIdleRead = 5,
  kHistoryBackgroundRead = 6,
  kHistoryRingCount = 7,
};

constexpr int kBundleCount = 9;

struct Movie {
  uint32_t width;   // shown width: header width, doubled by copy modes 3, 4, 5
  uint32_t height;  // shown height: doubled by copy modes 1, 2, 4, 5
  uint32_t frameCount;
  uint32_t currentFrame;  // 1-based frame whose packet is loaded
  uint32_t lastFrame;     // frame last shown
  uint32_t frameRateNum, frameRateDen;  // effective; numerator 0 = as fast as possible
  uint32_t readError;
  OpenFlags openFlags;
  uint32_t videoFlags;
  uint32_t sizeMinus8;
  ChangedRect changedRects[kMaxChangedRects];
  int32_t changedRectCount;  // -1 after every decode: not yet searched
  uint32_t planeToggle;      // which frame buffer holds the newest frame
  uint8_t* framePlanes[2];   // FramePlanes buffers: luma, then the two chroma planes
  uint8_t* alphaPlanes[2];
  uint32_t planeWidth, planeHeight;    // multiples of 16
  uint32_t chromaWidth, chromaHeight;  // half of the plane size
  uint8_t* changedBlockMap;            // one byte per 16x16 block, +16 spare
  uint32_t blockColumns, blockCount;
  uint32_t largestFrameSize;
  uint32_t indexFrameCount;
  uint32_t trackCount;
  uint32_t peakDataSpan, peakDataStart;
  bool paused;
  uint8_t* frameData;     // current frame packet
  uint8_t* preloadImage;  // first frame packet in memory; null when streaming
  uint32_t* frameIndex;
  IoReader reader;
  uint8_t* readBuffer;
  uint32_t readBufferSize;
  uint32_t fileWidth, fileHeight;
  uint32_t* trackSlots;
  uint32_t* trackBufferSizes;
  uint32_t* trackFormats;
  uint32_t* trackIds;
  // Frame sequencing and timing state.
  uint32_t framesDecoded;
  uint32_t firstDecodeTime;
  uint32_t decodeStartTime;
  uint32_t decodeEndTime;
  uint32_t timerBase;
  uint32_t timerBaseFrame;
  uint32_t lateThreshold;
  uint32_t frameStartTime;
  uint32_t slowestTime;
  uint32_t slowestFrame;
  uint32_t secondSlowestTime;
  uint32_t secondSlowestFrame;
  bool soundOn;
  bool videoOn;
  uint32_t memoryUsed;
  uint32_t videoTime, audioTime, blitTime;
  uint32_t openTime;
  uint32_t fileRateNum, fileRateDen;
  uint32_t roundedRate;
  uint32_t historyShift;
  uint32_t* history[kHistoryRingCount];
  uint32_t lastCopyFlags;
  uint32_t lastDecodedFrame;
  uint32_t playingTrackCount;
  uint32_t soundSkips;
  SoundChannel* channels;
  bool keepChangedMap;
  uint32_t skippedBlits;
  uint8_t* bundleBuffers[kBundleCount];
  uint32_t skipRun;
  uint32_t lateCredit, lateCreditStep;
  uint32_t readerServiceTick, soundServiceTick;
  ServiceNode soundService;
  // Bytes of the preloaded image that were read whole (a truncated file
  // reads short); frames beyond them take the read-error path.
  uint32_t preloadedBytes;
  // The conversion's choices that last from one copy to the next (the fast
  // path's width and the timed method choices): this movie's own.
  ConversionContext conversion;
  // Playback restarts at the frame decoded next (open, loop, seek, sound
  // skip): the timeline and, with sound, the output start when it is shown.
  bool restartAtDecode;
  uint32_t soundPhase;        // SoundPhase
  bool wholePictureNext;  // the next decode marks every block changed
  uint32_t audioDecodedAhead; // frame whose audio the loop decoded at its load
  uint32_t pauseStart;        // when the movie was paused; 0 while playing
  // The blocks the movie holds beyond its own group (the record heads that
  // one), freed with the record; the pointers above are views into them.
  OwnedBytes frameBlock;    // framePlanes[0] and the rest of the frame buffer group
  OwnedBytes readBlock;     // readBuffer, then the frame packet buffer (streaming)
  OwnedBytes preloadBlock;  // preloadImage when the movie read it (not a memory image)
};

}  // namespace vexa
