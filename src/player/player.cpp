#include "player/player.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "display/display_buffer.h"
#include "movie/movie.h"
#include "platform/message_box.h"
#include "platform/open_failure.h"
#include "platform/shell_open.h"
#include "platform/x11_window.h"
#include "player/arguments.h"
#include "player/frame_log.h"
#include "player/logo.h"
#include "player/owners.h"
#include "player/placement.h"
#include "player/screen_text.h"
#include "player/stats_line.h"
#include "player/stretch.h"
#include "player/summary.h"
#include "player/test_keys.h"
#include "player/update_reminder.h"
#include "player/volume.h"
#include "player/window_icon.h"
#include "sound/backends.h"
#include "vexa/surface.h"
#include "vexa/vexa.h"

namespace vexa {

namespace {

constexpr char kErrorTitle[] = "Vexa Error";
constexpr char kWindowTitle[] = "Vexa Video Player";
constexpr char kPausedText[] = "Paused";
constexpr uint32_t kLogoMilliseconds = 2250;
constexpr int32_t kSeekSeconds = 5;
constexpr uint32_t kCopyAllBlocks = copyflags::copyAllBlocks;
// How long the first window waits for the window manager to say how large
// a frame it will get.
constexpr uint32_t kFrameWaitMs = 500;

enum class MovieEnd { nextMovie, logo, failed };
enum class QuitRequest { none, finishList, closeWindow };

class Player {
 public:
  Player(LaunchSettings& settings, const std::string& list) : s_(settings), list_(list) {}
  ~Player() { setDisplayPresentHook(nullptr, nullptr); }

  int run();

 private:
  bool createWindow();
  bool startMovie(const std::string& name);
  bool openMovieSource(const std::string& name);
  void applyLibrarySettings();
  void placeWindow();
  void idle();
  void showFrame();
  MovieEnd endMovie();
  void startLogo();
  void handleEvent(const SDL_Event& event);
  void handleWindowEvent(const SDL_WindowEvent& event);
  void handleKey(SDL_Keycode key);
  void setPaused(bool paused);
  void seekBy(int32_t seconds);
  void changeVolume(bool changed);
  void toggleFullScreen();
  bool fitMode() const;
  void fitPictureToWindow();
  bool reopenBufferForScaling();
  void paint();
  void refresh();
  void copyShownFrame();
  void fillBlack();
  void drawStatistics();
  void drawText(const DrawTarget& target);
  void drawTextOnWindowSurface();
  static void presentHook(SDL_Renderer* renderer, void* context);
  void destroyWindow();
  void releaseAll();
  int finish();
  int fail();

  LaunchSettings& s_;
  MovieList list_;

  // Owned, released in the reverse order on every way out: the movie
  // before the file it reads, the buffers before their window.
  ScreenText text_;
  WindowPtr window_;
  DisplayBufferPtr buffer_;
  DisplayBufferPtr keptBuffer_;
  FileHandle file_;
  MoviePtr movie_;

  bool paused_ = false;
  bool hasFocus_ = false;
  bool skipRequest_ = false;
  QuitRequest quitRequest_ = QuitRequest::none;
  bool logoShowing_ = false;
  uint32_t logoDeadline_ = 0;
  bool noBlackFill_ = true;
  uint32_t extraCopyFlags_ = 0;
  int32_t videoX_ = 0, videoY_ = 0;
  SDL_Rect statsRect_{0, 0, 0, 0};
  std::string statsText_;
  int32_t waitBudget_ = 0;
  MovieSummary summary_{};
  bool quit_ = false;
  bool failed_ = false;  // an error box was shown: exit code 1
  std::vector<TestKey> testKeys_;
  size_t nextTestKey_ = 0;
  uint32_t framesDecoded_ = 0;
  std::optional<uint32_t> firstShownTime_;  // when the first frame was blitted
  Volume volume_;

  // The picture scaled to the window: after F (desktop full screen) or once
  // the user resized or maximised the window.  naturalWidth/Height is the
  // size placement gives the picture; clientWidth/Height the client size it
  // last asked the window for.
  bool fullScreen_ = false;
  bool userSized_ = false;
  uint32_t naturalWidth_ = 0, naturalHeight_ = 0;
  int32_t clientWidth_ = 0, clientHeight_ = 0;
  FrameLog frameLog_;
};

int Player::run() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    showMessageBox(kErrorTitle, std::string("Cannot open the display: ") + SDL_GetError(), MessageIcon::error);
    return 1;
  }
  if (s_.displayFlags & displayopen::changeMode)
    setDisplayVideoMode(s_.displayModeWidth, s_.displayModeHeight, s_.displayModeDepth);
  if (!createWindow()) {
    showMessageBox("Windows", "Error creating window.", MessageIcon::error);
    return 1;
  }
  setWindowIconFromLogo(window_.get());
  // Placement needs the frame the window manager will add, which it tells
  // only when asked (or once the window is shown).
  learnWindowFrame(window_.get(), kFrameWaitMs);
  // The sound back end is chosen once the window exists: the queue back end
  // with /Z, else the looping one.  Without an audio device the movies play
  // silent.
  setSoundSystem(s_.useWaveOut ? queueSoundSystem : loopSoundSystem, nullptr);
  if (const char* keys = std::getenv("VEXA_TEST_KEYS")) testKeys_ = parseTestKeys(keys);
  if (s_.hideCursor) SDL_ShowCursor(SDL_DISABLE);
  setDisplayPresentHook(&Player::presentHook, this);

  std::optional<std::string> first = list_.takeFirst(s_);
  if (!first || !startMovie(*first)) return fail();

  while (!quit_) {
    SDL_Event event;
    if (SDL_PollEvent(&event)) {
      handleEvent(event);
      continue;
    }
    idle();
  }
  return failed_ ? fail() : finish();
}

bool Player::createWindow() {
  // Styles 1 and 2 (no caption, nothing) have no frame a window manager can
  // draw short of a caption, so both are borderless here.  A normal window
  // can be resized and maximised; the picture then scales to fit.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (s_.windowStyle != 0) flags |= SDL_WINDOW_BORDERLESS;
  else flags |= SDL_WINDOW_RESIZABLE;
  if (s_.alwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  window_.reset(SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 32, 32, flags));
  return window_ != nullptr;
}

void Player::applyLibrarySettings() {
  if (s_.frameRateNum != -1 && s_.frameRateDen != -1)
    setFrameRate(static_cast<uint32_t>(s_.frameRateNum), static_cast<uint32_t>(s_.frameRateDen));
  if (s_.soundTrack != 0) selectSoundTracks(1, &s_.soundTrack);
  if (s_.readSpeed != 0) setSimulatedReadSpeed(s_.readSpeed);
  if (s_.ioBufferSize != -1) setIoBufferSize(static_cast<uint32_t>(s_.ioBufferSize));
}

// Opens the movie of one list name: by name through the library, or from a
// file the player opens itself and positions at the movie (":" and "|").
// A failure is shown with the library's text, the file and the reason.
bool Player::openMovieSource(const std::string& name) {
  MovieSource source = resolveMovieName(name);
  if (source.kind == MovieSource::Kind::byName) {
    movie_.reset(openMovie(source.path.c_str(), s_.openFlags));
    if (!movie_) showMessageBox(kErrorTitle, openFailureText(getLastError(), source.path), MessageIcon::error);
    return movie_ != nullptr;
  }
  bool own = source.kind == MovieSource::Kind::ownExecutable;
  const char* failure = own ? "Error opening EXE file." : "Error opening file.";
  const std::string path = own ? std::string("/proc/self/exe") : source.path;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || source.offset > static_cast<uint64_t>(INT64_MAX) ||
      ::lseek(fd, static_cast<off_t>(source.offset), SEEK_SET) == static_cast<off_t>(-1)) {
    if (fd >= 0) ::close(fd);
    setLastError(failure);
    showMessageBox(kErrorTitle, openFailureText(failure, path), MessageIcon::error);
    return false;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  file_.reset(fd);
  movie_.reset(openMovie(file_.get(), s_.openFlags | flags::fromHandle));
  if (!movie_) showMessageBox(kErrorTitle, openFailureText(getLastError(), path), MessageIcon::error);
  return movie_ != nullptr;
}

bool Player::startMovie(const std::string& name) {
  applyLibrarySettings();
  if (name.empty() || name[0] != ':') {
    UpdateReminderHooks hooks = profileUpdateReminderHooks();
    hooks.askYes = [this] { return askYesNo(kUpdateTitle, kUpdateQuestion, window_.get()); };
    if (runUpdateReminder(localToday(), hooks) == ReminderResult::answeredYes) return false;
  }
  if (!openMovieSource(name)) return false;
  Movie* movie = movie_.get();

  // Stretch requests resolved against this movie; the pixel sizes replace
  // the requests so later movies of the list are shown at the same size.
  StretchResult w = resolveStretch(s_.stretchWidthNum, s_.stretchWidthDen, movie->width, s_.screenWidth,
                                   scale::shrinkX);
  StretchResult h = resolveStretch(s_.stretchHeightNum, s_.stretchHeightDen, movie->height, s_.screenHeight,
                                   scale::shrinkY);
  if (s_.stretchWidthNum != 0 && s_.stretchWidthDen != 0) {
    s_.stretchWidthNum = static_cast<int32_t>(w.target);
    s_.stretchWidthDen = 1;
  }
  if (s_.stretchHeightNum != 0 && s_.stretchHeightDen != 0) {
    s_.stretchHeightNum = static_cast<int32_t>(h.target);
    s_.stretchHeightDen = 1;
  }
  // The kinds describe this movie only: a previous movie's must not stay.
  s_.displayFlags = (s_.displayFlags & ~displayopen::scaleMask) | w.kind | h.kind;

  // Exact doublings are done by the copy, not by stretching the buffer.
  if ((movie->openFlags & flags::copyModeMask) == 0) {
    uint32_t mode = doublingCopyMode(movie->width, movie->height, w.target, h.target);
    if (mode != 0) {
      movie->openFlags |= mode << flags::copyModeShift;
      if (mode == kCopyDoubleLines || mode == kCopyDoubleBoth) movie->height *= 2;
      if (mode == kCopyDoubleWidth || mode == kCopyDoubleBoth) movie->width *= 2;
      s_.displayFlags &= ~displayopen::scaleMask;
    }
  }

  if (s_.blackBackground || s_.showStats) noBlackFill_ = false;

  DisplayBufferPtr opened(openDisplayBuffer(window_.get(), movie->width, movie->height, s_.displayFlags));
  if (keptBuffer_) {
    keptBuffer_.reset();
    if (!opened) opened.reset(openDisplayBuffer(window_.get(), movie->width, movie->height, s_.displayFlags));
  }
  if (!opened) {
    SDL_HideWindow(window_.get());
    showMessageBox(kErrorTitle, displayLastError(), MessageIcon::error);
    return false;
  }
  buffer_ = std::move(opened);
  applyVolume(movie, volume_, s_.useWaveOut);
  setDisplayStretch(buffer_.get(), w.target, h.target);
  naturalWidth_ = buffer_->destWidth;
  naturalHeight_ = buffer_->destHeight;
  placeWindow();
  waitBudget_ = 0;
  return true;
}

void Player::placeWindow() {
  if (fitMode()) {
    fitPictureToWindow();
    return;
  }
  DisplayBuffer* buffer = buffer_.get();
  // After a display-mode change the window is full screen in that mode: it
  // covers the screen without a frame, and the picture sits where placement
  // puts it.
  const bool modeChanged = displayModeChanged();
  if (modeChanged) measureDisplayWindow(buffer);
  BufferGeometry geometry;
  geometry.windowWidth = static_cast<int32_t>(buffer->windowWidth);
  geometry.windowHeight = static_cast<int32_t>(buffer->windowHeight);
  geometry.clientOffsetX = buffer->clientOffsetX;
  geometry.clientOffsetY = buffer->clientOffsetY;
  geometry.borderWidth = static_cast<int32_t>(buffer->borderWidth);
  geometry.borderHeight = static_cast<int32_t>(buffer->borderHeight);
  const SDL_Point text = s_.showStats ? text_.statsSampleSize() : SDL_Point{0, 0};
  Placement p = vexa::placeWindow(
      s_, geometry, [buffer](int32_t* x, int32_t* y) { adjustDisplayPosition(buffer, x, y); }, text.x, text.y,
      modeChanged);
  videoX_ = p.videoX;
  videoY_ = p.videoY;
  statsRect_ = SDL_Rect{p.statsLeft, p.statsTop, p.statsRight - p.statsLeft, p.statsBottom - p.statsTop};
  if (modeChanged) noBlackFill_ = false;

  // SDL places and sizes the client area; the frame is the window manager's.
  clientWidth_ = std::max(1, p.width - static_cast<int32_t>(buffer->borderWidth));
  clientHeight_ = std::max(1, p.height - static_cast<int32_t>(buffer->borderHeight));
  if (!modeChanged) {
    SDL_SetWindowSize(window_.get(), clientWidth_, clientHeight_);
    SDL_SetWindowPosition(window_.get(), p.left + buffer->clientOffsetX, p.top + buffer->clientOffsetY);
  }
  SDL_ShowWindow(window_.get());
  setDisplayPosition(buffer, videoX_, videoY_);

  uint32_t mode = (movie_->openFlags & flags::copyModeMask) >> flags::copyModeShift;
  if (mode == kCopyEvenLines || mode == kCopyDoubleWidthEvenLines || mode == kCopyHalfLines || modeChanged) {
    // The skipped lines, and the screen around the picture, must be black.
    noBlackFill_ = false;
    paint();
  }
}

bool Player::fitMode() const { return (fullScreen_ || userSized_) && !displayModeChanged(); }

// The picture as large as the client area allows with its aspect kept,
// centred on black below the statistics strip.  The logo is never enlarged.
void Player::fitPictureToWindow() {
  if (!buffer_ || !window_) return;
  measureDisplayWindow(buffer_.get());
  int clientW = 0, clientH = 0;
  SDL_GetWindowSize(window_.get(), &clientW, &clientH);
  const int32_t strip = s_.showStats ? text_.statsSampleSize().y : 0;
  statsRect_ = SDL_Rect{0, 0, clientW, strip};
  FittedPicture f = fitPicture(clientW, clientH - strip, naturalWidth_, naturalHeight_, !logoShowing_);
  if (!setDisplayStretch(buffer_.get(), uint32_t(f.width), uint32_t(f.height)) &&
      !(reopenBufferForScaling() && setDisplayStretch(buffer_.get(), uint32_t(f.width), uint32_t(f.height)))) {
    // A style that cannot scale (an explicit /B1) shows the picture as it is.
    setDisplayStretch(buffer_.get(), buffer_->width, buffer_->height);
    f = fitPicture(clientW, clientH - strip, buffer_->width, buffer_->height, false);
  }
  videoX_ = f.x;
  videoY_ = f.y + strip;
  setDisplayPosition(buffer_.get(), videoX_, videoY_);
  noBlackFill_ = false;
  paint();
}

// A buffer of the same image that may be shown at any size; false (the old
// one kept) when no style can.  The frame on show is copied into it: the
// next frames bring only what changes.
bool Player::reopenBufferForScaling() {
  const uint32_t flags = (s_.displayFlags & ~displayopen::scaleMask) | scale::all;
  DisplayBufferPtr opened(openDisplayBuffer(window_.get(), buffer_->width, buffer_->height, flags));
  if (!opened) return false;
  buffer_ = std::move(opened);
  copyShownFrame();
  return true;
}

void Player::idle() {
  if (movie_ && shouldWait(movie_.get()) == 1 && quitRequest_ != QuitRequest::finishList) {
    waitBudget_ += 1;
  } else if (movie_) {
    if (skipRequest_ || quitRequest_ == QuitRequest::finishList) {
      MovieEnd end = endMovie();
      if (end == MovieEnd::failed) {
        failed_ = quit_ = true;
        return;
      }
      if (end == MovieEnd::nextMovie) return;
    }
    if (movie_) showFrame();
  }

  if (nextTestKey_ < testKeys_.size()) {
    std::optional<uint32_t> sinceShown;
    if (firstShownTime_) sinceShown = millisecondTimer() - *firstShownTime_;
    pushDueTestKeys(testKeys_, &nextTestKey_, framesDecoded_, sinceShown);
  }
  if (paused_ || (!hasFocus_ && !s_.keepPlayingUnfocused)) waitBudget_ += 5;
  if (waitBudget_ > 0) {
    uint32_t start = millisecondTimer();
    SDL_Delay(static_cast<Uint32>(std::min(waitBudget_, 10)));
    waitBudget_ -= static_cast<int32_t>(millisecondTimer() - start);
    if (waitBudget_ < -100) waitBudget_ = -100;
  }
  if (logoShowing_ && (static_cast<int32_t>(millisecondTimer() - logoDeadline_) > 0 || !movie_ ||
                       quitRequest_ == QuitRequest::closeWindow))
    destroyWindow();
}

// One round of the frame cycle: decode, copy, blit, advance.
void Player::showFrame() {
  Movie* movie = movie_.get();
  DisplayBuffer* buffer = buffer_.get();
  noBlackFill_ = false;
  decodeFrame(movie);
  ++framesDecoded_;
  if (lockDisplayBuffer(buffer)) {
    CopyToBuffer(movie, buffer->buffer, static_cast<int32_t>(buffer->pitch), buffer->height, 0, 0,
                 buffer->flags | extraCopyFlags_);
    extraCopyFlags_ &= ~kCopyAllBlocks;
    unlockDisplayBuffer(buffer);
  }
  int32_t count = findChangedRects(movie, buffer->flags);
  blitDisplayBuffer(buffer, movie->changedRects, count);
  if (!firstShownTime_) firstShownTime_ = millisecondTimer();
  if (!logoShowing_) frameLog_.frameShown(movie->lastFrame);

  if (movie->currentFrame == movie->frameCount) {
    // 0 from a bare /L passes zero again only after 2^32 plays.
    s_.fileLoops = static_cast<int32_t>(static_cast<uint32_t>(s_.fileLoops) - 1);
    if (s_.fileLoops == 0)
      skipRequest_ = true;
    else
      nextFrame(movie);
  } else {
    nextFrame(movie);
  }
  if (s_.showStats) drawStatistics();
  if (paused_) {
    pauseMovie(movie, 1);
    if (!buffer->renderer) drawTextOnWindowSurface();  // the marker over the stepped frame
  }
}

MovieEnd Player::endMovie() {
  skipRequest_ = false;
  quitRequest_ = QuitRequest::none;
  pauseMovie(movie_.get(), 1);
  bool another = list_.hasMore();
  if (!another) {
    s_.listLoops = static_cast<int32_t>(static_cast<uint32_t>(s_.listLoops) - 1);
    if (s_.listLoops != 0) {
      list_.restart();
      another = true;
    }
  }
  if (!another) {
    startLogo();
    return MovieEnd::logo;
  }
  movie_.reset();
  keptBuffer_ = std::move(buffer_);
  file_.reset();
  s_.fileLoops = 1;
  if (!s_.blackBackground) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_.get(), &x, &y);
    s_.posX = x - keptBuffer_->clientOffsetX;
    s_.posY = y - keptBuffer_->clientOffsetY;
  }
  std::optional<std::string> name = list_.next();
  if (!name || !startMovie(*name)) return MovieEnd::failed;
  return MovieEnd::nextMovie;
}

void Player::startLogo() {
  getSummary(movie_.get(), &summary_);
  LogoImage image = builtInLogo();
  MoviePtr logo(image.size ? openMovie(image.data, flags::fromMemory) : nullptr);
  movie_ = std::move(logo);
  file_.reset();
  logoShowing_ = true;
  if (!movie_) {
    logoDeadline_ = 0;
    return;
  }
  paused_ = false;
  const uint32_t logoWidth = movie_->width, logoHeight = movie_->height;
  noBlackFill_ = false;
  fillBlack();
  s_.fileLoops = -1;
  logoDeadline_ = millisecondTimer() + kLogoMilliseconds;
  s_.showStats = false;
  naturalWidth_ = logoWidth;
  naturalHeight_ = logoHeight;

  const bool fits = buffer_->width >= logoWidth && buffer_->height >= logoHeight;
  if (fits && !buffer_->isPrimary && !fitMode()) {
    clearDisplayBuffer(buffer_.get());
  } else if (fits) {
    // The window surface style writes its whole image in place, and a larger
    // image centred around the logo would pass the window's edges (as a
    // scaled buffer would be shrunk as a whole): the logo gets a buffer of
    // its own size in the middle of the old image instead.
    DisplayBufferPtr opened(openDisplayBuffer(window_.get(), logoWidth, logoHeight, s_.displayFlags));
    if (opened) {
      videoX_ += (static_cast<int32_t>(buffer_->width) - static_cast<int32_t>(logoWidth)) / 2;
      videoY_ += (static_cast<int32_t>(buffer_->height) - static_cast<int32_t>(logoHeight)) / 2;
      buffer_ = std::move(opened);
    } else {
      clearDisplayBuffer(buffer_.get());
    }
  } else {
    if ((s_.displayFlags & displayopen::changeMode) &&
        (buffer_->screenWidth < logoWidth || buffer_->screenHeight < logoHeight)) {
      s_.displayFlags &= ~displayopen::changeMode;
      buffer_.reset();
      s_.blackBackground = false;
    }
    DisplayBufferPtr opened(openDisplayBuffer(window_.get(), logoWidth, logoHeight, s_.displayFlags));
    if (!opened) {
      movie_.reset();
      return;
    }
    buffer_ = std::move(opened);
    if (!s_.blackBackground && !fitMode()) {
      int32_t x = (static_cast<int32_t>(s_.screenWidth) - static_cast<int32_t>(logoWidth)) / 2;
      int32_t y = (static_cast<int32_t>(s_.screenHeight) - static_cast<int32_t>(logoHeight)) / 2;
      clientWidth_ = std::max(1, static_cast<int>(buffer_->windowWidth - buffer_->borderWidth));
      clientHeight_ = std::max(1, static_cast<int>(buffer_->windowHeight - buffer_->borderHeight));
      SDL_SetWindowSize(window_.get(), clientWidth_, clientHeight_);
      SDL_SetWindowPosition(window_.get(), x + buffer_->clientOffsetX, y + buffer_->clientOffsetY);
      videoX_ = videoY_ = 0;
    }
  }
  if (fitMode()) {
    fitPictureToWindow();
    return;
  }
  setDisplayStretch(buffer_.get(), buffer_->width, buffer_->height);
  videoX_ += (static_cast<int32_t>(buffer_->width) - static_cast<int32_t>(logoWidth)) / 2;
  videoY_ += (static_cast<int32_t>(buffer_->height) - static_cast<int32_t>(logoHeight)) / 2;
  setDisplayPosition(buffer_.get(), videoX_, videoY_);
}

void Player::handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      destroyWindow();
      break;
    case SDL_WINDOWEVENT:
      // The player has one window: every window event is about it.
      if (window_) handleWindowEvent(e.window);
      break;
    case SDL_KEYDOWN:
      handleKey(e.key.keysym.sym);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2) toggleFullScreen();
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && logoShowing_) {
        const std::string address = logoAddress();
        if (!address.empty()) shellOpen(address);
      }
      break;
    default:
      break;
  }
}

void Player::handleWindowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      destroyWindow();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (!s_.keepPlayingUnfocused) pauseMovie(movie_.get(), paused_ ? 1 : 0);
      hasFocus_ = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (!s_.keepPlayingUnfocused) pauseMovie(movie_.get(), 1);
      hasFocus_ = false;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      paint();
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (buffer_) setDisplayPosition(buffer_.get(), videoX_, videoY_);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // The mode-changed full-screen window keeps its layout.  Any other
      // size than the one placement asked for is the user's (or the window
      // manager's): from then on the picture fits the window.
      if (!buffer_ || displayModeChanged()) break;
      if (!fitMode() && (e.data1 != clientWidth_ || e.data2 != clientHeight_)) userSized_ = true;
      if (fitMode()) fitPictureToWindow();
      break;
    default:
      break;
  }
}

void Player::handleKey(SDL_Keycode key) {
  const uint32_t mask = s_.controlMask;
  switch (key) {
    case SDLK_SPACE:
      if (mask & controls::noPause) return;
      setPaused(!paused_);
      return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // While the user has paused, the loop pauses again after one frame.
      if (!(mask & controls::noPause)) pauseMovie(movie_.get(), 0);
      return;
    case SDLK_ESCAPE:
      if (mask & controls::noQuit) return;
      s_.listLoops = 1;
      list_.clear();
      quitRequest_ = logoShowing_ ? QuitRequest::closeWindow : QuitRequest::finishList;
      if (!logoShowing_) getSummary(movie_.get(), &summary_);
      pauseMovie(movie_.get(), 0);
      return;
    case SDLK_PERIOD:
    case SDLK_KP_PERIOD:
      if (!(mask & controls::noSkip) && !logoShowing_) skipRequest_ = true;
      return;
    case SDLK_LEFT:
      if (!(mask & controls::noSkip)) seekBy(-kSeekSeconds);
      return;
    case SDLK_RIGHT:
      if (!(mask & controls::noSkip)) seekBy(kSeekSeconds);
      return;
    case SDLK_UP:
      changeVolume(volume_.louder());
      return;
    case SDLK_DOWN:
      changeVolume(volume_.quieter());
      return;
    case SDLK_m:
      volume_.toggleMute();
      changeVolume(true);
      return;
    case SDLK_f:
      toggleFullScreen();
      return;
    default:
      return;
  }
}

void Player::setPaused(bool paused) {
  paused_ = paused;
  pauseMovie(movie_.get(), paused_ ? 1 : 0);
  // Shows the marker, or takes it away.
  if (!logoShowing_) refresh();
}

// Left and Right: the frame kSeekSeconds of the movie's own time before or
// after the one on show, within the movie.  The library rebuilds it from
// the key frame before it; the loop's next round shows it with the sound
// in step.  A paused movie shows that one frame and stays paused.
void Player::seekBy(int32_t seconds) {
  Movie* movie = movie_.get();
  if (!movie || logoShowing_ || movie->fileRateDen == 0) return;
  const int64_t frames = int64_t{seconds} * movie->fileRateNum / movie->fileRateDen;
  const int64_t shown = movie->lastFrame ? movie->lastFrame : 1;
  const int64_t target = std::clamp<int64_t>(shown + frames, 1, movie->frameCount);
  if (!seekMovie(movie, static_cast<uint32_t>(target))) return;  // the read-error path follows
  extraCopyFlags_ |= kCopyAllBlocks;
  if (paused_) pauseMovie(movie, 0);  // as Enter: one frame, then paused again
}

void Player::changeVolume(bool changed) {
  if (changed && !logoShowing_) applyVolume(movie_.get(), volume_, s_.useWaveOut);
}

void Player::toggleFullScreen() {
  // A display-mode change already put the window full screen in its mode.
  if (!window_ || displayModeChanged()) return;
  fullScreen_ = !fullScreen_;
  SDL_SetWindowFullscreen(window_.get(), fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (fitMode()) {
    fitPictureToWindow();
  } else if (buffer_) {
    // Back to the window as placement made it.
    setDisplayStretch(buffer_.get(), naturalWidth_, naturalHeight_);
    measureDisplayWindow(buffer_.get());
    placeWindow();
    noBlackFill_ = false;
    paint();
  }
}

void Player::fillBlack() {
  if (!window_ || !buffer_) return;
  if (buffer_->renderer) {
    SDL_SetRenderDrawColor(buffer_->renderer, 0, 0, 0, 255);
    SDL_RenderClear(buffer_->renderer);
  } else if (SDL_Surface* surface = SDL_GetWindowSurface(window_.get())) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window_.get());
  }
}

// The window needs drawing again (exposed, moved to full screen): black
// around the picture, then all of it.
void Player::paint() {
  if (!buffer_) return;
  if (!noBlackFill_) fillBlack();
  refresh();
}

// The whole picture again, with what is drawn over it.
void Player::refresh() {
  if (!buffer_) return;
  extraCopyFlags_ |= kCopyAllBlocks;
  // A paused movie decodes nothing new, and the window surface style keeps
  // its picture only in the window: copy the shown frame once more.
  if (movie_ && movie_->paused) copyShownFrame();
  blitDisplayBuffer(buffer_.get(), nullptr, 1);
  if (!buffer_->renderer) drawTextOnWindowSurface();
}

void Player::copyShownFrame() {
  DisplayBuffer* buffer = buffer_.get();
  if (!movie_ || movie_->framesDecoded == 0 || !lockDisplayBuffer(buffer)) return;
  CopyToBuffer(movie_.get(), buffer->buffer, static_cast<int32_t>(buffer->pitch), buffer->height, 0, 0,
               buffer->flags | extraCopyFlags_ | copyflags::neverSkip);
  extraCopyFlags_ &= ~kCopyAllBlocks;
  unlockDisplayBuffer(buffer);
}

// The line is formed each frame; the texture styles draw it just before
// their next present, the others at once.
void Player::drawStatistics() {
  if (!window_ || !buffer_) return;
  RuntimeStats stats{};
  if (movie_) {
    getRuntimeStats(movie_.get(), &stats, 0);
    statsText_ = statisticsLine(stats);
  }
  if (!buffer_->renderer) text_.drawStrip(DrawTarget{nullptr, window_.get()}, statsRect_, statsText_);
}

// What the player shows besides the picture: the statistics strip and, while
// the user has paused, the marker over the picture.
void Player::drawText(const DrawTarget& target) {
  if (!buffer_) return;
  if (s_.showStats) text_.drawStrip(target, statsRect_, statsText_);
  if (paused_ && !logoShowing_) {
    SDL_Rect picture{buffer_->offsetX, buffer_->offsetY, int(buffer_->destWidth), int(buffer_->destHeight)};
    text_.drawMarker(target, picture, kPausedText);
  }
}

void Player::drawTextOnWindowSurface() {
  if (window_) drawText(DrawTarget{nullptr, window_.get()});
}

void Player::presentHook(SDL_Renderer* renderer, void* context) {
  static_cast<Player*>(context)->drawText(DrawTarget{renderer, nullptr});
}

void Player::destroyWindow() {
  window_.reset();
  quit_ = true;
}

// The list is over and the window gone: close everything, then the summary.
int Player::finish() {
  std::string text;
  if (s_.showSummary && summary_.framesPlayed != 0) {
    DisplaySummary display;
    if (buffer_) {
      display.styleName = displayStyleName(buffer_.get());
      display.screenWidth = buffer_->screenWidth;
      display.screenHeight = buffer_->screenHeight;
      display.screenBits = buffer_->screenBits;
    }
    text = summaryText(summary_, display);
  }
  releaseAll();
  if (!text.empty()) {
    SDL_Delay(10);
    showMessageBox(kSummaryTitle, text, MessageIcon::information);
  }
  return 0;
}

// The movie before the file it reads, the buffers before their window.
void Player::releaseAll() {
  movie_.reset();
  file_.reset();
  keptBuffer_.reset();
  buffer_.reset();
  window_.reset();
}

int Player::fail() {
  releaseAll();
  return 1;
}

}  // namespace

int runPlayer(LaunchSettings& settings, const std::string& movieList) {
  Player player(settings, movieList);
  return player.run();
}

}  // namespace vexa
